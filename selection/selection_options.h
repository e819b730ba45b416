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
};

}  // namespace kistel
