#pragma once

// Files by name, where the systems differ (posix_files.cpp; win32_platform.cpp and
// win32_links.cpp).

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kistel {

// What ends a line of a text file here: "\r\n" on Windows, "\n" elsewhere.
std::string_view native_line_end();

// Moves `from` to `to` in the same folder; fails (never replaces) when `to` exists.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error);

// True for a symbolic link, and on Windows also for a junction (a folder mount point), seen
// without following it. The standard library's symlink_status cannot tell these apart
// from their targets with every toolchain.
bool is_link(const std::filesystem::path& path);

}  // namespace kistel
