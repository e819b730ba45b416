#pragma once

// ZIP archives made byte by byte for the upload tests, independent of the writer: each
// entry's local header and data, then the central directory and its end record. CRC-32s
// and deflate come from zlib itself, not from the code under test.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kistel::test {

struct ZipItem {
    std::string name;
    std::string data;
    std::uint16_t method = 0;  // 8 marks the entry deflated (its data is not touched)
    bool deflate = false;      // the data deflated here, and the entry marked so
};

// `data` as raw deflate, the form a ZIP entry of method 8 holds.
inline std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::uint32_t zlib_crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

inline std::string stored_zip(const std::vector<ZipItem>& items) {
    std::string out;
    std::string directory;
    for (const ZipItem& item : items) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::string held = item.deflate ? raw_deflate(item.data) : item.data;
        const std::uint16_t method = item.deflate ? 8 : item.method;
        const std::uint32_t crc = zlib_crc(item.data);
        const std::uint32_t compressed = static_cast<std::uint32_t>(held.size());
        const std::uint32_t size = static_cast<std::uint32_t>(item.data.size());
        put32(out, 0x04034B50u);
        put16(out, 20);
        put16(out, 0x0800);  // UTF-8 names
        put16(out, method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, compressed);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(item.name.size()));
        put16(out, 0);
        out += item.name + held;

        put32(directory, 0x02014B50u);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(item.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += item.name;
    }
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054B50u);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(items.size()));
    put16(out, static_cast<std::uint32_t>(items.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

}  // namespace kistel::test
