#include "zip/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace kistel {

namespace {

constexpr int level = 6;
// Negative: raw deflate, with the format's largest window of 32 KiB.
constexpr int raw_window_bits = -15;
constexpr int memory_level = 8;
// Output grows by at least this much whenever deflate runs out of room.
constexpr std::size_t output_step = 64 * 1024;

// zlib takes its lengths as 32-bit counts: larger parts go in slices.
constexpr std::size_t largest_slice = std::numeric_limits<uInt>::max() / 2;

void start(z_stream& stream) {
    stream = z_stream{};
    const int started =
        deflateInit2(&stream, level, Z_DEFLATED, raw_window_bits, memory_level, Z_DEFAULT_STRATEGY);
    if (started == Z_MEM_ERROR) throw std::bad_alloc();
    if (started != Z_OK) throw std::runtime_error("deflate kann nicht beginnen");
}

// One compressor per thread, kept for the thread's life: making one costs more than
// deflating a small file.
class ThreadCompressor {
  public:
    ThreadCompressor() { start(stream_); }
    ~ThreadCompressor() { deflateEnd(&stream_); }
    ThreadCompressor(const ThreadCompressor&) = delete;
    ThreadCompressor& operator=(const ThreadCompressor&) = delete;
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_;
};

// Runs deflate on `part` with `mode` until it has taken all of it and, for a flush or the
// finish, put out everything; `out` grows as needed.
void run(z_stream& stream, std::string_view part, std::string& out, int mode) {
    const char* next = part.data();
    std::size_t left = part.size();
    for (;;) {
        const std::size_t slice = std::min(left, largest_slice);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        stream.avail_in = static_cast<uInt>(slice);
        const int slice_mode = slice == left ? mode : Z_NO_FLUSH;
        for (;;) {
            const std::size_t used = out.size();
            const std::size_t room = std::max(output_step, slice / 2);
            out.resize(used + room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            stream.avail_out = static_cast<uInt>(room);
            const int result = deflate(&stream, slice_mode);
            out.resize(used + room - stream.avail_out);
            if (result == Z_STREAM_END) break;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                throw std::runtime_error("deflate ist fehlgeschlagen");
            }
            // All input taken and, for a flush, all output out: room was left over.
            if (stream.avail_in == 0 && stream.avail_out != 0) break;
        }
        next += slice;
        left -= slice;
        if (left == 0) return;
    }
}

}  // namespace

bool deflate_smaller(std::string_view data, std::string& out) {
    out.clear();
    if (data.empty()) return false;
    if (data.size() > largest_slice) {
        // Too large for the counts of one call: in slices, the output growing as it goes.
        DeflateStream whole;
        whole.feed(data, out);
        whole.finish(out);
        return out.size() < data.size();
    }
    thread_local ThreadCompressor compressor;
    z_stream& stream = compressor.stream();
    deflateReset(&stream);
    // The output may take one byte less than the data, no more: once it is full, deflate
    // has lost and stops there.
    out.resize(data.size() - 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;  // full: not smaller
    out.resize(out.size() - stream.avail_out);
    return true;
}

struct DeflateStream::State {
    z_stream stream;
    State() { start(stream); }
    ~State() { deflateEnd(&stream); }
};

DeflateStream::DeflateStream() : state_(std::make_unique<State>()) {}
DeflateStream::~DeflateStream() = default;

void DeflateStream::restart() {
    deflateReset(&state_->stream);
}

void DeflateStream::feed(std::string_view part, std::string& out, bool flush) {
    run(state_->stream, part, out, flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
}

void DeflateStream::finish(std::string& out) {
    run(state_->stream, {}, out, Z_FINISH);
}

}  // namespace kistel
