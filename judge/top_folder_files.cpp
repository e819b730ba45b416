#include "judge/top_folder_files.h"

#include <algorithm>
#include <string_view>

#include "base/project_names.h"
#include "base/text.h"

namespace kistel {

std::vector<std::string> toc_files_of(const FileList& entries, const TopFolder& folder) {
    std::vector<std::string> names;
    for (const ArchiveItem& item : folder.items) {
        const FileEntry entry = entries[item.entry];
        const std::string_view inside = inside_name(entries, folder, item);
        if (entry.is_dir() || inside.find('/') != std::string_view::npos) continue;
        if (is_toc_name(inside)) names.emplace_back(inside);
    }
    return names;
}

bool holds_folder_of_its_name(const FileList& entries, const TopFolder& folder) {
    const std::string lowered = to_lower_ascii(folder.name);
    return std::any_of(folder.items.begin(), folder.items.end(), [&](const ArchiveItem& item) {
        const std::string_view inside = inside_name(entries, folder, item);
        return entries[item.entry].is_dir() && inside.find('/') == std::string_view::npos &&
               to_lower_ascii(inside) == lowered;
    });
}

}  // namespace kistel
