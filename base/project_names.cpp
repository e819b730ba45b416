#include "base/project_names.h"

#include "base/text.h"

namespace kistel {

namespace {

constexpr std::size_t version_width = 4;

bool is_reserved_in_names(char c) {
    if (static_cast<unsigned char>(c) < 32) return true;
    return std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

}  // namespace

std::string sanitize_project_name(std::string_view text) {
    std::string name(trim_blanks(text));
    for (char& c : name) {
        if (is_reserved_in_names(c)) c = '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

bool is_toc_name(std::string_view file_name) {
    return ends_with_ignoring_case(file_name, toc_extension);
}

std::string format_version(std::int32_t version) {
    const std::int64_t wide = version;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    if (digits.size() < version_width) digits.insert(0, version_width - digits.size(), '0');
    return wide < 0 ? "-" + digits : digits;
}

std::string archive_file_name(const std::string& name, std::int32_t version) {
    return name + std::string(version_marker) + format_version(version) +
           std::string(archive_extension);
}

}  // namespace kistel
