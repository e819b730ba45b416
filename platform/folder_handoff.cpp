#include <cstddef>
#include <cstdint>

#include "platform/folder_handoff.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr std::size_t max_list_bytes = 64 * 1024;
constexpr std::size_t max_list_folders = 64;

// One well-formed UTF-8 sequence starting at `at` (no overlong forms, no surrogates,
// nothing past U+10FFFF); its length, or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

// A path as the list may carry it: well-formed UTF-8 without control characters.
bool plain_path_text(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c < 0x20 || c == 0x7F) return false;
        const std::size_t length = sequence_length(line, at);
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
