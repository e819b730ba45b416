#pragma once

#include <string>
#include <vector>

namespace kistel {

// What the tree walk leaves out besides the archive root, links and special files.
struct SelectionOptions {
    bool exclude_vcs = true;
    bool exclude_editor_temp = true;
    bool exclude_caches = true;
    std::vector<std::string> extra_patterns;  // already split and trimmed
};

}  // namespace kistel
