#pragma once

// Stored ZIP archives made byte by byte for the upload tests, independent of the writer:
// each entry's local header and data, then the central directory and its end record.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kistel::test {

struct ZipItem {
    std::string name;
    std::string data;
    std::uint16_t method = 0;  // 8 marks the entry deflated (its data is not touched)
};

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
        const std::uint32_t size = static_cast<std::uint32_t>(item.data.size());
        put32(out, 0x04034B50u);
        put16(out, 20);
        put16(out, 0x0800);  // UTF-8 names
        put16(out, item.method);
        put32(out, 0);  // time and date
        put32(out, 0);  // CRC-32, not looked at by the readers under test
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(item.name.size()));
        put16(out, 0);
        out += item.name + item.data;

        put32(directory, 0x02014B50u);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, item.method);
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, size);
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
