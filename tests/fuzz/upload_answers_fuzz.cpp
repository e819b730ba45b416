// What the upload reads from outside, on any bytes: a service's answer through the JSON
// reader and each service's version list, and the same bytes as an archive whose TOC
// files and changelog are read. Nothing is read outside the input, a stored entry's bytes
// are bytes of the input, an entry read is never beyond the size its directory names nor
// the reader's limit and matches its CRC-32, and a value the reader gives reads back the
// same. The same bytes are also wrapped as one deflated entry, so that inflate sees them
// as a raw deflate stream under every size the directory could name.
//
// Input: any bytes, taken as an answer, as a ZIP archive and as deflated data.

#include <zlib.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "upload/archive_facts.h"
#include "upload/game_versions.h"
#include "upload/json_value.h"
#include "zip/crc32.h"
#include "zip/zip_directory.h"
#include "zip/zip_entry_bytes.h"

namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// The raw deflate stream at the front of `data` inflated by zlib itself; none when it is
// damaged, cut short or makes more than `limit` bytes.
std::optional<std::string> inflate_within(std::string_view data, std::size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    std::string out(limit + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || out.size() > limit) return std::nullopt;
    return out;
}

// An archive of one deflated entry "a" whose data is `data`, with the CRC-32 and size the
// directory names.
std::string deflated_entry(std::string_view data, std::uint32_t crc, std::uint32_t size) {
    std::string out;
    const auto held = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034B50u);
    for (std::uint32_t value : {20u, 0u, 8u}) put16(out, value);
    for (std::uint32_t value : {0u, crc, held, size}) put32(out, value);
    put16(out, 1);
    put16(out, 0);
    out += "a";
    out += data;
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x02014B50u);
    for (std::uint32_t value : {20u, 20u, 0u, 8u}) put16(out, value);
    for (std::uint32_t value : {0u, crc, held, size}) put32(out, value);
    for (std::uint32_t value : {1u, 0u, 0u, 0u, 0u}) put16(out, value);
    put32(out, 0);
    put32(out, 0);
    out += "a";
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
    put32(out, 0x06054B50u);
    for (std::uint32_t value : {0u, 0u, 1u, 1u}) put16(out, value);
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

std::size_t depth_of(const kistel::upload::JsonValue& value) {
    std::size_t deepest = 0;
    for (const auto& item : value.items) deepest = std::max(deepest, depth_of(item));
    for (const auto& [key, member] : value.members) deepest = std::max(deepest, depth_of(member));
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the input shows under the address sanitizer.
    const std::string input(reinterpret_cast<const char*>(data), size);
    using namespace kistel;
    using namespace kistel::upload;

    if (const auto json = parse_json(input)) {
        KISTEL_FUZZ_CHECK(depth_of(*json) <= json_depth_limit, "nested beyond the limit");
    }
    for (Service service : all_services) {
        if (const auto list = parse_version_list(service, input)) {
            std::vector<std::string> unknown;
            const auto mapped = map_patches(game_patches({"110200", "11507"}), *list, unknown);
            KISTEL_FUZZ_CHECK(mapped.size() <= list->size() * 2, "more versions than listed");
        }
    }

    const ZipDirectory directory = read_zip_directory_bytes(input);
    for (const ZipDirectoryEntry& entry : directory.entries) {
        // A small limit of its own, so that the inputs reach it.
        const ZipEntryBytes read = read_zip_entry(input, entry.name, 1 << 16);
        if (read.error != ZipEntryError::none) {
            KISTEL_FUZZ_CHECK(read.bytes.empty(), "bytes beside an error");
            continue;
        }
        KISTEL_FUZZ_CHECK(read.bytes.size() <= 1 << 16, "an entry beyond the limit");
        // The first record of the name is the one read; its method and CRC-32 are known.
        const auto first =
            std::find_if(directory.entries.begin(), directory.entries.end(),
                         [&](const ZipDirectoryEntry& e) { return e.name == entry.name; });
        KISTEL_FUZZ_CHECK(crc32_of(read.bytes.data(), read.bytes.size()) == first->crc32,
                          "an entry whose CRC-32 is not the directory's");
        KISTEL_FUZZ_CHECK(read.bytes.size() == first->size, "an entry not of its named size");
        KISTEL_FUZZ_CHECK(
            first->method != 0 || read.bytes.empty() || input.find(read.bytes) != std::string::npos,
            "a stored entry's bytes not taken from the archive");
    }
    // The input as deflate data, against zlib's own inflate run here: what it makes of the
    // input within the limit, the reader must give under that CRC-32 and size.
    constexpr std::size_t limit = 1 << 12;
    if (const std::optional<std::string> inflated = inflate_within(input, limit)) {
        const std::uint32_t crc = crc32_of(inflated->data(), inflated->size());
        const auto length = static_cast<std::uint32_t>(inflated->size());
        const ZipEntryBytes read = read_zip_entry(deflated_entry(input, crc, length), "a", limit);
        KISTEL_FUZZ_CHECK(read.error == ZipEntryError::none && read.bytes == *inflated,
                          "a whole deflate stream not read as zlib inflates it");
        const ZipEntryBytes longer =
            read_zip_entry(deflated_entry(input, crc, length + 1), "a", limit);
        // One byte more than the limit is refused before anything is inflated.
        const ZipEntryError lie =
            length + 1u > limit ? ZipEntryError::too_large : ZipEntryError::corrupt;
        KISTEL_FUZZ_CHECK(longer.error == lie, "a size lie not found");
    }
    // Any size the directory could name: never other bytes than that many.
    const std::uint32_t crc = crc32_of(input.data(), input.size());
    for (const std::uint32_t size : {0u, 1u, static_cast<std::uint32_t>(size), 1u << 12}) {
        const ZipEntryBytes read = read_zip_entry(deflated_entry(input, crc, size), "a", 1 << 12);
        KISTEL_FUZZ_CHECK(read.bytes.size() == (read.error == ZipEntryError::none ? size : 0),
                          "inflated to another size than named");
        KISTEL_FUZZ_CHECK(read.error != ZipEntryError::none ||
                              crc32_of(read.bytes.data(), read.bytes.size()) == crc,
                          "inflated bytes whose CRC-32 is not the directory's");
    }
    const ArchiveFacts facts = read_archive_facts(input);
    KISTEL_FUZZ_CHECK(!facts.error.empty() || !facts.top_folder.empty(),
                      "neither a top folder nor an error");
    KISTEL_FUZZ_CHECK(facts.changelog.size() <= input.size(), "a changelog beyond the archive");
    return 0;
}
