// libFuzzer harness for read_yaml. Besides running without a crash, hang or sanitizer
// report, every input must keep these promises:
// - a refusal names a line of the input and says something;
// - an accepted tree is well formed: unique keys in every map, valid UTF-8 in keys and
//   scalars, no text on anything but a scalar, lines that never go backwards;
// - the same text with CR LF line ends, or behind a byte order mark, reads the same;
// - the tree written back out as block YAML with every scalar in double quotes reads back
//   as the same tree;
// - the package file reader refuses a document or names each key it leaves out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "pkgmeta/package_description.h"
#include "pkgmeta/yaml_reader.h"

namespace {

using kistel::YamlKind;
using kistel::YamlResult;
using kistel::YamlValue;

void check(bool condition, const char* promise) {
    if (condition) return;
    std::fprintf(stderr, "yaml_reader_fuzz: broken promise: %s\n", promise);
    std::abort();
}

// Strict: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return false;
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

int line_count(std::string_view text) {
    int count = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++count;
        }
    }
    return count;
}

void check_tree(const YamlValue& value, int& last_line, int lines) {
    check(value.line >= last_line && value.line >= 1 && value.line <= lines,
          "lines lie in the input and never go backwards");
    last_line = value.line;
    check(value.kind == YamlKind::scalar || (value.text.empty() && !value.quoted),
          "only scalars carry text");
    check(valid_utf8(value.text), "scalars are UTF-8");
    check(value.kind == YamlKind::sequence || value.items.empty(), "only sequences have items");
    check(value.kind == YamlKind::map || value.entries.empty(), "only maps have entries");
    std::set<std::string> keys;
    for (const kistel::YamlEntry& entry : value.entries) {
        check(keys.insert(entry.key).second, "keys are unique");
        check(valid_utf8(entry.key), "keys are UTF-8");
        check(value.find(entry.key) == &entry.value, "find returns the entry");
        check_tree(entry.value, last_line, lines);
    }
    for (const YamlValue& item : value.items) check_tree(item, last_line, lines);
}

bool same_tree(const YamlValue& a, const YamlValue& b, bool exact) {
    if (a.kind != b.kind || a.text != b.text) return false;
    if (exact && (a.quoted != b.quoted || a.line != b.line)) return false;
    if (a.items.size() != b.items.size() || a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same_tree(a.items[i], b.items[i], exact)) return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].key != b.entries[i].key) return false;
        if (!same_tree(a.entries[i].value, b.entries[i].value, exact)) return false;
    }
    return true;
}

bool same_result(const YamlResult& a, const YamlResult& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.error == b.error && a.line == b.line;
    return same_tree(a.root, b.root, true);
}

// Writes the tree back out as block YAML, every key and scalar in double quotes.
class Writer {
  public:
    std::string document(const YamlValue& root);
    // Escapes can make a key longer than the 1024 characters a key may have; such a tree
    // cannot be written back this way.
    bool keys_fit() const { return keys_fit_; }

  private:
    void quoted(std::string_view text);
    void after_indicator(const YamlValue& value, std::size_t indent);
    void block(const YamlValue& value, std::size_t indent);

    std::string out_;
    bool keys_fit_ = true;
};

void Writer::quoted(std::string_view text) {
    out_.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 =
            byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        const bool separator = text.substr(i).starts_with("\xE2\x80\xA8") ||
                               text.substr(i).starts_with("\xE2\x80\xA9");
        char escape[16];
        if (byte == '"' || byte == '\\') {
            std::snprintf(escape, sizeof escape, "\\%c", byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        } else if (c1) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[++i]));
        } else if (separator) {
            std::snprintf(escape, sizeof escape, "\\u%04X",
                          text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
            i += 2;
        } else {
            out_.push_back(text[i]);
            continue;
        }
        out_ += escape;
    }
    out_.push_back('"');
}

// What follows "key:" or "-": a scalar on the same line, or a block on the lines below.
void Writer::after_indicator(const YamlValue& value, std::size_t indent) {
    if (value.kind == YamlKind::null) {
        out_ += "\n";
    } else if (value.kind == YamlKind::scalar) {
        out_ += " ";
        quoted(value.text);
        out_ += "\n";
    } else if (value.items.empty() && value.entries.empty()) {
        out_ += value.kind == YamlKind::map ? " {}\n" : " []\n";
    } else {
        out_ += "\n";
        block(value, indent + 2);
    }
}

void Writer::block(const YamlValue& value, std::size_t indent) {
    const std::string margin(indent, ' ');
    for (const YamlValue& item : value.items) {
        out_ += margin + "-";
        after_indicator(item, indent);
    }
    for (const kistel::YamlEntry& entry : value.entries) {
        out_ += margin;
        const std::size_t key_start = out_.size();
        quoted(entry.key);
        std::size_t characters = 0;
        for (std::size_t i = key_start; i < out_.size(); ++i) {
            if ((static_cast<unsigned char>(out_[i]) & 0xC0) != 0x80) ++characters;
        }
        if (characters > 1024) keys_fit_ = false;
        out_ += ":";
        after_indicator(entry.value, indent);
    }
}

std::string Writer::document(const YamlValue& root) {
    out_.clear();
    if (root.kind == YamlKind::scalar) {
        quoted(root.text);
        out_ += "\n";
    } else if (root.kind != YamlKind::null && root.items.empty() && root.entries.empty()) {
        out_ = root.kind == YamlKind::map ? "{}\n" : "[]\n";
    } else if (root.kind != YamlKind::null) {
        block(root, 0);
    }
    return out_;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const YamlResult result = kistel::read_yaml(text);
    const int lines = line_count(text);
    if (!result.ok) {
        check(!result.error.empty(), "a refusal says something");
        check(result.line >= 1 && result.line <= lines, "a refusal names a line of the input");
        check(result.root.kind == YamlKind::null, "a refusal leaves no tree");
    } else {
        const bool empty = result.root.kind == YamlKind::null && result.root.line == 0;
        int last_line = 1;
        if (!empty) check_tree(result.root, last_line, lines);
    }

    const std::string byte_order_mark = "\xEF\xBB\xBF";
    if (!text.starts_with(byte_order_mark)) {
        check(same_result(result, kistel::read_yaml(byte_order_mark + text)),
              "a byte order mark changes nothing");
    }
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        check(same_result(result, kistel::read_yaml(crlf)), "CR LF line ends change nothing");
    }

    // The package file reader on top: a document the YAML reader takes whole leaves no key
    // out, and one it refuses is refused or read with the faulty keys named as left out.
    const kistel::PackageDescriptionRead package =
        kistel::parse_package_description(text, ".pkgmeta", "/p/.pkgmeta");
    if (result.ok) {
        check(package.description.skipped_keys.empty(), "a readable file leaves no key out");
    } else if (package.error.empty()) {
        check(!package.description.skipped_keys.empty(), "a fault read past is named");
    }

    if (result.ok) {
        Writer writer;
        const std::string written = writer.document(result.root);
        const YamlResult again = kistel::read_yaml(written);
        if (writer.keys_fit() && !(again.ok && same_tree(result.root, again.root, false))) {
            std::fprintf(stderr, "written back:\n%s\nline %d: %s\n", written.c_str(), again.line,
                         again.error.c_str());
            check(false, "the tree written back reads as the same tree");
        }
    }
    return 0;
}
