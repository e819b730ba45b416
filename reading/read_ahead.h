#pragma once

// Files read ahead of the one thread that consumes them, such as the one that writes the
// archive. They must be taken in their order, but opening, reading and checksumming the
// next small files can go on meanwhile in a few reader threads; memory stays bounded by a
// few MiB in flight. Files from 64 KiB up to 1 MiB are read (and encoded, with an Encode
// such as the archive's deflate) ahead too, within a budget of bytes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

class SourceFile;

struct ReadAheadFile {
    // The file was read to its end; only then do `data`, `checksum` and `changed_while_read`
    // mean anything. A larger file comes back opened but unread, for the writer to stream;
    // one that could not be opened or read comes back with neither, and the writer tries it
    // itself and reports what goes wrong, in its place in the archive.
    bool whole = false;
    std::string data;            // up to the size the file had when it was opened
    std::uint32_t checksum = 0;  // of `data`, by the reader's Checksum; 0 without one
    // The reader's Encode made `encoded` of `data`: what is written in its place.
    bool is_encoded = false;
    std::string encoded;
    // The reader's Inspect took `data`: whoever only looks at the bytes has seen them.
    bool inspected = false;
    bool changed_while_read = false;
    FileIdentity opened_as;  // of the file read whole, as SourceFile::opened_as
    std::unique_ptr<SourceFile> opened;

    ReadAheadFile();
    ReadAheadFile(ReadAheadFile&&) noexcept;
    ReadAheadFile& operator=(ReadAheadFile&&) noexcept;
    ~ReadAheadFile();
};

class FileReadAhead {
  public:
    using PathOf = std::function<std::filesystem::path(std::size_t index)>;
    // Worked out on the reader's thread for each file read whole, so the one who takes the
    // files finds it done.
    using Checksum = std::function<std::uint32_t(std::string_view data)>;
    // The same for a form of the data to write instead (the deflated bytes of an archive
    // entry): true with it in `out`, false when the data is written as it is.
    using Encode = std::function<bool(std::string_view data, std::string& out)>;
    // Shown each file read whole, on the reader's thread, for work that only looks at the
    // bytes (a scan for what the files hold); true when it took them. Several readers call
    // it at once, for different files, in no particular order.
    using Inspect = std::function<bool(std::size_t index, std::string_view data)>;

    // Reads the files 0 to count - 1 in that order with `threads` readers; `path_of`,
    // `checksum`, `encode` and `inspect` (when given) are called from those threads. Where
    // `path_of` gives an empty path nothing is read: that place comes back with neither bytes nor a
    // file. Each file is read as a SourceFile with `settled_before`.
    FileReadAhead(const FileOps& files, std::size_t count, PathOf path_of, std::size_t threads,
                  Checksum checksum = {}, std::int64_t settled_before = 0, Encode encode = {},
                  Inspect inspect = {});
    // Stops the readers; files not taken are dropped.
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    // The next file in order, once it has been read.
    ReadAheadFile next();
    // Gives a file's buffer back for the files still to come; one much larger than a
    // small file needs is dropped.
    void recycle(std::string buffer);

    // Files below this size are read ahead whatever else is read.
    static constexpr std::size_t small_file_limit = 64 * 1024;
    // Files below this size are read ahead too, each counted against `large_bytes_budget`
    // from its reading until the writer lets go of it; larger ones are left to the writer
    // to stream.
    static constexpr std::size_t ahead_file_limit = 1024 * 1024;
    static constexpr std::size_t large_bytes_budget = 8 * 1024 * 1024;

    // A reader thread for each processor the process may use beyond the writer's, at most
    // a few; none on a single processor.
    static std::size_t default_threads();

  private:
    struct Slot {
        std::atomic<bool> ready{false};  // `file` is read, for the writer to take
        ReadAheadFile file;
        std::string spare;          // a buffer the writer gave back, for the next file here
        std::string spare_encoded;  // another, for the encoded form
        std::size_t reserved = 0;   // of the large-file budget
    };

    void read_files();
    bool claim(std::size_t& index);
    void read_one(std::size_t index, Slot& slot);
    void let_go();
    bool reserve(std::size_t index, std::size_t bytes, Slot& slot);

    const FileOps& files_;
    const std::size_t count_;
    const PathOf path_of_;
    const Checksum checksum_;
    const std::int64_t settled_before_;
    const Encode encode_;
    const Inspect inspect_;
    // Taken only to sleep and to wake: each side sleeps on its own condition and is woken
    // only while it waits, the writer for the file it wants next, the readers once a batch
    // of places has come free.
    std::mutex mutex_;
    std::condition_variable file_ready_;
    std::condition_variable room_free_;
    std::condition_variable budget_free_;  // for a reader of a large file
    std::atomic<std::size_t> budget_waiting_{0};
    std::size_t budget_used_ = 0;  // under mutex_
    std::atomic<bool> writer_waiting_{false};
    std::atomic<std::size_t> readers_waiting_{0};
    std::vector<Slot> slots_;              // file i waits in slots_[i % slots_.size()]
    std::atomic<std::size_t> claimed_{0};  // files handed to readers so far
    std::atomic<std::size_t> taken_{0};    // files the writer has let go of
    bool holding_ = false;                 // the writer holds file taken_ (its thread only)
    std::size_t held_reserved_ = 0;        // the budget of the file it holds (its thread only)
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> readers_;
};

}  // namespace kistel
