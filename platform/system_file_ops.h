#pragma once

// The operations behind system_file_ops(), one set per system (posix_file_ops.cpp,
// win32_file_ops.cpp). Only the platform layer includes this.

#include "platform/file_ops.h"

namespace kistel::system_files {

FileHandle create_new(const std::filesystem::path& path, std::error_code& error);
bool write(FileHandle file, const void* data, std::size_t size, std::error_code& error);
bool write_at(FileHandle file, std::uint64_t offset, const void* data, std::size_t size,
              std::error_code& error);
bool sync(FileHandle file, std::error_code& error);
bool close(FileHandle file, std::error_code& error);
AppendFile open_append(const std::filesystem::path& path, std::error_code& error);
bool truncate(FileHandle file, std::uint64_t size, std::error_code& error);
bool remove(const std::filesystem::path& path, std::error_code& error);
bool sync_folder(const std::filesystem::path& folder, std::error_code& error);
FileHandle open_read(const std::filesystem::path& path, std::uint64_t& size,
                     std::error_code& error);
bool read(FileHandle file, void* data, std::size_t size, std::size_t& got, std::error_code& error);
bool read_at(FileHandle file, std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
             std::error_code& error);
bool status(FileHandle file, FileIdentity& identity, std::error_code& error);
bool path_status(const std::filesystem::path& path, FileIdentity& identity, std::error_code& error);
// Null where the system has no such call.
extern void (*const start_write_back)(FileHandle file, std::uint64_t offset, std::uint64_t length);

}  // namespace kistel::system_files
