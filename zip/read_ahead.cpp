#include "zip/read_ahead.h"

#include <algorithm>

#include "zip/crc32.h"
#include "zip/source_file.h"

namespace kistel {

namespace {

// Files from this size on are streamed by the writer itself, in its own blocks.
constexpr std::size_t whole_file_limit = 1024 * 1024;
// Files read but not yet written: at most this many, holding at most this many bytes
// (the file the writer waits for may pass the byte limit, so it never waits for ever).
constexpr std::size_t files_ahead = 64;
constexpr std::size_t bytes_ahead = 4 * 1024 * 1024;
constexpr std::size_t most_threads = 4;

}  // namespace

FileReadAhead::FileReadAhead(const FileOps& files, std::size_t count, PathOf path_of,
                             std::size_t threads)
    : files_(files), count_(count), path_of_(std::move(path_of)), slots_(files_ahead) {
    threads = std::min(threads, count);
    readers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) readers_.emplace_back([this] { read_files(); });
}

FileReadAhead::~FileReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& reader : readers_) reader.join();
}

std::size_t FileReadAhead::default_threads() {
    const std::size_t processors = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 1, 1, most_threads);
}

ReadAheadFile FileReadAhead::next() {
    if (readers_.empty()) return {};  // nothing reads ahead: the writer reads every file
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[taken_ % slots_.size()];
    changed_.wait(lock, [&] { return slot.ready; });
    ReadAheadFile file = std::move(slot.file);
    in_flight_ -= slot.reserved;
    slot = Slot{};
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return file;
}

void FileReadAhead::read_files() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] {
                return stopping_ || claimed_ == count_ || claimed_ < taken_ + slots_.size();
            });
            if (stopping_ || claimed_ == count_) return;
            index = claimed_++;
        }
        Slot& slot = slots_[index % slots_.size()];
        read_one(index, slot);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ready = true;
        }
        changed_.notify_all();
    }
}

// An exception here (memory, a path that cannot be converted) leaves the file to the
// writer, which meets the same trouble on its own thread, where it is handled.
void FileReadAhead::read_one(std::size_t index, Slot& slot) {
    try {
        SourceFile source(files_);
        if (!source.open(path_of_(index))) return;
        if (source.expected() >= whole_file_limit) return;
        const std::size_t capacity = static_cast<std::size_t>(source.expected()) + 1;
        if (!reserve(index, capacity)) return;
        slot.reserved = capacity;
        std::string data(capacity, '\0');
        std::size_t got = 0;
        if (!source.read_next(data.data(), data.size(), got) || !source.at_end()) return;
        data.resize(got);
        slot.file.crc32 = crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
        slot.file.changed_while_read = source.changed();
        slot.file.data = std::move(data);
        slot.file.whole = true;
    } catch (...) {
        slot.file = ReadAheadFile{};
    }
}

// Waits until the file's bytes fit the budget; the file the writer takes next always fits.
bool FileReadAhead::reserve(std::size_t index, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return stopping_ || index == taken_ || in_flight_ + bytes <= bytes_ahead; });
    if (stopping_) return false;
    in_flight_ += bytes;
    return true;
}

}  // namespace kistel
