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
bool remove(const std::filesystem::path& path, std::error_code& error);
bool sync_folder(const std::filesystem::path& folder, std::error_code& error);

}  // namespace kistel::system_files
