#pragma once

// Reading one source file from start to end, shared by the archive writer, the readers
// that read ahead of it and whole-file reads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/file_ops.h"

namespace kistel {

// One source file being copied. It is read up to the size it had when it was opened, and
// every last read asks for one byte more, which shows whether the file has grown since.
// A read that stops exactly at that size is the end of the file; one that stops elsewhere
// is followed up until the file ends or the buffer is full, so a short read is never taken
// for a shrunken file.
//
// Bytes rewritten in place at the same size show only in the file's times, which are asked
// for once more at the end. A file whose entry last changed before `settled_before` (by
// FileIdentity::changed) and that one read gave whole is spared that question: such a file
// was left alone well before the run, and its bytes came in one piece.
class SourceFile {
  public:
    explicit SourceFile(const FileOps& files, std::int64_t settled_before = 0)
        : files_(files), settled_before_(settled_before) {}
    ~SourceFile() {
        std::error_code ignored;
        if (handle_ != no_file) files_.close(handle_, ignored);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool open(const std::filesystem::path& path) {
        handle_ = files_.open_read(path, expected_, error_);
        if (handle_ == no_file) return false;
        if (files_.status && !files_.status(handle_, opened_as_, error_)) return false;
        // The size the copy goes by, should the file have changed since it was opened.
        opened_as_.size = expected_;
        return true;
    }

    // Reads the next part into `buffer`, at most `capacity` bytes.
    bool read_next(char* buffer, std::size_t capacity, std::size_t& got) {
        const std::uint64_t remaining = expected_ - copied_;
        const bool last = remaining < capacity;
        const std::size_t want = last ? static_cast<std::size_t>(remaining) + 1 : capacity;
        got = 0;
        bool ended = false;
        int reads = 0;
        while (got < want && !ended) {
            std::size_t count = 0;
            if (!files_.read(handle_, buffer + got, want - got, count, error_)) return false;
            ++reads;
            got += count;
            ended = count == 0 || (last && got == remaining);
        }
        const bool in_one_read = copied_ == 0 && reads == 1;
        if (got > remaining) {
            got = static_cast<std::size_t>(remaining);
            changed_ = true;
            at_end_ = true;
        } else if (ended) {
            changed_ = got < remaining;
            at_end_ = true;
        }
        copied_ += got;
        const bool settled =
            in_one_read && opened_as_.changed != 0 && opened_as_.changed < settled_before_;
        if (at_end_ && !changed_ && opened_as_.known && !settled) {
            FileIdentity now;
            if (!files_.status(handle_, now, error_)) return false;
            changed_ = !now.same_state(opened_as_);
        }
        return true;
    }

    std::uint64_t expected() const { return expected_; }  // the size when it was opened
    std::uint64_t copied() const { return copied_; }
    bool at_end() const { return at_end_; }
    bool changed() const { return changed_; }
    // What the file was when it was opened; `known` false where the files give no status.
    const FileIdentity& opened_as() const { return opened_as_; }
    // What the system said when open or read_next last failed.
    const std::error_code& error() const { return error_; }

  private:
    const FileOps& files_;
    const std::int64_t settled_before_;
    FileHandle handle_ = no_file;
    std::uint64_t expected_ = 0;
    std::uint64_t copied_ = 0;
    bool at_end_ = false;
    bool changed_ = false;
    FileIdentity opened_as_;
    std::error_code error_;
};

}  // namespace kistel
