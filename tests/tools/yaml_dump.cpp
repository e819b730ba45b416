// Prints the tree read_yaml makes of one file as JSON on standard output, so that other
// YAML readers can be held against it; an error goes to standard error with exit code 1.
//   yaml_dump FILE

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "pkgmeta/yaml_reader.h"
#include "platform/utf8.h"

namespace {

void write_json_string(const std::string& text, std::string& out) {
    out.push_back('"');
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
            out += escape;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

void write_json(const kistel::YamlValue& value, std::string& out) {
    switch (value.kind) {
        case kistel::YamlKind::null:
            out += "null";
            break;
        case kistel::YamlKind::scalar:
            write_json_string(value.text, out);
            break;
        case kistel::YamlKind::sequence:
            out.push_back('[');
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i > 0) out.push_back(',');
                write_json(value.items[i], out);
            }
            out.push_back(']');
            break;
        case kistel::YamlKind::map:
            out.push_back('{');
            for (std::size_t i = 0; i < value.entries.size(); ++i) {
                if (i > 0) out.push_back(',');
                write_json_string(value.entries[i].key, out);
                out.push_back(':');
                write_json(value.entries[i].value, out);
            }
            out.push_back('}');
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Aufruf: yaml_dump DATEI\n";
        return 2;
    }
    std::ifstream in(kistel::path_from_utf8(argv[1]), std::ios::binary);
    if (!in) {
        std::cerr << "Datei nicht lesbar: " << argv[1] << "\n";
        return 2;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const kistel::YamlResult result = kistel::read_yaml(text);
    if (!result.ok) {
        std::cerr << "Zeile " << result.line << ": " << result.error << "\n";
        return 1;
    }
    std::string json;
    write_json(result.root, json);
    std::cout << json << "\n";
    return 0;
}
