// Deflate on any bytes, whole and in parts: what it hands back inflates, with zlib's own
// inflate, to exactly the bytes it was given; a whole buffer is only said to be smaller
// when it is; and the parts, with flushes between some of them, make one stream.
//
// Input: the first byte picks the part sizes and where a flush goes; the rest is the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/inflate.h"
#include "zip/deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned shape = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string whole = "left over";
    if (kistel::deflate_smaller(input, whole)) {
        KISTEL_FUZZ_CHECK(whole.size() < input.size(), "said smaller, but is not");
        const std::optional<std::string> back = kistel::test::inflate_raw(whole);
        KISTEL_FUZZ_CHECK(back.has_value(), "whole: does not inflate");
        KISTEL_FUZZ_CHECK(*back == input, "whole: inflates to other bytes");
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
    const std::optional<std::string> back = kistel::test::inflate_raw(parts);
    KISTEL_FUZZ_CHECK(back.has_value(), "parts: do not inflate");
    KISTEL_FUZZ_CHECK(*back == input, "parts: inflate to other bytes");
    return 0;
}
