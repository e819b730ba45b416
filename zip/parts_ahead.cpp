#include "zip/parts_ahead.h"

#include "reading/source_file.h"

namespace kistel {

PartsAhead::PartsAhead(SourceFile& source, std::size_t part_size)
    : source_(source), part_size_(part_size), reader_([this] { read_parts(); }) {}

PartsAhead::~PartsAhead() {
    stop();
}

void PartsAhead::read_parts() {
    for (std::size_t i = 0;; ++i) {
        Slot& slot = slots_[i % 2];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !slot.ready; });
            if (stopping_) return;
        }
        // Not ready, the slot is this thread's alone.
        slot.buffer.resize(part_size_);
        std::size_t got = 0;
        const bool ok = source_.read_next(slot.buffer.data(), slot.buffer.size(), got);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slot.ok = ok;
            slot.part = Part{.bytes = std::string_view(slot.buffer.data(), ok ? got : 0),
                             .copied = source_.copied(),
                             .last = source_.at_end()};
            slot.ready = true;
        }
        changed_.notify_all();
        if (!ok || slot.part.last) return;
    }
}

bool PartsAhead::next(Part& part) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The part handed out before is written: its slot is the reader's again.
    if (handed_ > 0) {
        slots_[(handed_ - 1) % 2].ready = false;
        changed_.notify_all();
    }
    Slot& slot = slots_[handed_ % 2];
    changed_.wait(lock, [&] { return slot.ready; });
    ++handed_;
    part = slot.part;
    return slot.ok;
}

void PartsAhead::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
}

}  // namespace kistel
