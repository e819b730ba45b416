#pragma once

// One line of a project's history.jsonl: a JSON object with the facts of one packing run,
// its keys always in the same order. The writer escapes by the JSON rules; the readers are
// lenient textual lookups rather than a JSON parse, so a line another program wrote, or
// one cut short, still gives what can be found in it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// The choices a run was made with, so that the next run of the project can start from
// them. Lines written before they were recorded lack them: unknown, not "off".
struct RunSwitches {
    std::optional<bool> exclude_vcs;
    std::optional<bool> exclude_editor_temp;
    std::optional<bool> exclude_caches;
    std::optional<std::vector<std::string>> extra_patterns;
    std::optional<bool> apply_keywords;
    std::optional<bool> use_package_file;
    std::optional<bool> fetch_externals;
    std::optional<bool> compress;  // the archive's files deflated

    friend bool operator==(const RunSwitches&, const RunSwitches&) = default;
};

struct HistoryRecord {
    std::int32_t version = 0;
    std::string date;     // local time, "%Y-%m-%d %H:%M:%S"
    std::string project;  // the project name as handed in
    std::string zip;      // the archive's file name
    std::string source;   // the source folder as text
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string zip_root;
    std::vector<std::string> zip_roots;
    bool wow_addon = false;
    bool curseforge_ready = false;
    std::uint64_t warnings = 0;
    RunSwitches switches;  // written after "warnings", each only when known
    // The external libraries packed, each "<revision> <url> <path>": neither a revision
    // nor an address holds a space, so the path is all after the second one. Written only
    // when there are any, so the lines of runs without them stay as they were.
    std::vector<std::string> externals;
    // A release build's version and type ("release", "beta", "alpha") and the file name of
    // its archive without libraries; each written only when not empty.
    std::string release_version;
    std::string release_type;
    std::string nolib_zip;
    // The changelog a release build made or took: its archive path ("Addon/CHANGELOG.md")
    // and its markup ("markdown", "text" or "html"); each written only when not empty.
    std::string changelog_file;
    std::string changelog_markup;
    // Written afterwards from the archive alone, for an archive whose run ended before its
    // line was appended; written, as "recovered":true at the end, only then.
    bool recovered = false;

    friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// Escapes a UTF-8 string for a JSON string value (without the surrounding quotes).
std::string json_escape(std::string_view text);

// The record as one line, ending in a line feed.
std::string format_history_line(const HistoryRecord& record);

// A moment as the history writes it, in local time; empty when the system cannot tell.
std::string history_date(std::time_t moment);

// The current local time as the history writes it; empty when the system cannot tell.
std::string history_date_now();

// Reads the record's fields back from one line with the lookups below. A field that is
// missing, or holds a value of another kind, stays at its default; a number too large for
// its field is clamped to the largest value.
HistoryRecord parse_history_line(std::string_view line);

// Textual lookups in one history line (not a JSON parse): the value after the first quoted
// `key` and its colon. The string lookup wants a quoted value there and decodes the JSON
// escapes, \uXXXX and surrogate pairs included (a lone surrogate gives U+FFFD); the number
// lookup reads leading digits. Missing or other values give "" or 0; a
// number beyond 32 bits gives the largest 32-bit value.
std::string json_string_value(std::string_view line, std::string_view key);
std::int32_t json_int_value(std::string_view line, std::string_view key);

// The digits of the first match of "version"\s*:\s*([0-9]+) in a history line, or the
// empty view when the line has none. The next version is found this way, so that any line
// naming a version counts, wherever its key stands.
std::string_view find_history_version(std::string_view line);

}  // namespace kistel
