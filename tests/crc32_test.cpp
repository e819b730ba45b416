#include "zip/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace kistel {
namespace {

// Bit by bit, straight from the polynomial: the reference the table-driven code must match.
std::uint32_t crc32_bitwise(const std::string& data) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        value ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return ~value;
}

std::uint32_t crc32_of(const std::string& data) {
    return crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32_of(""), 0u);
    EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, MatchesBitwiseReferenceForEveryLengthAndSplit) {
    std::mt19937 random(20261221);
    for (std::size_t length = 0; length < 70; ++length) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(random());
        const std::uint32_t expected = crc32_bitwise(data);
        EXPECT_EQ(crc32_of(data), expected) << "length " << length;
        // Fed in two pieces at every split point, including odd alignments of the second.
        for (std::size_t split = 0; split <= length; ++split) {
            std::uint32_t running = crc32_update(crc32_start(), data.data(), split);
            running = crc32_update(running, data.data() + split, length - split);
            ASSERT_EQ(crc32_final(running), expected) << "length " << length << " split " << split;
        }
    }
}

}  // namespace
}  // namespace kistel
