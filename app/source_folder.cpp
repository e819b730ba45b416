#include "app/source_folder.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr std::string_view file_scheme = "file:";

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%C3%A4" back to its bytes; a "%" without two hex digits after it stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool is_absolute_path(const std::string& text) {
    try {
        return path_from_utf8(text).is_absolute();
    } catch (const std::exception&) {
        return false;  // text that cannot become a path names nothing
    }
}

// The path of a "file:" URI. A host ("file://host/p") is left out: the file managers that
// write one name the machine they run on. A Windows path comes as "file:///C:/Users/...":
// where "C:/Users/..." is a path of this system, that is the path.
std::string file_uri_path(std::string_view uri) {
    std::string_view rest = uri.substr(file_scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t path_start = rest.find('/');
        if (path_start == std::string_view::npos) return {};
        rest.remove_prefix(path_start);
    }
    std::string path = percent_decoded(rest);
    if (path.size() > 2 && path[0] == '/' && path[2] == ':' && is_absolute_path(path.substr(1))) {
        path.erase(0, 1);
    }
    return path;
}

// The first line that is neither blank nor a comment, without blanks at its ends.
std::string_view first_entry(std::string_view text) {
    for (const std::string_view raw : split_lines(text)) {
        const std::string_view line = trim_blanks(raw);
        if (!line.empty() && line.front() != '#') return line;
    }
    return {};
}

}  // namespace

std::string dropped_path(std::string_view text) {
    const std::string_view entry = first_entry(text);
    const bool is_uri = equal_ignoring_case(entry.substr(0, file_scheme.size()), file_scheme);
    const std::string path = is_uri ? file_uri_path(entry) : std::string(entry);
    if (path.find('\0') != std::string::npos || !is_absolute_path(path)) return {};
    return path_to_utf8(path_from_utf8(path).make_preferred());
}

bool names_folder(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    try {
        std::error_code error;
        return std::filesystem::is_directory(path_from_utf8(text), error);
    } catch (const std::exception&) {
        return false;
    }
}

std::string unusable_arguments_text(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (names_folder(argument)) continue;
        bool exists = false;
        try {
            std::error_code error;
            exists = argument.find('\0') == std::string::npos &&
                     std::filesystem::exists(path_from_utf8(argument), error);
        } catch (const std::exception&) {
            exists = false;
        }
        if (!text.empty()) text += "\n";
        text += (exists ? "Das ist kein Ordner: " : "Der Ordner existiert nicht: ") + argument;
    }
    return text;
}

std::string first_folder(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (!names_folder(text)) continue;
        std::error_code error;
        const std::filesystem::path absolute =
            std::filesystem::absolute(path_from_utf8(text), error);
        if (error) continue;
        return path_to_utf8(absolute.lexically_normal());
    }
    return {};
}

}  // namespace kistel
