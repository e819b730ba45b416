#include "zip/crc32.h"

#include <array>

namespace kistel {

namespace {

constexpr std::uint32_t crc32_polynomial = 0xEDB88320u;

using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0] is the classic byte table; tables[k] advances a byte that lies k positions
// further back, so eight bytes can be folded in with eight independent lookups.
constexpr Crc32Tables make_crc32_tables() {
    Crc32Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ crc32_polynomial : value >> 1;
        }
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

// Built at compile time, so no thread can ever see it half made.
constexpr Crc32Tables crc32_tables = make_crc32_tables();

std::uint32_t load_le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t running, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto& t = crc32_tables;
    for (; length >= 8; bytes += 8, length -= 8) {
        const std::uint32_t low = load_le32(bytes) ^ running;
        const std::uint32_t high = load_le32(bytes + 4);
        running = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                  t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
                  t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    for (; length > 0; ++bytes, --length) {
        running = (running >> 8) ^ t[0][(running ^ *bytes) & 0xFFu];
    }
    return running;
}

}  // namespace kistel
