#pragma once

// An entry's name in the archive, as the plan settles it: its top folder's name, a "/",
// its path inside that folder, and a final "/" for a folder. The parts are views into the
// plan, so a hundred thousand names cost no copy of their bytes; the writer puts each
// together once, when it writes the entry.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "findings/finding.h"

namespace kistel {

struct EntryName {
    std::string_view folder;  // the top folder's name
    std::string_view inside;  // empty for the top folder's own entry
    bool is_dir = false;

    std::size_t size() const {
        return folder.size() + 1 + (inside.empty() ? 0 : inside.size() + (is_dir ? 1 : 0));
    }
    void write_into(std::string& text) const {
        text.assign(folder);
        text += '/';
        if (inside.empty()) return;
        text += inside;
        if (is_dir) text += '/';
    }
    std::string text() const {
        std::string name;
        write_into(name);
        return name;
    }
};

// One finding for each name that equals an earlier one ignoring case (a folder's name
// without its final "/", so that it meets a file of its name), naming both. The names come
// in archive order.
std::vector<Finding> case_collisions(const std::vector<EntryName>& names);
// Their texts.
std::vector<std::string> case_collision_warnings(const std::vector<EntryName>& names);

}  // namespace kistel
