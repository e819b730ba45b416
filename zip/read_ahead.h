#pragma once

// Files read ahead of the one thread that writes the archive. The archive must be written
// in its order, but opening, reading and checksumming the next small files can go on
// meanwhile in a few reader threads; memory stays bounded by a few MiB in flight.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

struct ReadAheadFile {
    // The file was read to its end; only then do the fields below mean anything. A file of
    // a MiB or more, or one that could not be opened or read, is not: the writer reads it
    // itself then and reports whatever goes wrong, in its place in the archive.
    bool whole = false;
    std::string data;  // up to the size the file had when it was opened
    std::uint32_t crc32 = 0;
    bool changed_while_read = false;
};

class FileReadAhead {
  public:
    using PathOf = std::function<std::filesystem::path(std::size_t index)>;

    // Reads the files 0 to count - 1 in that order with `threads` readers; `path_of` is
    // called from those threads.
    FileReadAhead(const FileOps& files, std::size_t count, PathOf path_of, std::size_t threads);
    // Stops the readers; files not taken are dropped.
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    // The next file in order, once it has been read.
    ReadAheadFile next();

    // A reader thread for each processor beyond the writer's, at most a few.
    static std::size_t default_threads();

  private:
    struct Slot {
        bool ready = false;
        std::size_t reserved = 0;  // bytes of the budget it holds
        ReadAheadFile file;
    };

    void read_files();
    void read_one(std::size_t index, Slot& slot);
    bool reserve(std::size_t index, std::size_t bytes);

    const FileOps& files_;
    const std::size_t count_;
    const PathOf path_of_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;    // file i waits in slots_[i % slots_.size()]
    std::size_t claimed_ = 0;    // files handed to readers so far
    std::size_t taken_ = 0;      // files handed to the writer so far
    std::size_t in_flight_ = 0;  // bytes reserved by files read or being read, not yet taken
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};

}  // namespace kistel
