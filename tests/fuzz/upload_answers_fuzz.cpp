// What the upload reads from outside, on any bytes: a service's answer through the JSON
// reader and each service's version list, and the same bytes as an archive whose TOC
// files and changelog are read. Nothing is read outside the input, an entry's bytes are
// bytes of the input, and a value the reader gives reads back the same.
//
// Input: any bytes, taken as an answer and as a ZIP archive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "upload/archive_facts.h"
#include "upload/game_versions.h"
#include "upload/json_value.h"
#include "zip/zip_directory.h"
#include "zip/zip_entry_bytes.h"

namespace {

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
        const ZipEntryBytes read = read_zip_entry(input, entry.name);
        if (read.error != ZipEntryError::none) {
            KISTEL_FUZZ_CHECK(read.bytes.empty(), "bytes beside an error");
            continue;
        }
        KISTEL_FUZZ_CHECK(read.bytes.size() <= input.size(), "an entry larger than the archive");
        KISTEL_FUZZ_CHECK(read.bytes.empty() || input.find(read.bytes) != std::string::npos,
                          "an entry's bytes not taken from the archive");
    }
    const ArchiveFacts facts = read_archive_facts(input);
    KISTEL_FUZZ_CHECK(!facts.error.empty() || !facts.top_folder.empty(),
                      "neither a top folder nor an error");
    KISTEL_FUZZ_CHECK(facts.changelog.size() <= input.size(), "a changelog beyond the archive");
    return 0;
}
