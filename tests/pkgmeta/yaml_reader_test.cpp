#include "pkgmeta/yaml_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kistel {
namespace {

void draw_text(const std::string& text, std::string& out) {
    out += '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// A tree as one line: maps {"key": value, ...}, sequences [a, b], null ~, a plain scalar
// "text", a scalar written in quotes q"text". Quotes, backslashes and control characters
// in texts are escaped, so two different trees never draw alike.
std::string picture(const YamlValue& value) {
    std::string out;
    switch (value.kind) {
        case YamlKind::null:
            return "~";
        case YamlKind::scalar:
            if (value.quoted) out += 'q';
            draw_text(value.text, out);
            return out;
        case YamlKind::sequence:
            for (const YamlValue& item : value.items) {
                out += (out.empty() ? "" : ", ") + picture(item);
            }
            return "[" + out + "]";
        case YamlKind::map:
            for (const YamlEntry& entry : value.entries) {
                if (!out.empty()) out += ", ";
                draw_text(entry.key, out);
                out += ": " + picture(entry.value);
            }
            return "{" + out + "}";
    }
    return "?";
}

struct ReadCase {
    const char* name;
    std::string text;
    std::string tree;
};

void expect_reads(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        const YamlResult result = read_yaml(c.text);
        EXPECT_TRUE(result.ok) << c.name << ": line " << result.line << ": " << result.error;
        EXPECT_EQ(result.error, "") << c.name;
        EXPECT_EQ(picture(result.root), c.tree) << c.name;
    }
}

TEST(ReadYaml, ReadsTheShapesOfPackageFiles) {
    expect_reads({
        {"flat map", "package-as: MyAddon\nenable-nolib-creation: no\n",
         R"({"package-as": "MyAddon", "enable-nolib-creation": "no"})"},
        {"move-folders",
         "move-folders:\n  MyAddon/Modules/Core: MyAddon_Core\n"
         "  MyAddon/Modules/Options: MyAddon_Options\n",
         R"({"move-folders": {"MyAddon/Modules/Core": "MyAddon_Core", )"
         R"("MyAddon/Modules/Options": "MyAddon_Options"}})"},
        {"externals as url or as url and tag",
         "externals:\n  Libs/LibStub: https://x.org/libstub\n"
         "  Libs/CBH:\n    url: https://x.org/cbh\n    tag: v1.2\n",
         R"({"externals": {"Libs/LibStub": "https://x.org/libstub", )"
         R"("Libs/CBH": {"url": "https://x.org/cbh", "tag": "v1.2"}}})"},
        {"sequence indented", "ignore:\n  - README.md\n  - docs\n",
         R"({"ignore": ["README.md", "docs"]})"},
        {"sequence in the key's column", "ignore:\n- a\n- b\nname: x\n",
         R"({"ignore": ["a", "b"], "name": "x"})"},
        {"maps in a sequence", "tools:\n  - path: a\n    tag: b\n  - path: c\n",
         R"({"tools": [{"path": "a", "tag": "b"}, {"path": "c"}]})"},
        {"maps in a sequence in the key's column", "tools:\n- path: a\n  tag: b\nx: y\n",
         R"({"tools": [{"path": "a", "tag": "b"}], "x": "y"})"},
        {"sequence beside a key of a map in a sequence", "- a:\n  - x\n  b: c\n",
         R"([{"a": ["x"], "b": "c"}])"},
        {"sequences in a sequence", "- - a\n  - b\n- - c\n", R"([["a", "b"], ["c"]])"},
        {"items on the rows below the dash", "-\n  a: 1\n- # note\n  - b\n",
         R"([{"a": "1"}, ["b"]])"},
        {"wide gap after the dash", "-   a: 1\n    b: 2\n", R"([{"a": "1", "b": "2"}])"},
        {"indented root", "  a: 1\n  b:\n     - c\n", R"({"a": "1", "b": ["c"]})"},
        {"value on the row below its key", "a:\n  text\n", R"({"a": "text"})"},
        {"deep nesting", "a:\n  b:\n    c:\n      - d:\n          e: f\n",
         R"({"a": {"b": {"c": [{"d": {"e": "f"}}]}}})"},
        {"same key in two maps", "a:\n  k: 1\nb:\n  k: 2\n",
         R"({"a": {"k": "1"}, "b": {"k": "2"}})"},
        {"root sequence", "- a\n- b\n", R"(["a", "b"])"},
        {"root scalar", "just text\n", R"("just text")"},
    });
}

TEST(ReadYaml, KeepsScalarsAsTextAndKnowsNull) {
    expect_reads({
        {"null words and missing values", "a:\nb: ~\nc: null\nd: Null\ne: NULL\nf:\n",
         R"({"a": ~, "b": ~, "c": ~, "d": ~, "e": ~, "f": ~})"},
        {"quoted null words stay text", "a: '~'\nb: \"null\"\nc: ''\nd: \"\"\n",
         R"({"a": q"~", "b": q"null", "c": q"", "d": q""})"},
        {"other words are no null", "a: nil\nb: none\nc: ~x\nd: nULL\n",
         R"({"a": "nil", "b": "none", "c": "~x", "d": "nULL"})"},
        {"no numbers or booleans", "a: 1\nb: true\nc: 0x1F\nd: 1.50\n",
         R"({"a": "1", "b": "true", "c": "0x1F", "d": "1.50"})"},
        {"null items", "-\n- ~\n- ''\n", R"([~, ~, q""])"},
        {"single quotes", "a: 'it''s'\nb: ''''\nc: 'back\\slash \"x\"'\nd: '  spaced  '\n",
         R"({"a": q"it's", "b": q"'", "c": q"back\\slash \"x\"", "d": q"  spaced  "})"},
        {"tabs inside quotes", "a: \"x\ty\"\nb: 'x\ty'\n", R"({"a": q"x\x09y", "b": q"x\x09y"})"},
        {"indicators inside plain scalars",
         "a: -x\nb: ?y\nc: :z\nd: 100%\ne: a,b[c]{d}\nf: x!y&z*w|v>u\ng: it's\nh: say \"hi\"\n",
         R"({"a": "-x", "b": "?y", "c": ":z", "d": "100%", "e": "a,b[c]{d}", )"
         R"("f": "x!y&z*w|v>u", "g": "it's", "h": "say \"hi\""})"},
        {"what the build service reads as text: aliases, anchors, tags, reserved starts",
         "ignore:\n  - *.md\n  - *Mainline\n  - &x b\n  - !str b\n  - @x\n  - `y\n  - %z\n"
         "k: *x\nflow: [*.lua, &a]\n*key: v\n",
         R"({"ignore": ["*.md", "*Mainline", "&x b", "!str b", "@x", "`y", "%z"], "k": "*x", )"
         R"("flow": ["*.lua", "&a"], "*key": "v"})"},
        {"inner spaces stay, trailing ones go", "a: one  two   \n", R"({"a": "one  two"})"},
        {"UTF-8 text", "titel: Größe – Übersicht ✓\n", R"({"titel": "Größe – Übersicht ✓"})"},
    });
}

TEST(ReadYaml, ResolvesDoubleQuotedEscapes) {
    struct Case {
        std::string source;
        std::string text;
    };
    const Case cases[] = {
        {R"("\"q\" \\ \/")", "\"q\" \\ /"},
        {R"("\t\n\r\e\a\b\v\f")", "\t\n\r\x1b\a\b\v\f"},
        {R"("\0x\ y")", std::string("\0x y", 4)},
        {"\"\\\tx\"", "\tx"},
        {R"("\x41\u00e4\u20AC\U0001F600")", "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {R"("\N\_\L\P")", "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
        {R"("\u00E4\U0010FFFF")", "\xC3\xA4\xF4\x8F\xBF\xBF"},
        {R"("a # b 'c'")", "a # b 'c'"},
    };
    for (const Case& c : cases) {
        const YamlResult result = read_yaml("v: " + c.source + "\n");
        ASSERT_TRUE(result.ok) << c.source << ": " << result.error;
        const YamlValue* value = result.root.find("v");
        ASSERT_NE(value, nullptr) << c.source;
        EXPECT_EQ(value->kind, YamlKind::scalar) << c.source;
        EXPECT_TRUE(value->quoted) << c.source;
        EXPECT_EQ(value->text, c.text) << c.source;
    }
}

TEST(ReadYaml, SeparatesCommentsColonsAndKeys) {
    expect_reads({
        {"comments on their own and after values",
         "# head\n\na: b # after\n  # indented comment\nc:  # nothing\n  - d   # item\n# tail\n",
         R"({"a": "b", "c": ["d"]})"},
        {"hash without a space before it is text", "a: b#c\nd: 'e # f'\ng: \"h # i\"\nj#k: l\n",
         R"({"a": "b#c", "d": q"e # f", "g": q"h # i", "j#k": "l"})"},
        {"colons inside plain scalars", "url: https://x/y\ntime: 12:30\npath: C:\\Games\na: b:c\n",
         R"({"url": "https://x/y", "time": "12:30", "path": "C:\\Games", "a": "b:c"})"},
        {"keys with spaces, slashes, quotes",
         "MyAddon/Modules/Core: MyAddon_Core\nmy key: my value\n\"quoted: key\": 1\n"
         "'single': 2\n\"\": empty\n",
         R"({"MyAddon/Modules/Core": "MyAddon_Core", "my key": "my value", )"
         R"("quoted: key": "1", "single": "2", "": "empty"})"},
        {"spaces before the colon", "a   : b\n\"c\"  : d\n", R"({"a": "b", "c": "d"})"},
        {"colon inside a plain key", "a:b: c\n::x: y\n", R"({"a:b": "c", "::x": "y"})"},
    });
}

TEST(ReadYaml, HandlesTheEdgesOfTheDocument) {
    expect_reads({
        {"empty file", "", "~"},
        {"only comments and blanks", "# x\n\n   \n  # y\n", "~"},
        {"only the marker", "---\n", "~"},
        {"marker", "---\na: b\n", R"({"a": "b"})"},
        {"comment before the marker, comment after it", "# c\n--- # start\na: b\n",
         R"({"a": "b"})"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a: b\n",
         R"({"a": "b"})"},
        {"byte order mark, CR LF and marker", "\xEF\xBB\xBF---\r\na: b # c\r\nc:\r\n  - d\r\n",
         R"({"a": "b", "c": ["d"]})"},
        {"lone CR", "a: b\rc:\r- d\r", R"({"a": "b", "c": ["d"]})"},
        {"no final line break", "a: b\nc: d", R"({"a": "b", "c": "d"})"},
        {"trailing spaces", "---   \na: b   \nc:   \n", R"({"a": "b", "c": ~})"},
        {"marker-like text", "a: ---\nb: ...\n--x: y\n", R"({"a": "---", "b": "...", "--x": "y"})"},
    });
}

TEST(ReadYaml, ReadsOneLineFlowCollections) {
    expect_reads({
        {"empty ones", "a: []\nb: {}\nc: [ ]\nd: { }\n", R"({"a": [], "b": {}, "c": [], "d": {}})"},
        {"nested and quoted", "a: [x, \"y, z\", 'w', [1, 2], {k: v}]\n",
         R"({"a": ["x", q"y, z", q"w", ["1", "2"], {"k": "v"}]})"},
        {"map with a url", "b: {url: https://x/y, tag: v1}  # c\n",
         R"({"b": {"url": "https://x/y", "tag": "v1"}})"},
        {"trailing comma and inner spaces", "c: [a b, -c, ]\n", R"({"c": ["a b", "-c"]})"},
        {"quoted key without space, missing values", "d: {\"q\":v, e: , f: ~}\n",
         R"({"d": {"q": "v", "e": ~, "f": ~}})"},
        {"root", "[a, b]  # c\n", R"(["a", "b"])"},
        {"item of a block sequence", "- []\n- {a: b}\n", R"([[], {"a": "b"}])"},
    });
}

TEST(ReadYaml, RefusesWithMessageAndLine) {
    struct Case {
        std::string text;
        int line;
        std::string error;
    };
    const std::string unsupported = "Nicht unterstützte YAML-Form: ";
    const Case cases[] = {
        // tabs
        {"a:\n\tb: 1\n", 2, "Tabulator in der Einrückung"},
        {"a: 1\n  \t\nb: 2\n", 2, "Tabulator in der Einrückung"},
        {"\t# comment\n", 1, "Tabulator in der Einrückung"},
        {"a:\tb\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        {"a: b\tc\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        {"a: b\t# c\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        {"- \tx\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        {"\"a\"\t: b\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        {"a: [b,\tc]\n", 1, "Tabulator außerhalb von Anführungszeichen"},
        // indentation and structure
        {"a:\n    b: 1\n  c: 2\n", 3, "Einrückung passt nicht"},
        {"a:\n  b: 1\n c: 2\n", 3, "Einrückung passt nicht"},
        {"  a: 1\nb: 2\n", 2, "Einrückung passt nicht"},
        {"a: \"b\"\n  c\n", 2, "Einrückung passt nicht"},
        {"a: []\n  - b\n", 2, "Einrückung passt nicht"},
        {"a:\n  - x\n  b: y\n", 3, "Listeneintrag erwartet"},
        {"- a\nb: c\n", 2, "Listeneintrag erwartet"},
        {"a: 1\n- b\n", 2, "Listeneintrag an dieser Stelle nicht erlaubt"},
        {"a: - b\n", 1, "Listeneintrag an dieser Stelle nicht erlaubt"},
        {"a: 1\nb\n", 2, "Doppelpunkt nach dem Schlüssel fehlt"},
        {": x\n", 1, "Schlüssel fehlt"},
        {"a: b: c\n", 1, "Doppelpunkt mit Leerzeichen im Wert (Wert in Anführungszeichen setzen)"},
        {"a: \"b\": c\n", 1, "Unerwarteter Text nach dem Wert"},
        {"a: \"b\" c\n", 1, "Unerwarteter Text nach dem Wert"},
        {"a: \"b\"#c\n", 1, "Unerwarteter Text nach dem Wert"},
        {"a: ]\n", 1, "Unerwartetes Zeichen: ]"},
        // duplicate keys, however written
        {"a: 1\nb: 2\na: 3\n", 3, "Doppelter Schlüssel: a"},
        {"a: 1\r\nb: 2\r\na: 3\r\n", 3, "Doppelter Schlüssel: a"},
        {"a: 1\rb: 2\ra: 3\r", 3, "Doppelter Schlüssel: a"},
        {"x:\n  k: 1\n  'k': 2\n", 3, "Doppelter Schlüssel: k"},
        {"- a: 1\n  a:\n    b: 2\n", 2, "Doppelter Schlüssel: a"},
        {"a: {k: 1, \"k\": 2}\n", 1, "Doppelter Schlüssel: k"},
        // quotes and escapes
        {"a: \"b\n", 1, "Anführungszeichen nicht geschlossen"},
        {"a: 'it''s\n", 1, "Anführungszeichen nicht geschlossen"},
        {"a: \"x\\\"\n", 1, "Anführungszeichen nicht geschlossen"},
        {"a: \"b\\\n  c\"\n", 1, "Anführungszeichen nicht geschlossen"},
        {"\n'key: v\n", 2, "Anführungszeichen nicht geschlossen"},
        {"a: \"\\q\"\n", 1, "Ungültige Escape-Sequenz: \\q"},
        {"a: \"\\u12\"\n", 1, "Ungültige Escape-Sequenz: \\u"},
        {"a: \"\\xG1\"\n", 1, "Ungültige Escape-Sequenz: \\x"},
        {"a: \"\\uD800\"\n", 1, "Ungültige Escape-Sequenz: \\u"},
        {"a: \"\\U00110000\"\n", 1, "Ungültige Escape-Sequenz: \\U"},
        {"a: \"\\\xC3\xA4\"\n", 1, "Ungültige Escape-Sequenz"},
        // forms outside the subset
        {"a: |\n  x\n", 1, unsupported + "Blockwert (| oder >)"},
        {"a: >-\n  x\n", 1, unsupported + "Blockwert (| oder >)"},
        {"? a\n: b\n", 1, unsupported + "komplexer Schlüssel (?)"},
        {"%YAML 1.2\n---\na: b\n", 1, unsupported + "Direktive (%)"},
        {"a: 1\n---\nb: 2\n", 2, unsupported + "mehrere Dokumente"},
        {"a: b\n...\n", 2, unsupported + "Dokumentende (...)"},
        {"--- a\n", 1, unsupported + "Inhalt hinter ---"},
        {"a: b\n  c\n", 2, unsupported + "mehrzeiliger Wert"},
        {"a:\n  - x\n   - y\n", 3, unsupported + "mehrzeiliger Wert"},
        {"a: ~\n  b\n", 2, unsupported + "mehrzeiliger Wert"},
        {"a\nb\n", 2, unsupported + "mehrzeiliger Wert"},
        {"a: [b,\n  c]\n", 1, unsupported + "[ ] oder { } über mehrere Zeilen"},
        {"a: [b # c\n", 1, unsupported + "[ ] oder { } über mehrere Zeilen"},
        {"a: [b: c]\n", 1, unsupported + "Schlüssel mit Wert in [ ]"},
        {"a: {[b]: c}\n", 1, unsupported + "[ ] oder { } als Schlüssel"},
        {"~: a\n", 1, unsupported + "null als Schlüssel"},
        {"a: {null: b}\n", 1, unsupported + "null als Schlüssel"},
        // flow syntax
        {"a: [\"b\" c]\n", 1, "Komma oder ] erwartet"},
        {"a: {b: c d: e}\n", 1, "Komma oder } erwartet"},
        {"a: {b, c}\n", 1, "Doppelpunkt nach dem Schlüssel fehlt"},
        {"a: [b,,c]\n", 1, "Unerwartetes Zeichen: ,"},
        {"a: [b] c\n", 1, "Unerwarteter Text nach dem Wert"},
        {"a: [- b]\n", 1, "Listeneintrag an dieser Stelle nicht erlaubt"},
        // characters
        {"a: b\x01\n", 1, "Unzulässiges Zeichen U+0001"},
        {std::string("a: b\0c\n", 7), 1, "Unzulässiges Zeichen U+0000"},
        {"x: 1\nb: \x7F\n", 2, "Unzulässiges Zeichen U+007F"},
        {"a: b\xC2\x85"
         "c\n",
         1, "Unzulässiges Zeichen U+0085"},
        {"a: 'b\xE2\x80\xA8'\n", 1, "Unzulässiges Zeichen U+2028"},
        {"a: \xC3\n", 1, "Ungültige UTF-8-Kodierung"},
        {"a: \xC0\xAF\n", 1, "Ungültige UTF-8-Kodierung"},
        {"a: \xED\xA0\x80\n", 1, "Ungültige UTF-8-Kodierung"},
        {"a: \xF4\x90\x80\x80\n", 1, "Ungültige UTF-8-Kodierung"},
        {"\xEF\xBB\xBF\xEF\xBB"
         "a: b\n",
         1, "Ungültige UTF-8-Kodierung"},
    };
    for (const Case& c : cases) {
        const YamlResult result = read_yaml(c.text);
        EXPECT_FALSE(result.ok) << "[" << c.text << "] reads as " << picture(result.root);
        EXPECT_EQ(result.error, c.error) << "[" << c.text << "]";
        EXPECT_EQ(result.line, c.line) << "[" << c.text << "]";
        EXPECT_EQ(result.root.kind, YamlKind::null) << "[" << c.text << "]";
        EXPECT_TRUE(result.root.entries.empty()) << "[" << c.text << "]";
    }
}

TEST(ReadYaml, LimitsKeyLengthAndDepth) {
    const std::string key(1024, 'k');
    const YamlResult longest = read_yaml(key + ": v\n");
    ASSERT_TRUE(longest.ok) << longest.error;
    EXPECT_EQ(longest.root.entries.at(0).key, key);
    const YamlResult too_long = read_yaml(key + "k: v\n");
    EXPECT_FALSE(too_long.ok);
    EXPECT_EQ(too_long.error, "Schlüssel zu lang");

    // Nesting a package file could ever need reads; far deeper is refused, not a crash.
    std::string dashes;
    for (int i = 0; i < 60; ++i) dashes += "- ";
    const YamlResult sixty = read_yaml(dashes + "x\n");
    ASSERT_TRUE(sixty.ok) << sixty.error;
    const YamlValue* inner = &sixty.root;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(inner->kind, YamlKind::sequence);
        inner = &inner->items.at(0);
    }
    EXPECT_EQ(picture(*inner), "\"x\"");
    for (const std::string& deep :
         {std::string(5000, '[') + std::string(5000, ']'), dashes + dashes + dashes + "x",
          "a: " + std::string(150, '[') + std::string(150, ']')}) {
        const YamlResult result = read_yaml(deep);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "Zu tief verschachtelt");
    }
}

TEST(ReadYaml, ValuesKnowTheLineTheyBeginOn) {
    const YamlResult result = read_yaml(
        "# comment\n"   // 1
        "name: x\n"     // 2
        "\n"            // 3
        "externals:\n"  // 4
        "  Libs/A:\n"   // 5
        "    url: u\n"  // 6
        "    tag:\n"    // 7
        "ignore:\n"     // 8
        "- a\n"         // 9
        "-\n"           // 10
        "  b: [c]\n"    // 11
        "-\n");         // 12
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.root.line, 2);
    EXPECT_EQ(result.root.find("name")->line, 2);
    const YamlValue* externals = result.root.find("externals");
    EXPECT_EQ(externals->line, 5);
    EXPECT_EQ(externals->find("Libs/A")->line, 6);
    EXPECT_EQ(externals->find("Libs/A")->find("tag")->line, 7);
    const YamlValue* ignore = result.root.find("ignore");
    EXPECT_EQ(ignore->line, 9);
    ASSERT_EQ(ignore->items.size(), 3u);
    EXPECT_EQ(ignore->items[0].line, 9);
    EXPECT_EQ(ignore->items[1].line, 11);
    EXPECT_EQ(ignore->items[1].find("b")->line, 11);
    EXPECT_EQ(ignore->items[2].line, 12);
}

TEST(ReadYaml, FindLooksUpKeysOfMapsOnly) {
    const YamlResult result = read_yaml("a: 1\nB: 2\nlist:\n  - a\n");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_NE(result.root.find("a"), nullptr);
    EXPECT_EQ(result.root.find("a")->text, "1");
    EXPECT_EQ(result.root.find("A"), nullptr);
    EXPECT_EQ(result.root.find("b"), nullptr);
    EXPECT_EQ(result.root.find(""), nullptr);
    const YamlValue* list = result.root.find("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->find("a"), nullptr);
    EXPECT_EQ(list->items.at(0).find("a"), nullptr);
}

TEST(YamlLines, EachOfTheThreeLineBreaksEndsOneLine) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
        {"a\r\rb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(yaml_lines(c.text), c.lines) << c.text;
    // The numbers read_yaml gives its faults are these lines' numbers.
    const YamlResult result = read_yaml("a: 1\rb: 2\r\n\tc: 3\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, 3);
}

}  // namespace
}  // namespace kistel
