#include "zip/crc32.h"

#include <array>

#include "zip/crc32_variants.h"

namespace kistel {

namespace {

constexpr std::uint32_t crc32_polynomial = 0xEDB88320u;

using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 16>;

// tables[0] is the classic byte table; tables[k] advances a byte that lies k positions
// further back, so sixteen bytes can be folded in with sixteen independent lookups.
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

// The four bytes of word, the first in its low byte, lying `last` to `last` + 3 positions
// before the end of the group being folded in.
std::uint32_t lookup4(std::uint32_t word, std::size_t last) {
    const auto& t = crc32_tables;
    return t[last + 3][word & 0xFFu] ^ t[last + 2][(word >> 8) & 0xFFu] ^
           t[last + 1][(word >> 16) & 0xFFu] ^ t[last][word >> 24];
}

std::vector<Crc32Variant> detect_variants() {
    std::vector<Crc32Variant> variants{{"slicing16", crc32_update_slicing16}};
#if KISTEL_CRC32_CLMUL
    // Needed before __builtin_cpu_supports when this runs ahead of the static constructors.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
        variants.push_back({"pclmul", crc32_update_pclmul});
#if KISTEL_CRC32_WIDE_CLMUL
        // The CPU flags include the check that the operating system saves the wide registers.
        if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2")) {
            variants.push_back({"vpclmul_avx2", crc32_update_vpclmul_avx2});
        }
        if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f")) {
            variants.push_back({"vpclmul_avx512", crc32_update_vpclmul_avx512});
        }
#endif
    }
#endif
    return variants;
}

}  // namespace

std::uint32_t crc32_update_slicing16(std::uint32_t running, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (; length >= 16; bytes += 16, length -= 16) {
        running = lookup4(load_le32(bytes) ^ running, 12) ^ lookup4(load_le32(bytes + 4), 8) ^
                  lookup4(load_le32(bytes + 8), 4) ^ lookup4(load_le32(bytes + 12), 0);
    }
    if (length >= 8) {
        running = lookup4(load_le32(bytes) ^ running, 4) ^ lookup4(load_le32(bytes + 4), 0);
        bytes += 8;
        length -= 8;
    }
    if (length >= 4) {
        running = lookup4(load_le32(bytes) ^ running, 0);
        bytes += 4;
        length -= 4;
    }
    for (; length > 0; ++bytes, --length) {
        running = (running >> 8) ^ crc32_tables[0][(running ^ *bytes) & 0xFFu];
    }
    return running;
}

std::vector<Crc32Variant> crc32_variants() {
    return detect_variants();
}

std::uint32_t crc32_update(std::uint32_t running, const void* data, std::size_t length) {
    static const Crc32UpdateFunction fastest = detect_variants().back().update;
    return fastest(running, data, length);
}

}  // namespace kistel
