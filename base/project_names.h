#pragma once

// The rules for what a project's folder, archives and history log are called. The packing
// run writes these names and the archive browser reads them back.

#include <cstdint>
#include <string>
#include <string_view>

namespace kistel {

// The log of one project's runs, inside its folder below the archive root.
inline constexpr std::string_view history_file_name = "history.jsonl";

// An archive is called name + version_marker + digits + archive_extension.
inline constexpr std::string_view version_marker = "-v";
inline constexpr std::string_view archive_extension = ".zip";

// An addon's table of contents: a file whose name ends in ".toc", in any letter case.
inline constexpr std::string_view toc_extension = ".toc";
bool is_toc_name(std::string_view file_name);

// Trims blanks, tabs and line breaks, replaces <>:"/\|?* and control bytes by "_" and
// drops trailing dots and spaces. Idempotent; may return the empty text.
std::string sanitize_project_name(std::string_view text);

// Decimal, zero-padded to at least four digits: 7 gives "0007", 12345 gives "12345".
std::string format_version(std::int32_t version);

// Stands before archive_extension in the name of a release's archive without libraries,
// which lies beside the archive itself: "Name-v0007-nolib.zip".
inline constexpr std::string_view nolib_marker = "-nolib";

// name + "-v" + format_version(version) + ".zip"
std::string archive_file_name(const std::string& name, std::int32_t version);

}  // namespace kistel
