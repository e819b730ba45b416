#include "reading/read_ahead.h"

#include <algorithm>

#include "platform/processors.h"
#include "reading/source_file.h"

namespace kistel {

namespace {

// Files from this size on are streamed by the writer itself, through its own buffer: for
// them the work per byte outweighs the work per file that reading ahead takes off it, and
// the buffers kept for the readers stay small.
constexpr std::size_t whole_file_limit = 64 * 1024;
// Files read but not yet written: at most this many, each below the limit above, so the
// readers hold at most 4 MiB at a time.
constexpr std::size_t files_ahead = 64;
// Readers waiting for room are woken once this many places are free again, not for each.
constexpr std::size_t refill_batch = 16;
constexpr std::size_t most_threads = 4;
// From this many files on, up to `most_threads_many` read; fewer files, most of them
// larger, gain nothing from them but contention.
constexpr std::size_t many_files = 10000;
constexpr std::size_t most_threads_many = 6;

}  // namespace

ReadAheadFile::ReadAheadFile() = default;
ReadAheadFile::ReadAheadFile(ReadAheadFile&&) noexcept = default;
ReadAheadFile& ReadAheadFile::operator=(ReadAheadFile&&) noexcept = default;
ReadAheadFile::~ReadAheadFile() = default;

FileReadAhead::FileReadAhead(const FileOps& files, std::size_t count, PathOf path_of,
                             std::size_t threads, Checksum checksum, std::int64_t settled_before)
    : files_(files),
      count_(count),
      path_of_(std::move(path_of)),
      checksum_(std::move(checksum)),
      settled_before_(settled_before),
      slots_(files_ahead) {
    threads = std::min(threads, count);
    readers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) readers_.emplace_back([this] { read_files(); });
}

FileReadAhead::~FileReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    room_free_.notify_all();
    for (std::thread& reader : readers_) reader.join();
}

std::size_t FileReadAhead::default_threads(std::size_t files) {
    const std::size_t processors = usable_processors();
    return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 1, 1,
                                   files >= many_files ? most_threads_many : most_threads);
}

ReadAheadFile FileReadAhead::next() {
    if (readers_.empty()) return {};  // nothing reads ahead: the writer reads every file
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[taken_ % slots_.size()];
    if (!slot.ready) {
        writer_waiting_ = true;
        file_ready_.wait(lock, [&] { return slot.ready; });
        writer_waiting_ = false;
    }
    ReadAheadFile file = std::move(slot.file);
    slot = Slot{};
    ++taken_;
    const bool wake = readers_waiting_ > 0 && claimed_ + refill_batch <= taken_ + slots_.size();
    lock.unlock();
    if (wake) room_free_.notify_all();
    return file;
}

void FileReadAhead::read_files() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!stopping_ && claimed_ < count_ && claimed_ == taken_ + slots_.size()) {
                ++readers_waiting_;
                room_free_.wait(lock, [&] {
                    return stopping_ || claimed_ == count_ ||
                           claimed_ + refill_batch <= taken_ + slots_.size();
                });
                --readers_waiting_;
            }
            if (stopping_ || claimed_ == count_) return;
            index = claimed_++;
        }
        Slot& slot = slots_[index % slots_.size()];
        read_one(index, slot);
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ready = true;
            wake = writer_waiting_ && index == taken_;
        }
        if (wake) file_ready_.notify_one();
    }
}

// An exception here (memory, a path that cannot be converted) leaves the file to the
// writer, which meets the same trouble on its own thread, where it is handled.
void FileReadAhead::read_one(std::size_t index, Slot& slot) {
    try {
        auto source = std::make_unique<SourceFile>(files_, settled_before_);
        if (!source->open(path_of_(index))) return;
        if (source->expected() >= whole_file_limit) {
            slot.file.opened = std::move(source);
            return;
        }
        std::string data = spare_buffer();
        data.resize(static_cast<std::size_t>(source->expected()) + 1);
        std::size_t got = 0;
        if (!source->read_next(data.data(), data.size(), got) || !source->at_end()) return;
        data.resize(got);
        if (checksum_) slot.file.checksum = checksum_(data);
        slot.file.changed_while_read = source->changed();
        slot.file.opened_as = source->opened_as();
        slot.file.data = std::move(data);
        slot.file.whole = true;
    } catch (...) {
        slot.file = ReadAheadFile{};
    }
}

std::string FileReadAhead::spare_buffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_buffers_.empty()) return {};
    std::string buffer = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
    return buffer;
}

void FileReadAhead::recycle(std::string buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_buffers_.size() < files_ahead) spare_buffers_.push_back(std::move(buffer));
}

}  // namespace kistel
