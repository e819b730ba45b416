#include "platform/folder_handoff.h"

#include <cstddef>

#include "base/utf8.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr std::size_t max_list_bytes = 64 * 1024;
constexpr std::size_t max_list_folders = 64;

// A path as the list may carry it: well-formed UTF-8 without control characters.
bool plain_path_text(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c < 0x20 || c == 0x7F) return false;
        const std::size_t length = decode_utf8(line, at).length;
        if (length == 0) return false;
        at += length;
    }
    return !line.empty();
}

}  // namespace

std::string folder_list_text(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) {
        if (!text.empty()) text += '\n';
        text += folder;
    }
    return text;
}

bool folder_list_from_text(std::string_view text, std::vector<std::string>& folders) {
    folders.clear();
    if (text.empty() || text.size() > max_list_bytes) return false;
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!plain_path_text(line) || paths.size() == max_list_folders) return false;
        if (!path_from_utf8(line).is_absolute()) return false;
        paths.emplace_back(line);
        start = end + 1;
    }
    folders = std::move(paths);
    return true;
}

}  // namespace kistel
