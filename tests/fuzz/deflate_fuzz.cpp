// Deflate on any bytes, whole and in parts: what it hands back inflates, with zlib's own
// inflate, to exactly the bytes it was given; a whole buffer is only said to be smaller
// when it is; and the parts, with flushes between some of them, make one stream.
//
// Input: the first byte picks the part sizes and where a flush goes; the rest is the data.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "zip/deflate.h"

namespace {

// Raw deflate data inflated; false when it is damaged, ends early, or bytes follow it.
bool inflate_raw(const std::string& deflated, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned shape = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string whole = "left over";
    if (kistel::deflate_smaller(input, whole)) {
        KISTEL_FUZZ_CHECK(whole.size() < input.size(), "said smaller, but is not");
        std::string back;
        KISTEL_FUZZ_CHECK(inflate_raw(whole, back), "whole: does not inflate");
        KISTEL_FUZZ_CHECK(back == input, "whole: inflates to other bytes");
    }

    static kistel::DeflateStream stream;  // reused, as the writer reuses its own
    stream.restart();
    std::string parts;
    const std::size_t step = 1 + (shape & 0x3f) * 13;
    std::size_t done = 0;
    for (unsigned n = 0; done < input.size(); ++n) {
        const std::size_t length = std::min(step + n % 3, input.size() - done);
        const bool flush = (shape & 0x40) != 0 && n % 2 == 0;
        const std::size_t before = parts.size();
        stream.feed(input.substr(done, length), parts, flush);
        KISTEL_FUZZ_CHECK(parts.size() >= before, "output taken back");
        done += length;
    }
    stream.finish(parts);
    std::string back;
    KISTEL_FUZZ_CHECK(inflate_raw(parts, back), "parts: do not inflate");
    KISTEL_FUZZ_CHECK(back == input, "parts: inflate to other bytes");
    return 0;
}
