#include "zip/crc32.h"

#include <array>

namespace kistel {

namespace {

constexpr std::uint32_t crc32_polynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ crc32_polynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

// Built at compile time, so no thread can ever see it half made.
constexpr std::array<std::uint32_t, 256> crc32_table = make_crc32_table();

}  // namespace

std::uint32_t crc32_update(std::uint32_t running, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) {
        running = (running >> 8) ^ crc32_table[(running ^ bytes[i]) & 0xFFu];
    }
    return running;
}

}  // namespace kistel
