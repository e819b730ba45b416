#include <system_error>

#include "platform/user_folders.h"

namespace kistel {

std::filesystem::path default_archive_root() {
    const std::filesystem::path folder_name = "Kistel-Archiv";
    const std::filesystem::path profile = profile_folder();
    if (!profile.empty()) return profile / folder_name;  // operator/ adds no second separator
    std::error_code ignored;
    return std::filesystem::current_path(ignored) / folder_name;
}

}  // namespace kistel
