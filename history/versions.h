#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kistel {

// A version number this program never hands out, found in the history or an archive name.
struct SkippedVersion {
    enum class Source { history_line, archive_name };
    Source source = Source::history_line;
    std::size_t line = 0;   // of history.jsonl, for a history line
    std::string file_name;  // of the archive, for an archive name
    std::string digits;     // as written, a long run cut short with "…"
};

// One more than the highest version found in the folder's history.jsonl and in its
// archive names (name + "-v" + digits + ".zip"). A number this program never hands out
// (beyond 32 bits, or the largest 32-bit value, which has no successor) comes from
// somebody else: that line or name is skipped, and named in `skipped`. A history that is
// a link is not followed.
std::int32_t next_version(const std::filesystem::path& project_dir, const std::string& name,
                          std::vector<SkippedVersion>* skipped = nullptr);

// The versions the lines of the folder's history.jsonl name, in the order of the lines
// (found as next_version finds them); a line naming none, or a number no run hands out
// (0, or one next_version skips), is passed over. A history that is a link is not followed.
std::vector<std::int32_t> logged_versions(const std::filesystem::path& project_dir);

// The version the last line of the folder's history.jsonl names, found from the file's
// tail; a last line that names none a run hands out leaves it to the last line before it
// that does. 0 when there is none.
std::int32_t last_logged_version(const std::filesystem::path& project_dir);

// An archive of the project under the very name a run gives it.
struct StoredArchive {
    std::int32_t version = 0;
    std::string file_name;

    friend bool operator==(const StoredArchive&, const StoredArchive&) = default;
};

// The names in the folder that archive_file_name gives the project for some version a run
// can hand out, whatever stands under them, in the order of their versions. Names a run
// never writes ("-v7.zip", "-v00007.zip") are left out.
std::vector<StoredArchive> stored_archives(const std::filesystem::path& project_dir,
                                           const std::string& name);

}  // namespace kistel
