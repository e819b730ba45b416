// The central-directory reader on any bytes taken as a whole archive: it never reads
// outside them, what it gives fits in them, and the version comparison built on it holds
// together (an archive against itself changes nothing, nor against itself held otherwise,
// stored or deflated, and against an empty one every file is added). The same bytes behind a reader
// that hands them out piecewise, as a file would, give the same directory.
//
// Input: any bytes, taken as a ZIP archive.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/version_changes.h"
#include "tests/fuzz/fuzz_check.h"
#include "zip/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const kistel::ZipDirectory directory = kistel::read_zip_directory_bytes(input);

    // Read into a fresh buffer each time, so a read past what was asked for shows under
    // the address sanitizer.
    std::size_t reads = 0;
    const kistel::ZipDirectory again = kistel::read_zip_directory(
        size, [&](std::uint64_t offset, std::size_t length, std::string& out) {
            ++reads;
            KISTEL_FUZZ_CHECK(offset <= size && length <= size - offset,
                              "read outside the archive");
            out.assign(input.substr(offset, length));
            return true;
        });
    // The tail, for a ZIP64 archive its end record (right before its locator, else where
    // the locator says), and the directory.
    KISTEL_FUZZ_CHECK(reads <= 4,
                      "more than the tail, the ZIP64 end record and the directory read");
    KISTEL_FUZZ_CHECK(again.error == directory.error && again.entries == directory.entries,
                      "the two readers disagree");

    if (!directory.ok()) {
        KISTEL_FUZZ_CHECK(directory.entries.empty(), "entries beside an error");
        KISTEL_FUZZ_CHECK(!kistel::zip_directory_error_text(directory.error).empty(),
                          "an error without words");
        return 0;
    }
    std::size_t name_bytes = 0;
    for (const kistel::ZipDirectoryEntry& entry : directory.entries)
        name_bytes += entry.name.size();
    KISTEL_FUZZ_CHECK(directory.entries.size() * 46 + name_bytes <= size,
                      "more directory than archive");

    const kistel::VersionChanges same =
        kistel::compare_directories(directory.entries, directory.entries);
    KISTEL_FUZZ_CHECK(same.added.empty() && same.removed.empty() && same.changed.empty(),
                      "an archive differs from itself");
    // How an entry is held (stored or deflated, and in how many bytes) is no change.
    std::vector<kistel::ZipDirectoryEntry> held_otherwise = directory.entries;
    for (kistel::ZipDirectoryEntry& entry : held_otherwise) {
        entry.method = entry.method == 8 ? 0 : 8;
        entry.compressed_size = ~entry.compressed_size;
    }
    const kistel::VersionChanges recompressed =
        kistel::compare_directories(directory.entries, held_otherwise);
    KISTEL_FUZZ_CHECK(
        recompressed.added.empty() && recompressed.removed.empty() && recompressed.changed.empty(),
        "the way an entry is held counts as a change");
    const kistel::VersionChanges from_nothing = kistel::compare_directories({}, directory.entries);
    const kistel::VersionChanges to_nothing = kistel::compare_directories(directory.entries, {});
    KISTEL_FUZZ_CHECK(from_nothing.added == to_nothing.removed, "added and removed not mirrored");
    KISTEL_FUZZ_CHECK(from_nothing.changed.empty() && from_nothing.removed.empty(),
                      "changes against an empty archive");
    KISTEL_FUZZ_CHECK(std::is_sorted(from_nothing.added.begin(), from_nothing.added.end()),
                      "names not sorted");
    KISTEL_FUZZ_CHECK(std::adjacent_find(from_nothing.added.begin(), from_nothing.added.end()) ==
                          from_nothing.added.end(),
                      "a name listed twice");
    return 0;
}
