#pragma once

// A reader for the part of YAML that addon package descriptions (".pkgmeta",
// "pkgmeta.yaml") are written in: block maps and block sequences, one-line plain, single-
// and double-quoted scalars, comments, and one-line [ ] and { } collections. Every other
// form is refused with a German message and the line it was found on. Scalars stay text;
// only a plain ~, null, Null, NULL or a missing value becomes a null value.
//
// Where the build service reads package files more loosely than YAML, this reader follows
// it: a plain scalar may begin with "*", "&", "!", "%", "@" or "`" and is then text as
// written (no alias, anchor or tag).

#include <string>
#include <string_view>
#include <vector>

namespace kistel {

enum class YamlKind { null, scalar, sequence, map };

struct YamlEntry;

struct YamlValue {
    YamlKind kind = YamlKind::null;
    std::string text;                // scalar: its text after quotes and escapes are resolved
    bool quoted = false;             // scalar: written in ' or "
    std::vector<YamlValue> items;    // sequence
    std::vector<YamlEntry> entries;  // map, in the order of the file
    int line = 0;  // 1-based line the value begins on; a missing value: the line of its key or "-"

    // The value stored under `key`; nullptr when there is none or this is not a map.
    const YamlValue* find(std::string_view key) const;
};

// One key and its value. A named pair: std::pair cannot hold the still incomplete
// YamlValue inside YamlValue itself with every standard library.
struct YamlEntry {
    std::string key;
    YamlValue value;
};

struct YamlResult {
    bool ok = false;
    std::string error;  // German message without the line, empty when ok
    int line = 0;       // 1-based line of the error
    YamlValue root;     // null for a document without content
};

// Reads one document. The text may begin with a UTF-8 byte order mark and may end its
// lines with LF, CR LF or CR.
YamlResult read_yaml(std::string_view text);

// The lines of a document as read_yaml numbers them: LF, CR LF or CR ends one, and a break
// at the very end starts no further line.
std::vector<std::string_view> yaml_lines(std::string_view text);

}  // namespace kistel
