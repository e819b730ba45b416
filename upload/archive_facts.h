#pragma once

// What an upload takes from the archive itself: the services' project IDs from its TOC
// files' fields, the interface values of each TOC file and the changelog file, all read
// from the top folder's own files as the archive holds them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::upload {

struct TocInterfaces {
    std::string toc_file;             // the entry's name in the archive
    std::vector<std::string> values;  // of its "## Interface:" field, as written
};

struct ArchiveFacts {
    std::string error;  // a German text when the archive could not be read; else empty
    std::string top_folder;
    // The fields "## X-Curse-Project-ID:", "## X-Wago-ID:", "## X-WoWI-ID:", taken from the
    // top folder's own TOC file first, then from the others in archive order.
    std::string curse_project_id;
    std::string wago_id;
    std::string wowi_id;
    std::vector<TocInterfaces> interfaces;
    std::string changelog_entry;  // its name in the archive; empty when there is none
    std::string changelog;
    std::string changelog_type;  // "markdown", "html" or "text"
};

// The value of the first "## `key`:" field of a TOC file's bytes (`key` ignoring ASCII
// case), trimmed; empty when it has none.
std::string toc_field(std::string_view toc, std::string_view key);

// The facts of an archive held in memory. `changelog_name`, when not empty, is the
// changelog as the run recorded it: its name in the top folder, or its whole archive path
// ("Addon/docs/CHANGES.txt"); otherwise the usual names (CHANGELOG.md, where the build
// service puts the changelog it makes, CHANGELOG.txt, CHANGES.md, …) are looked for in
// the top folder, ignoring case.
ArchiveFacts read_archive_facts(std::string_view archive, std::string_view changelog_name = {});

// The whole archive file; false, with `error` in German, when it cannot be read or is
// beyond `archive_read_limit`.
bool read_archive_file(const std::filesystem::path& zip, std::string& bytes, std::string& error);

inline constexpr std::uint64_t archive_read_limit = 1ull << 30;

}  // namespace kistel::upload
