#pragma once

// The files the writer's tests hand it: one held in memory and one on disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_ops.h"

namespace kistel::test {

// A file in memory that begins at `start`: whatever came before it is taken as written,
// so a writer started far ahead stands in for gigabytes of data written earlier. The other
// file operations are the system's; a test may swap any of them for one that fails.
struct MemoryFile {
    explicit MemoryFile(std::uint64_t start_offset = 0) : start(start_offset) {
        files.create_new = [](const std::filesystem::path&, std::error_code&) {
            return FileHandle{1};
        };
        files.write = [this](FileHandle, const void* data, std::size_t size, std::error_code&) {
            bytes.append(static_cast<const char*>(data), size);
            return true;
        };
        files.write_at = [this](FileHandle, std::uint64_t offset, const void* data,
                                std::size_t size, std::error_code&) {
            bytes.replace(offset - start, size, static_cast<const char*>(data), size);
            return true;
        };
        files.start_write_back = nullptr;
    }
    MemoryFile(const MemoryFile&) = delete;  // the operations point at this object
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::uint64_t start;
    std::string bytes;
    FileOps files = system_file_ops();
};

// A file created the way the packing run creates its part file, closed again at the end.
class ArchiveFile {
  public:
    explicit ArchiveFile(const std::filesystem::path& path) {
        std::error_code error;
        handle_ = system_file_ops().create_new(path, error);
        EXPECT_NE(handle_, no_file) << error.message();
    }
    ~ArchiveFile() {
        std::error_code ignored;
        if (handle_ != no_file) system_file_ops().close(handle_, ignored);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    FileHandle handle() const { return handle_; }

  private:
    FileHandle handle_ = no_file;
};

}  // namespace kistel::test
