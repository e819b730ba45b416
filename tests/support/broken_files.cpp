#include "tests/support/broken_files.h"

#include <memory>
#include <mutex>
#include <set>
#include <string_view>

namespace kistel::test {

namespace fs = std::filesystem;

std::error_code disk_full() {
    return std::make_error_code(std::errc::no_space_on_device);
}

void break_create(BrokenFiles& broken, int) {
    broken.files.create_new = [&broken](const fs::path&, std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::permission_denied);
        return no_file;
    };
}

void break_write(BrokenFiles& broken, int fail_at) {
    broken.files.write = [&broken, fail_at](FileHandle file, const void* data, std::size_t size,
                                            std::error_code& error) {
        if (++broken.calls == fail_at) {
            // Half of the block reaches the disk before it fills up.
            system_file_ops().write(file, data, size / 2, error);
            error = disk_full();
            return false;
        }
        return system_file_ops().write(file, data, size, error);
    };
}

void break_write_at_byte(BrokenFiles& broken, int limit) {
    auto written = std::make_shared<std::uint64_t>(0);
    broken.files.write = [&broken, limit, written](FileHandle file, const void* data,
                                                   std::size_t size, std::error_code& error) {
        const auto room = static_cast<std::uint64_t>(limit) - *written;
        if (size <= room) {
            *written += size;
            return system_file_ops().write(file, data, size, error);
        }
        ++broken.calls;
        if (room > 0) system_file_ops().write(file, data, static_cast<std::size_t>(room), error);
        *written += room;
        error = disk_full();
        return false;
    };
}

void break_history_write(BrokenFiles& broken, int) {
    auto history = std::make_shared<FileHandle>(no_file);
    broken.files.open_append = [history](const fs::path& path, std::error_code& error) {
        const AppendFile file = system_file_ops().open_append(path, error);
        *history = file.handle;
        return file;
    };
    broken.files.write = [&broken, history](FileHandle file, const void* data, std::size_t size,
                                            std::error_code& error) {
        if (file != *history) return system_file_ops().write(file, data, size, error);
        ++broken.calls;
        system_file_ops().write(file, data, size / 2, error);
        error = disk_full();
        return false;
    };
}

void break_history_open(BrokenFiles& broken, int) {
    broken.files.open_append = [&broken](const fs::path&, std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::read_only_file_system);
        return AppendFile{};
    };
}

void break_history_sync(BrokenFiles& broken, int) {
    auto history = std::make_shared<FileHandle>(no_file);
    broken.files.open_append = [history](const fs::path& path, std::error_code& error) {
        const AppendFile file = system_file_ops().open_append(path, error);
        *history = file.handle;
        return file;
    };
    broken.files.sync = [&broken, history](FileHandle file, std::error_code& error) {
        if (file != *history) return system_file_ops().sync(file, error);
        ++broken.calls;
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

void break_directory_write(BrokenFiles& broken, int) {
    broken.files.write = [&broken](FileHandle file, const void* data, std::size_t size,
                                   std::error_code& error) {
        const std::string_view block(static_cast<const char*>(data), size);
        if (block.find("PK\x01\x02") != std::string_view::npos) {
            ++broken.calls;
            error = disk_full();
            return false;
        }
        return system_file_ops().write(file, data, size, error);
    };
}

void break_write_at(BrokenFiles& broken, int) {
    broken.files.write_at = [&broken](FileHandle, std::uint64_t, const void*, std::size_t,
                                      std::error_code& error) {
        ++broken.calls;
        error = disk_full();
        return false;
    };
}

void break_sync(BrokenFiles& broken, int) {
    broken.files.sync = [&broken](FileHandle, std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

void break_close(BrokenFiles& broken, int) {
    broken.files.close = [&broken](FileHandle file, std::error_code& error) {
        ++broken.calls;
        system_file_ops().close(file, error);
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

void break_rename(BrokenFiles& broken, int) {
    broken.files.rename_no_replace = [&broken](const fs::path&, const fs::path&,
                                               std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::cross_device_link);
        return false;
    };
}

void break_read(BrokenFiles& broken, int) {
    broken.files.read = [&broken](FileHandle, void*, std::size_t, std::size_t&,
                                  std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

void break_read_at(BrokenFiles& broken, int) {
    broken.files.read_at = [&broken](FileHandle, std::uint64_t, void*, std::size_t, std::size_t&,
                                     std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

void break_open_of(BrokenFiles& broken, const fs::path& file) {
    // Readers on threads of their own open files too.
    auto counting = std::make_shared<std::mutex>();
    broken.files.open_read = [&broken, file, counting](const fs::path& path, std::uint64_t& size,
                                                       std::error_code& error) {
        if (path != file) return system_file_ops().open_read(path, size, error);
        std::lock_guard<std::mutex> lock(*counting);
        ++broken.calls;
        error = std::make_error_code(std::errc::permission_denied);
        return no_file;
    };
}

void break_read_of(BrokenFiles& broken, const fs::path& file) {
    // The handles `file` is open under now; the readers ahead of the writer open files on
    // threads of their own, and a closed handle's number comes back for another file.
    struct Opened {
        std::mutex mutex;
        std::set<FileHandle> handles;
    };
    auto opened = std::make_shared<Opened>();
    broken.files.open_read = [opened, file](const fs::path& path, std::uint64_t& size,
                                            std::error_code& error) {
        const FileHandle handle = system_file_ops().open_read(path, size, error);
        if (handle != no_file && path == file) {
            std::lock_guard<std::mutex> lock(opened->mutex);
            opened->handles.insert(handle);
        }
        return handle;
    };
    broken.files.close = [opened](FileHandle handle, std::error_code& error) {
        {
            std::lock_guard<std::mutex> lock(opened->mutex);
            opened->handles.erase(handle);
        }
        return system_file_ops().close(handle, error);
    };
    broken.files.read = [&broken, opened](FileHandle handle, void* data, std::size_t size,
                                          std::size_t& got, std::error_code& error) {
        {
            std::lock_guard<std::mutex> lock(opened->mutex);
            if (opened->handles.count(handle) != 0) {
                ++broken.calls;
                error = std::make_error_code(std::errc::io_error);
                return false;
            }
        }
        return system_file_ops().read(handle, data, size, got, error);
    };
}

void break_remove(BrokenFiles& broken, int) {
    broken.files.remove = [&broken](const fs::path&, std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    };
}

void break_sync_folder(BrokenFiles& broken, int) {
    broken.files.sync_folder = [&broken](const fs::path&, std::error_code& error) {
        ++broken.calls;
        error = std::make_error_code(std::errc::io_error);
        return false;
    };
}

}  // namespace kistel::test
