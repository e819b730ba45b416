#include "platform/utf8.h"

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

}  // namespace kistel
