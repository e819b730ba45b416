#pragma once

// The parts of a large file read one ahead of the one who writes them, on a thread of its
// own: while one part is written the next is read, so that a file in the page cache costs
// about the time of the writing alone. Until stop() only that thread touches the source.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kistel {

class SourceFile;

class PartsAhead {
  public:
    struct Part {
        std::string_view bytes;    // valid until the next call of next() or stop()
        std::uint64_t copied = 0;  // of the file, up to this part's end
        bool last = false;         // the file has ended with it
    };

    // Reads `source` from where it stands in parts of `part_size` bytes.
    PartsAhead(SourceFile& source, std::size_t part_size);
    ~PartsAhead();
    PartsAhead(const PartsAhead&) = delete;
    PartsAhead& operator=(const PartsAhead&) = delete;

    // The next part, once it is read; false when reading it failed: once stopped, the
    // source's error says why.
    bool next(Part& part);
    // Ends the reading, at once or after the part being read; the source is the caller's
    // again, read as far as the parts handed out and perhaps one more.
    void stop();

  private:
    struct Slot {
        std::string buffer;
        bool ready = false;  // read, and not yet given back by the writer
        bool ok = false;
        Part part;
    };

    void read_parts();

    SourceFile& source_;
    const std::size_t part_size_;
    Slot slots_[2];
    std::size_t handed_ = 0;  // parts handed out (the writer's thread only)
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};

}  // namespace kistel
