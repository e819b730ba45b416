#pragma once

// The records of the ZIP format as this program writes and reads them: their signatures
// and the sizes of their fixed parts. A header's name follows its fixed part, then its
// extra field.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kistel::zip_format {

inline constexpr std::uint32_t local_header_signature = 0x04034B50u;            // "PK\3\4"
inline constexpr std::uint32_t central_header_signature = 0x02014B50u;          // "PK\1\2"
inline constexpr std::uint32_t end_of_directory_signature = 0x06054B50u;        // "PK\5\6"
inline constexpr std::uint32_t zip64_end_of_directory_signature = 0x06064B50u;  // "PK\6\6"
inline constexpr std::uint32_t zip64_end_locator_signature = 0x07064B50u;       // "PK\6\7"

inline constexpr std::size_t local_header_size = 30;
inline constexpr std::size_t central_header_size = 46;
inline constexpr std::size_t end_of_directory_size = 22;
inline constexpr std::size_t zip64_end_of_directory_size = 56;
inline constexpr std::size_t zip64_end_locator_size = 20;

// The ZIP64 extra field's tag; its 64-bit values stand for the classic fields that hold
// the escape value.
inline constexpr std::uint16_t zip64_extra_tag = 0x0001;
inline constexpr std::uint32_t zip64_escape32 = 0xFFFFFFFFu;

// The format's little-endian numbers, read at `at` (the caller has checked that the bytes
// are there).
inline std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
inline std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16(bytes, at)) |
           static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}
inline std::uint64_t u64(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32(bytes, at)) |
           static_cast<std::uint64_t>(u32(bytes, at + 4)) << 32;
}

}  // namespace kistel::zip_format
