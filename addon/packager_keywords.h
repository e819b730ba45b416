#pragma once

// The keywords and block markers the build service acts on when it writes a release's
// .lua, .xml and .toc files, and those files as it writes them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::addon {

inline constexpr std::string_view version_keyword = "@project-version@";

inline constexpr std::string_view do_not_package_start = "#@do-not-package@";
inline constexpr std::string_view do_not_package_end = "#@end-do-not-package@";
inline constexpr std::string_view debug_start = "#@debug@";
inline constexpr std::string_view debug_end = "#@end-debug@";
inline constexpr std::string_view non_debug_start = "#@non-debug@";
inline constexpr std::string_view non_debug_end = "#@end-non-debug@";
inline constexpr std::string_view no_lib_strip_start = "#@no-lib-strip@";
inline constexpr std::string_view no_lib_strip_end = "#@end-no-lib-strip@";

// The game flavour a file is written for. A package for several flavours at once is
// written as the build service writes it by default: for retail.
enum class Flavour { retail, classic, bcc, wrath, cata, mists };

// The three kinds of file the keywords apply to.
enum class KeywordFile { lua, xml, toc };

// By the name's extension, ignoring case; nothing for any other file.
std::optional<KeywordFile> keyword_file_kind(std::string_view name);

// What the simple keywords become. An empty value leaves its keyword as written.
struct ReleaseValues {
    std::string version;         // "@project-version@"
    std::string date_iso;        // "@project-date-iso@", e.g. 2008-05-01T12:34:56Z
    std::string date_integer;    // "@project-date-integer@", e.g. 20080501123456
    std::string timestamp;       // "@project-timestamp@", seconds since 1970
    std::string build_date_iso;  // the same three for the build itself
    std::string build_date_integer;
    std::string build_timestamp;
    std::string revision;          // "@project-revision@": the commit's hash
    std::string hash;              // "@project-hash@"
    std::string abbreviated_hash;  // "@project-abbreviated-hash@"
    std::string author;            // "@project-author@"
    // The file's own last commit: "@file-revision@" and "@file-hash@" its hash, then
    // "@file-abbreviated-hash@", "@file-author@" and its three dates.
    std::string file_hash;
    std::string file_abbreviated_hash;
    std::string file_author;
    std::string file_date_iso;
    std::string file_date_integer;
    std::string file_timestamp;
    Flavour flavour = Flavour::retail;
    // An alpha build (an untagged commit): alpha blocks run, non-alpha blocks do not.
    bool alpha = false;
    // The archive without libraries: no-lib-strip blocks are removed with their markers.
    bool nolib = false;
};

// The three date texts of a moment given in seconds since 1970 (UTC).
struct DateTexts {
    std::string iso, integer, timestamp;
};
DateTexts date_texts(std::int64_t seconds);

// Whether the code of block `name` ("debug", "non-retail", "version-cata", ...) runs in a
// release for `flavour`; nothing for a name the build service does not know as a block.
// "do-not-package" never runs; "alpha" runs only in an alpha build.
std::optional<bool> block_runs(std::string_view name, Flavour flavour, bool alpha = false);

// "#@name@" on a line of its own (white space around it allowed), `name` made of letters,
// digits, "-" and "_"; gives the lower-cased marker or nothing.
std::optional<std::string> block_marker(std::string_view line);

// A TOC marker ("#@debug@", "#@end-version-cata@", ...) that writing a release acts on;
// any other marker stays.
bool is_applied_marker(std::string_view marker);

// The TOC text as the build service writes it for a release: "@project-version@" becomes
// `version_text`, do-not-package blocks go, debug blocks are commented out and non-debug
// blocks uncommented. Line ends and every other byte stay.
std::string apply_packager_keywords(std::string_view toc_text, std::string_view version_text);

// The file as the build service writes it for a release. Lua: blocks that do not run
// become long comments ("--@debug@" -> "--[===[@debug@", "--@end-debug@" ->
// "--@end-debug@]===]"), commented "non-" blocks that run are opened again. XML: the same
// with "<!--@name@-->" markers ("<!--@debug@" ... "@end-debug@-->"). TOC: lines of blocks that do
// not run are commented out, those of "non-" blocks that run uncommented. Do-not-package blocks
// (and no-lib-strip blocks in an archive without libraries) are removed with their markers in all
// three; then the simple keywords are filled in. Line ends stay. A file whose block markers do not
// pair up stays as it is, as written it would no longer load; `fault`, when given, is set to what
// block_fault (addon/block_markers.h) says.
struct BlockFault;
std::string apply_release_keywords(std::string_view text, KeywordFile kind,
                                   const ReleaseValues& values,
                                   std::optional<BlockFault>* fault = nullptr);

// One TOC file written for one game flavour from a TOC with "## Interface-Type:" lines.
struct FlavourToc {
    std::string name;  // "MyAddon_Vanilla.toc"
    std::string bytes;
};

struct TocSplit {
    std::vector<FlavourToc> files;  // one per known "## Interface-Type:" line, in order
    bool keep_original = true;      // false: the TOC has no "## Interface:" of its own
};

// The TOC files the build service makes from `toc_name` with `enable-toc-creation`: for
// each "## Interface-Mainline:", "-Classic:"/"-Vanilla:", "-BCC:"/"-TBC:", "-Wrath:",
// "-Cata:" or "-Mists:" line a file with the flavour's suffix, written for that flavour,
// whose "## Interface:" holds that line's value (the line is replaced, or put before the
// first "## Interface-" line). The original is kept, written for retail, only when it has
// an "## Interface:" line of its own. No files when there is no such line, or when the
// TOC's block markers do not pair up.
TocSplit split_toc(std::string_view toc_name, std::string_view toc_text,
                   const ReleaseValues& values);

// How a keyword left in a file gets its value.
enum class KeywordFill {
    release,  // writing a release fills it in or acts on it here
    service,  // only the build service does: translations, per-file history
    unknown,  // not one of the build service's keywords; stays as written
};

struct KeywordLeft {
    std::string keyword;  // "@project-version@", "@debug@", "@localization(...)@"
    KeywordFill fill = KeywordFill::unknown;
};

// Every "@name@" keyword and "@localization(...)@" in `text`, each once, in order, with how
// a release would fill it in. `from_git`: the source is a git work tree, so a release fills
// in the commit's keywords too. `applied`: the text is already written as a release, so the
// block markers it acted on are not named. In a TOC, block markers and keywords in "##"
// fields are left to the TOC checks, which name them in their own words.
std::vector<KeywordLeft> keywords_left(std::string_view text, KeywordFile kind, bool from_git,
                                       bool applied);

}  // namespace kistel::addon
