#include "reading/read_ahead.h"

#include <algorithm>

#include "platform/processors.h"
#include "reading/source_file.h"

namespace kistel {

namespace {

// Files below this size are read ahead whatever the budget for larger ones holds, into
// buffers kept for the readers. Larger ones up to the ahead limit are read ahead too: the
// writer's one thread then only writes them, which takes a tenth off a tree of mid-sized
// files (an addon's textures and sounds).
constexpr std::size_t whole_file_limit = FileReadAhead::small_file_limit;
// Files read but not yet written: at most this many, each below the limit above, so the
// readers hold at most 4 MiB at a time (and as much again in encoded forms, each shorter
// than its file), besides the budget for larger files.
constexpr std::size_t files_ahead = 64;
// Readers waiting for room are woken once this many places are free again, not for each.
constexpr std::size_t refill_batch = 16;
// More readers than this only contend for the writer, even on a tree of tiny files,
// where the work per file is all there is.
constexpr std::size_t most_threads = 4;

}  // namespace

ReadAheadFile::ReadAheadFile() = default;
ReadAheadFile::ReadAheadFile(ReadAheadFile&&) noexcept = default;
ReadAheadFile& ReadAheadFile::operator=(ReadAheadFile&&) noexcept = default;
ReadAheadFile::~ReadAheadFile() = default;

FileReadAhead::FileReadAhead(const FileOps& files, std::size_t count, PathOf path_of,
                             std::size_t threads, Checksum checksum, std::int64_t settled_before,
                             Encode encode, Inspect inspect)
    : files_(files),
      count_(count),
      path_of_(std::move(path_of)),
      checksum_(std::move(checksum)),
      settled_before_(settled_before),
      encode_(std::move(encode)),
      inspect_(std::move(inspect)),
      slots_(files_ahead) {
    threads = std::min(threads, count);
    readers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) readers_.emplace_back([this] { read_files(); });
}

FileReadAhead::~FileReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    room_free_.notify_all();
    budget_free_.notify_all();
    for (std::thread& reader : readers_) reader.join();
}

std::size_t FileReadAhead::default_threads() {
    const std::size_t processors = usable_processors();
    // On one processor a reader only takes turns with the writer, a hand-over per file.
    if (processors <= 1) return 0;
    return std::min<std::size_t>(processors - 1, most_threads);
}

// The writer keeps the place of the file it took last until it asks for the next one, so
// that the buffer it gives back can wait there for the reader of that place, without a
// lock: each side touches a place only while the counters give it to that side.
ReadAheadFile FileReadAhead::next() {
    if (readers_.empty()) return {};  // nothing reads ahead: the writer reads every file
    if (holding_) let_go();
    Slot& slot = slots_[taken_.load() % slots_.size()];
    if (!slot.ready.load()) {
        std::unique_lock<std::mutex> lock(mutex_);
        writer_waiting_.store(true);
        file_ready_.wait(lock, [&] { return slot.ready.load(); });
        writer_waiting_.store(false);
    }
    ReadAheadFile file = std::move(slot.file);
    slot.file = ReadAheadFile{};
    held_reserved_ = slot.reserved;
    slot.reserved = 0;
    slot.ready.store(false);
    holding_ = true;
    return file;
}

// The readers waiting for room are woken once a batch of places is free. Each side
// changes its counter before it looks at whether the other waits, so one of them sees
// the other.
void FileReadAhead::let_go() {
    holding_ = false;
    const std::size_t taken = taken_.fetch_add(1) + 1;
    // A reader of a large file waits for budget, or for its file to be the next one taken.
    if (held_reserved_ > 0 || budget_waiting_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        budget_used_ -= held_reserved_;
        held_reserved_ = 0;
        budget_free_.notify_all();
    }
    if (readers_waiting_.load() > 0 && claimed_.load() + refill_batch <= taken + slots_.size()) {
        std::lock_guard<std::mutex> lock(mutex_);
        room_free_.notify_all();
    }
}

bool FileReadAhead::claim(std::size_t& index) {
    for (;;) {
        std::size_t claimed = claimed_.load();
        if (stopping_.load() || claimed >= count_) return false;
        if (claimed < taken_.load() + slots_.size()) {
            if (claimed_.compare_exchange_weak(claimed, claimed + 1)) {
                index = claimed;
                return true;
            }
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        readers_waiting_.fetch_add(1);
        room_free_.wait(lock, [&] {
            const std::size_t now = claimed_.load();
            return stopping_.load() || now >= count_ ||
                   now + refill_batch <= taken_.load() + slots_.size();
        });
        readers_waiting_.fetch_sub(1);
    }
}

void FileReadAhead::read_files() {
    std::size_t index = 0;
    while (claim(index)) {
        Slot& slot = slots_[index % slots_.size()];
        read_one(index, slot);
        slot.ready.store(true);
        if (writer_waiting_.load() && index == taken_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            file_ready_.notify_one();
        }
    }
}

// An exception here (memory, a path that cannot be converted) leaves the file to the
// writer, which meets the same trouble on its own thread, where it is handled.
void FileReadAhead::read_one(std::size_t index, Slot& slot) {
    try {
        const std::filesystem::path path = path_of_(index);
        if (path.empty()) return;
        auto source = std::make_unique<SourceFile>(files_, settled_before_);
        if (!source->open(path)) return;
        if (source->expected() >= ahead_file_limit ||
            (source->expected() >= whole_file_limit &&
             !reserve(index, static_cast<std::size_t>(source->expected()), slot))) {
            slot.file.opened = std::move(source);
            return;
        }
        std::string data = std::move(slot.spare);
        slot.spare = std::string();
        data.resize(static_cast<std::size_t>(source->expected()) + 1);
        std::size_t got = 0;
        if (!source->read_next(data.data(), data.size(), got) || !source->at_end()) return;
        data.resize(got);
        if (checksum_) slot.file.checksum = checksum_(data);
        if (encode_) {
            std::string encoded = std::move(slot.spare_encoded);
            slot.spare_encoded = std::string();
            if (encode_(data, encoded)) {
                slot.file.encoded = std::move(encoded);
                slot.file.is_encoded = true;
            } else {
                slot.spare_encoded = std::move(encoded);
            }
        }
        if (inspect_) slot.file.inspected = inspect_(index, data);
        slot.file.changed_while_read = source->changed();
        slot.file.opened_as = source->opened_as();
        slot.file.data = std::move(data);
        slot.file.whole = true;
    } catch (...) {
        slot.file = ReadAheadFile{};
    }
}

// Room in the budget for a large file's bytes, held until the writer lets go of the file.
// The file the writer wants next always gets its room, so the files read ahead of it
// cannot keep it waiting. False when the readers are stopping.
bool FileReadAhead::reserve(std::size_t index, std::size_t bytes, Slot& slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto fits = [&] {
        return stopping_.load() || budget_used_ + bytes <= large_bytes_budget ||
               index <= taken_.load() + 1;
    };
    if (!fits()) {
        budget_waiting_.fetch_add(1);
        budget_free_.wait(lock, fits);
        budget_waiting_.fetch_sub(1);
    }
    if (stopping_.load()) return false;
    budget_used_ += bytes;
    slot.reserved = bytes;
    return true;
}

// Only a buffer the readers could have filled is kept: a larger one would stay held
// for the rest of the run.
void FileReadAhead::recycle(std::string buffer) {
    if (!holding_ || buffer.capacity() > whole_file_limit) return;
    Slot& slot = slots_[taken_.load() % slots_.size()];
    (slot.spare.capacity() == 0 ? slot.spare : slot.spare_encoded) = std::move(buffer);
}

}  // namespace kistel
