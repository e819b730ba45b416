#include "pkgmeta/yaml_scalars.h"

#include "base/utf8.h"

#include <cstdio>
#include <utility>

namespace kistel::yaml_scan {

namespace {

const std::string open_quote = "Anführungszeichen nicht geschlossen";

bool is_null_word(std::string_view text) {
    return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

bool ends_plain_word(const Cursor& c, std::size_t at, bool flow) {
    const char ch = c.peek(at);
    if (is_blank(ch)) return true;
    if (ch == ':') {
        const char next = c.peek(at + 1);
        return is_blank(next) || (flow && is_flow_indicator(next));
    }
    return flow && (ch == '?' || is_flow_indicator(ch));
}

// Reads a plain scalar up to where it ends on this line: before a comment, a ": ", a tab
// or, inside [ ] and { }, a flow indicator. The spaces between its words belong to it,
// the spaces after its last word do not; the cursor stops right after that word.
std::string scan_plain(Cursor& c, bool flow) {
    const std::size_t start = c.pos;
    std::size_t end = start;
    while (true) {
        std::size_t length = 0;
        while (!ends_plain_word(c, length, flow)) ++length;
        if (length == 0) break;
        end = c.pos + length;
        c.pos = end;
        std::size_t spaces = 0;
        while (c.peek(spaces) == ' ') ++spaces;
        if (spaces == 0 || c.peek(spaces) == '#') break;
        c.pos += spaces;
    }
    c.pos = end;
    return std::string(c.text.substr(start, end - start));
}

// What YAML allows in a document, less U+0085, U+2028 and U+2029: YAML 1.1 readers take
// those for line breaks and would split such a line where this reader does not.
bool allowed_character(char32_t code) {
    if (code == '\t' || (code >= 0x20 && code <= 0x7E)) return true;
    if (code == 0x2028 || code == 0x2029) return false;
    return (code >= 0xA0 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
           code >= 0x10000;
}

struct SimpleEscape {
    char letter;
    char32_t code;
};

// The one-letter escapes of double-quoted scalars; "\<tab>" stands for a tab as well.
constexpr SimpleEscape simple_escapes[] = {
    {'0', 0x00}, {'a', 0x07},  {'b', 0x08}, {'t', 0x09}, {'\t', 0x09},  {'n', 0x0A},
    {'v', 0x0B}, {'f', 0x0C},  {'r', 0x0D}, {'e', 0x1B}, {' ', 0x20},   {'"', 0x22},
    {'/', 0x2F}, {'\\', 0x5C}, {'N', 0x85}, {'_', 0xA0}, {'L', 0x2028}, {'P', 0x2029},
};

const SimpleEscape* find_simple_escape(char letter) {
    for (const SimpleEscape& escape : simple_escapes) {
        if (escape.letter == letter) return &escape;
    }
    return nullptr;
}

std::size_t hex_digits_of(char letter) {
    return letter == 'x' ? 2 : letter == 'u' ? 4 : letter == 'U' ? 8 : 0;
}

std::string escape_error(char letter) {
    std::string message = "Ungültige Escape-Sequenz";
    if (letter > ' ' && letter <= '~') message += std::string(": \\") + letter;
    return message;
}

int hex_value(char ch) {
    return ch >= '0' && ch <= '9'   ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
}

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// `c` stands after the backslash. A backslash at the end of the line would continue the
// scalar on the next one, which this reader does not follow.
bool scan_escape(Cursor& c, std::string& text, std::string& error) {
    const char letter = c.peek();
    if (c.pos >= c.text.size()) return fail(error, open_quote);
    ++c.pos;
    if (const SimpleEscape* escape = find_simple_escape(letter)) {
        append_utf8(text, escape->code);
        return true;
    }
    const std::size_t digits = hex_digits_of(letter);
    if (digits == 0 || c.pos + digits > c.text.size()) return fail(error, escape_error(letter));
    char32_t code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int value = hex_value(c.text[c.pos + i]);
        if (value < 0) return fail(error, escape_error(letter));
        code = code * 16 + static_cast<char32_t>(value);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return fail(error, escape_error(letter));
    }
    c.pos += digits;
    append_utf8(text, code);
    return true;
}

bool scan_single_quoted(Cursor& c, std::string& text, std::string& error) {
    ++c.pos;
    while (true) {
        const std::size_t quote = c.text.find('\'', c.pos);
        if (quote == std::string_view::npos) return fail(error, open_quote);
        text.append(c.text.substr(c.pos, quote - c.pos));
        c.pos = quote + 1;
        if (c.peek() != '\'') return true;
        text.push_back('\'');
        ++c.pos;
    }
}

bool scan_double_quoted(Cursor& c, std::string& text, std::string& error) {
    ++c.pos;
    while (true) {
        const std::size_t stop = c.text.find_first_of("\"\\", c.pos);
        if (stop == std::string_view::npos) return fail(error, open_quote);
        text.append(c.text.substr(c.pos, stop - c.pos));
        c.pos = stop + 1;
        if (c.text[stop] == '"') return true;
        if (!scan_escape(c, text, error)) return false;
    }
}

}  // namespace

bool is_blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\0';
}

bool is_flow_indicator(char ch) {
    return ch == ',' || ch == '[' || ch == ']' || ch == '{' || ch == '}';
}

bool at_line_end(const Cursor& c) {
    if (c.pos >= c.text.size()) return true;
    return c.peek() == '#' && (c.pos == 0 || c.text[c.pos - 1] == ' ');
}

bool is_dash(const Cursor& c) {
    return c.peek() == '-' && is_blank(c.peek(1));
}

bool starts_plain(const Cursor& c, bool flow) {
    const char ch = c.peek();
    // Anchors, aliases, tags, directives and the reserved "@" and "`" start plain text here,
    // as in the build service's own reader: package files keep releasing with unquoted
    // "- *.md" lines that a strict reader would take for an alias.
    const std::string_view indicators = "-?:,[]{}#|>'\"";
    if (!is_blank(ch) && indicators.find(ch) == std::string_view::npos) return true;
    return !is_blank(c.peek(1)) && (ch == '-' || (!flow && (ch == '?' || ch == ':')));
}

std::string indicator_error(char ch) {
    switch (ch) {
        case '&':
            return unsupported + "Anker (&)";
        case '*':
            return unsupported + "Alias (*)";
        case '!':
            return unsupported + "Typangabe (!)";
        case '|':
        case '>':
            return unsupported + "Blockwert (| oder >)";
        case '?':
            return unsupported + "komplexer Schlüssel (?)";
        case '%':
            return unsupported + "Direktive (%)";
        case '-':
            return sequence_not_here;
        default:
            return std::string("Unerwartetes Zeichen: ") + ch;
    }
}

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool check_characters(std::string_view line, std::string& error) {
    for (std::size_t pos = 0; pos < line.size();) {
        const Utf8Char next = decode_utf8(line, pos);
        if (next.length == 0) return fail(error, "Ungültige UTF-8-Kodierung");
        if (!allowed_character(next.code)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(next.code));
            return fail(error, std::string("Unzulässiges Zeichen ") + hex);
        }
        pos += next.length;
    }
    return true;
}

bool scan_scalar(Cursor& c, bool flow, YamlValue& out, std::string& error) {
    const char ch = c.peek();
    if (ch == '\'' || ch == '"') {
        out.kind = YamlKind::scalar;
        out.quoted = true;
        return ch == '\'' ? scan_single_quoted(c, out.text, error)
                          : scan_double_quoted(c, out.text, error);
    }
    if (!starts_plain(c, flow)) return fail(error, indicator_error(ch));
    std::string text = scan_plain(c, flow);
    if (is_null_word(text)) return true;
    out.kind = YamlKind::scalar;
    out.text = std::move(text);
    return true;
}

}  // namespace kistel::yaml_scan
