#pragma once

// The tests' own reading of archive bytes, written from the ZIP layout and independent of
// zip/: what the writer puts down is checked by code that shares none of its mistakes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/inflate.h"  // inflate_raw, which the entries' data goes through

namespace kistel::test {

// Little-endian fields; the caller makes sure the bytes are there.
std::uint16_t u16_at(const std::string& bytes, std::size_t at);
std::uint32_t u32_at(const std::string& bytes, std::size_t at);
std::uint64_t u64_at(const std::string& bytes, std::size_t at);

// What a classic field holds when its ZIP64 counterpart carries the value.
inline constexpr std::uint32_t escape32 = 0xFFFFFFFFu;

// The 64-bit values of a ZIP64 extra field, for the classic fields that hold the escape
// value, in the order of the format. Empty when the extra field has no ZIP64 block.
std::vector<std::uint64_t> zip64_values(const std::string& extra);

struct LocalHeader {
    std::uint64_t offset = 0;  // in the file
    std::uint16_t version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, compressed_size = 0, uncompressed_size = 0;  // as written
    std::uint64_t size = 0;          // the data's length, from the ZIP64 field where escaped
    std::uint64_t uncompressed = 0;  // the same for the bytes it stands for
    std::string name, extra, data;   // `data` as it stands in the archive
};

struct CentralHeader {
    std::uint16_t version_made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0,
                  date = 0;
    std::uint32_t crc = 0, compressed_size = 0, uncompressed_size = 0;  // as written
    std::uint16_t comment_length = 0, disk_start = 0, internal_attributes = 0;
    std::uint32_t external_attributes = 0, local_header_offset = 0;  // as written
    std::uint64_t size = 0, compressed = 0, offset = 0;  // resolved through the ZIP64 field
    std::string name, extra;
};

struct EndRecord {
    std::uint16_t disk = 0, directory_disk = 0, records_on_disk = 0, records_total = 0;
    std::uint32_t directory_size = 0, directory_offset = 0;
    std::uint16_t comment_length = 0;
};

struct Zip64End {
    std::uint64_t record_size = 0;
    std::uint16_t version_made_by = 0, version_needed = 0;
    std::uint32_t disk = 0, directory_disk = 0;
    std::uint64_t records_on_disk = 0, records_total = 0, directory_size = 0, directory_offset = 0;
    std::uint32_t locator_disk = 0, disks = 0;
    std::uint64_t record_offset = 0;  // as the locator gives it
    std::uint64_t found_at = 0;       // where it actually stands in the file
};

struct ParsedArchive {
    std::vector<LocalHeader> locals;
    std::vector<CentralHeader> centrals;
    std::uint64_t directory_start = 0;  // in the file
    std::optional<Zip64End> zip64;
    EndRecord end;
    std::string problem;  // empty when the bytes follow the layout to the last byte
};

// Walks the bytes front to back; anything that does not fit the layout ends the walk with
// a problem text, so gaps, padding or stray bytes are caught as well as wrong fields.
// `base` is where `bytes` begin in the file.
ParsedArchive parse_archive(const std::string& bytes, std::uint64_t base = 0);

// The entry names of a finished archive, read back from its central directory the way an
// unpacker finds them: from the end record, without walking the entries before. Empty when
// the file holds no readable directory.
std::vector<std::string> central_names(const std::filesystem::path& zip);

// The bytes of one entry (inflated where it is deflated), found through the central
// directory; empty when absent or when its data cannot be inflated.
std::string entry_data(const std::filesystem::path& zip, const std::string& name);

// What an entry holds: its data as it is (stored) or inflated (method 8); nothing for a
// method the tests do not know or for deflate data that does not inflate.
std::optional<std::string> entry_content(const LocalHeader& entry);

}  // namespace kistel::test
