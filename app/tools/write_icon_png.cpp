// Build-time helper: writes the program icon's pixels as a PNG file for the desktop's
// icon theme, at the window icon's size or at the size given. The image data goes into
// stored (uncompressed) deflate blocks, so no compression library is needed.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/icon.h"
#include "platform/utf8.h"
#include "zip/crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t max_stored_block = 65535;
constexpr int max_size = 1024;

void put_u32(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_u32(out, kistel::crc32_final(
                     kistel::crc32_update(kistel::crc32_start(), typed.data(), typed.size())));
}

std::uint32_t adler32(const Bytes& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

Bytes zlib_stored(const Bytes& raw) {
    Bytes out{0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(max_stored_block, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    put_u32(out, adler32(raw));
    return out;
}

// The whole text as a size from 1 to max_size, or 0.
int parse_size(std::string_view text) {
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return size >= 1 && size <= max_size ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? parse_size(argv[2]) : kistel::icon_size;
    if ((argc != 2 && argc != 3) || size == 0) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SIZE]  (SIZE from 1 to %d)\n", argv[0],
                     max_size);
        return 2;
    }
    const Bytes pixels = kistel::icon_pixels(size);
    const std::size_t row_bytes = static_cast<std::size_t>(size) * 4;

    Bytes raw;
    for (int row = 0; row < size; ++row) {
        raw.push_back(0);  // filter type "none"
        raw.insert(raw.end(), pixels.begin() + row * row_bytes,
                   pixels.begin() + (row + 1) * row_bytes);
    }

    Bytes header;
    put_u32(header, static_cast<std::uint32_t>(size));
    put_u32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});

    std::ofstream file(kistel::path_from_utf8(argv[1]), std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
