#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// What the tree walk leaves out besides the archive root, links and special files.
struct SelectionOptions {
    bool exclude_vcs = true;
    bool exclude_editor_temp = true;
    bool exclude_caches = true;
    std::vector<std::string> extra_patterns;  // already split and trimmed
    // More to leave out, asked with each entry's relative path (components joined with
    // "/") after the patterns; a folder it leaves out is not entered.
    std::function<bool(std::string_view)> also_excludes;
    // Each kept file is looked at for its size and times, as a progress by bytes needs.
    // Without it a file keeps what its folder's listing says: on POSIX systems which file
    // it is (device and inode), found without a call per file.
    bool look_at_files = true;
};

}  // namespace kistel
