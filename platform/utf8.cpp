#include "platform/utf8.h"

#include <exception>

namespace kistel {

std::filesystem::path path_from_utf8(std::string_view text) {
    std::u8string bytes(text.begin(), text.end());
    return std::filesystem::path(bytes);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::string generic_utf8(const std::filesystem::path& path) {
    std::u8string bytes = path.generic_u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> all_as_utf8(const std::vector<std::filesystem::path>& texts) {
    std::vector<std::string> converted;
    converted.reserve(texts.size());
    // The conversion throws for text that has no UTF-8 form.
    try {
        for (const std::filesystem::path& text : texts) converted.push_back(path_to_utf8(text));
    } catch (const std::exception&) {
        return {};
    }
    return converted;
}

}  // namespace kistel
