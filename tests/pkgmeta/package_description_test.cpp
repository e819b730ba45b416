#include "pkgmeta/package_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const fs::path file_path = path_from_utf8("/src/Addon/.pkgmeta");

PackageDescriptionRead parse(const std::string& text) {
    return parse_package_description(text, package_file_dot, file_path);
}

std::vector<std::string> move_lines(const PackageDescription& description) {
    std::vector<std::string> lines;
    for (const FolderMove& move : description.moves) {
        lines.push_back(move.source + " -> " + move.target);
    }
    return lines;
}

TEST(PackageDescription, ReadsEveryKeyItActsOn) {
    const PackageDescriptionRead read = parse(
        "package-as: Details\n"
        "enable-nolib-creation: no\n"
        "ignore:\n"
        "  - README.md\n"
        "  - \"*.md\"\n"
        "  - 'Libs/Foo/*.txt'\n"
        "  - Tests/\n"
        "  - ./tools\n"
        "move-folders:\n"
        "  Details/plugins/Details_DataStorage: Details_DataStorage\n"
        "  Details/plugins/Details_TinyThreat/: Details_TinyThreat\n"
        "externals:\n"
        "  Libs/LibStub: https://repos.example/wow/libstub/trunk\n"
        "  Libs/CallbackHandler-1.0/:\n"
        "    url: https://repos.example/wow/callbackhandler/trunk/CallbackHandler-1.0\n"
        "    tag: latest\n"
        "manual-changelog: CHANGES.txt\n"
        "wowi-archive-previous: no\n");
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_TRUE(read.found);
    const PackageDescription& d = read.description;
    EXPECT_EQ(d.file_name, ".pkgmeta");
    EXPECT_EQ(d.package_as, "Details");
    EXPECT_EQ(d.ignore,
              (std::vector<std::string>{"README.md", "*.md", "Libs/Foo/*.txt", "Tests", "tools"}));
    // Written "./…", a pattern names the source's own files, not those of its libraries.
    EXPECT_EQ(d.library_ignore,
              (std::vector<std::string>{"README.md", "*.md", "Libs/Foo/*.txt", "Tests"}));
    EXPECT_EQ(move_lines(d), (std::vector<std::string>{
                                 "Details/plugins/Details_DataStorage -> Details_DataStorage",
                                 "Details/plugins/Details_TinyThreat -> Details_TinyThreat"}));
    ASSERT_EQ(d.externals.size(), 2u);
    EXPECT_EQ(d.externals[0].path, "Libs/LibStub");
    EXPECT_EQ(d.externals[0].url, "https://repos.example/wow/libstub/trunk");
    EXPECT_EQ(d.externals[1].path, "Libs/CallbackHandler-1.0");
    EXPECT_EQ(d.externals[1].url,
              "https://repos.example/wow/callbackhandler/trunk/CallbackHandler-1.0");
    EXPECT_EQ(d.externals[1].tag, "latest");
    EXPECT_FALSE(d.nolib_creation);
    EXPECT_EQ(d.manual_changelog, "CHANGES.txt");
    EXPECT_EQ(d.changelog_markup, "text");
    EXPECT_EQ(d.unread_keys, std::vector<std::string>{"wowi-archive-previous"});
}

TEST(PackageDescription, EmptyDocumentsAndEmptyValuesSayNothing) {
    for (const std::string text : {"", "# nur ein Kommentar\n",
                                   "package-as:\nignore:\n"
                                   "move-folders:\nexternals:\n"}) {
        const PackageDescriptionRead read = parse(text);
        ASSERT_TRUE(read.error.empty()) << text << ": " << read.error;
        EXPECT_TRUE(read.description.package_as.empty());
        EXPECT_TRUE(read.description.ignore.empty());
        EXPECT_TRUE(read.description.moves.empty());
        EXPECT_TRUE(read.description.externals.empty());
        EXPECT_TRUE(read.description.unread_keys.empty());
    }
}

TEST(PackageDescription, RefusalsNameTheFileAndTheLine) {
    const std::string prefix =
        "Paketbeschreibung kann nicht gelesen werden: " + path_to_utf8(file_path) + ", Zeile ";
    struct Case {
        std::string text;
        std::string error;  // after the prefix; empty: only the line is checked
        int line;
    };
    const std::vector<Case> cases = {
        {"package-as: A\nignore:\n  - a\n\tb: c\n", "", 4},
        {"package-as: A\npackage-as: B\n", "", 2},
        {"- a\n- b\n", "Erwartet werden Schlüssel mit Werten (package-as, ignore, …)", 1},
        {"package-as:\n  - A\n", "package-as erwartet einen Namen", 2},
        {"package-as: \"...\"\n", "package-as enthält keine verwendbaren Zeichen", 1},
        {"x: 1\nignore: README.md\n", "ignore erwartet eine Liste", 2},
        {"ignore:\n  - a\n  - {b: c}\n", "ignore erwartet Pfade als Listeneinträge", 3},
        {"move-folders:\n  - A/B\n", "move-folders erwartet Zeilen der Form QUELLE: ZIEL", 2},
        {"externals: Libs\n", "externals erwartet Zeilen der Form PFAD: ADRESSE", 1},
    };
    for (const Case& c : cases) {
        const PackageDescriptionRead read = parse(c.text);
        const std::string expected_start = prefix + std::to_string(c.line) + ": ";
        EXPECT_TRUE(read.error.starts_with(expected_start)) << c.text << "\n" << read.error;
        if (!c.error.empty()) {
            EXPECT_EQ(read.error, expected_start + c.error) << c.text;
        }
    }
}

TEST(PackageDescription, MoveTargetIsAFolderPathInsideTheArchive) {
    for (const std::string target : {"..", ".", "A/../B", "../Out", "A//B", "Name.", "A/Na:me",
                                     "A\\\\B", "\"\"", "~", "\"  A\"", "[A, B]"}) {
        const PackageDescriptionRead read = parse("move-folders:\n  P/x: " + target + "\n");
        EXPECT_TRUE(read.error.starts_with("Ungültiges Ziel in move-folders: "))
            << target << ": " << read.error;
    }
    EXPECT_EQ(parse("move-folders:\n  P/x: A/../B\n").error,
              "Ungültiges Ziel in move-folders: A/../B");
    struct Case {
        std::string target;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"Details_Streamer", "Details_Streamer"},
        {".Hidden", ".Hidden"},
        {"Grüße", "Grüße"},
        {"'A B'", "A B"},
        // A library flattened in place, WeakAuras' idiom.
        {"WeakAuras/Libs/LibRangeCheck-3.0", "WeakAuras/Libs/LibRangeCheck-3.0"},
        {"./Top/Sub/", "Top/Sub"},
    };
    for (const Case& c : cases) {
        const PackageDescriptionRead read = parse("move-folders:\n  P/x: " + c.target + "\n");
        ASSERT_TRUE(read.error.empty()) << c.target << ": " << read.error;
        EXPECT_EQ(move_lines(read.description), (std::vector<std::string>{"P/x -> " + c.read}));
    }
}

TEST(PackageDescription, ExternalsInBothFormsAndTheReleaseKeys) {
    const PackageDescriptionRead read = parse(
        "externals:\n"
        "  Libs/A: https://git.example/a.git\n"
        "  Libs/B:\n"
        "    url: svn://svn.example/b/trunk\n"
        "    tag: v1.0\n"
        "    type: svn\n"
        "  Libs/C:\n"
        "    url: https://hg.example/c\n"
        "    branch: stable\n"
        "    commit: abc123\n"
        "    curse-slug: lib-c\n"
        "    path: unknown-but-harmless\n"
        "  Libs/D:\n"
        "plain-copy:\n"
        "  - Media/*.lua\n"
        "enable-toc-creation: yes\n");
    ASSERT_TRUE(read.error.empty()) << read.error;
    const PackageDescription& d = read.description;
    ASSERT_EQ(d.externals.size(), 4u);
    const ExternalLibrary& b = d.externals[1];
    EXPECT_EQ(b.url + "|" + b.tag + "|" + b.type, "svn://svn.example/b/trunk|v1.0|svn");
    const ExternalLibrary& c = d.externals[2];
    EXPECT_EQ(c.branch + "|" + c.commit + "|" + c.curse_slug, "stable|abc123|lib-c");
    EXPECT_EQ(d.externals[3].path, "Libs/D");
    EXPECT_TRUE(d.externals[3].url.empty());
    EXPECT_EQ(d.plain_copy, (std::vector<std::string>{"Media/*.lua"}));
    EXPECT_TRUE(package_copies_plain(d, "Media/Paths.lua"));
    EXPECT_FALSE(package_copies_plain(d, "Core/Paths.lua"));
    EXPECT_TRUE(d.toc_creation);
    EXPECT_TRUE(d.unread_keys.empty());
    for (const std::string no : {"no", "false", "nein", ""}) {
        EXPECT_FALSE(parse("enable-toc-creation: " + no + "\n").description.toc_creation) << no;
    }
    EXPECT_EQ(parse("externals:\n  Libs/A:\n    tag: [a, b]\n").error,
              "Paketbeschreibung kann nicht gelesen werden: " + path_to_utf8(file_path) +
                  ", Zeile 3: externals: tag erwartet einen einzelnen Wert");
}

TEST(PackageDescription, AFaultInAKeyNotActedOnLeavesOnlyThatKeyOut) {
    // The build service reads what it acts on and leaves the rest; so does the run.
    const PackageDescriptionRead read = parse(
        "package-as: Pack\n"
        "manual-changelog:\n"
        "\tfilename: CHANGES.md\n"
        "ignore:\n"
        "  - a.txt\n"
        "changelog-title: \"unclosed\n"
        "move-folders:\n"
        "  Pack/Core: Pack_Core\n");
    ASSERT_TRUE(read.error.empty()) << read.error;
    const PackageDescription& d = read.description;
    EXPECT_EQ(d.package_as, "Pack");
    EXPECT_EQ(d.ignore, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(move_lines(d), (std::vector<std::string>{"Pack/Core -> Pack_Core"}));
    ASSERT_EQ(d.skipped_keys.size(), 2u);
    EXPECT_TRUE(d.skipped_keys[0].starts_with("manual-changelog (Zeile 3: ")) << d.skipped_keys[0];
    EXPECT_TRUE(d.skipped_keys[1].starts_with("changelog-title (Zeile 6: Anführungszeichen"))
        << d.skipped_keys[1];

    // The same faults in a key that shapes the archive still refuse it, with the line.
    const std::string prefix =
        "Paketbeschreibung kann nicht gelesen werden: " + path_to_utf8(file_path) + ", Zeile ";
    EXPECT_TRUE(parse("manual-changelog: x\nignore:\n\t- a\n").error.starts_with(prefix + "3: "));
    EXPECT_TRUE(parse("ignore:\n  - \"a\n").error.starts_with(prefix + "2: "));
    EXPECT_TRUE(parse("# top\n\tpackage-as: x\n").error.starts_with(prefix + "2: "));
}

TEST(PackageDescription, ExcludesDotNamesAtAnyDepthAndWholePathMatches) {
    PackageDescription d;
    d.ignore = {"*.md", "Libs/Foo/*.txt", "Tests", "docs?old"};
    struct Case {
        std::string path;
        bool left_out;
    };
    const std::vector<Case> cases = {
        {".github", true},
        {"Libs/.git", true},
        {"Libs/Ace/.luacheckrc", true},
        {"Libs/Ace/a.lua", false},
        {"README.md", true},
        {"Libs/Ace/notes.md", true},  // "*" crosses "/"
        {"README.MD", false},         // letter case counts
        {"Libs/Foo/a.txt", true},
        {"Libs/Foo/sub/a.txt", true},
        {"Libs/Bar/a.txt", false},
        {"Tests", true},
        {"Tests/a.lua", false},  // below a folder the walk never enters
        {"src/Tests", false},    // an entry matches the whole path, not a name in it
        {"docs/old", true},      // "?" matches "/" too
        {"a.b", false},
        {"x./y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(package_excludes(d, c.path), c.left_out) << c.path;
    }
}

TEST(PackageDescription, FindsTheFileAndPrefersPkgmetaYaml) {
    TempDir tmp;
    EXPECT_FALSE(read_package_description(tmp.path()).found);

    write_file(tmp / ".pkgmeta", "package-as: Punkt\n");
    PackageDescriptionRead read = read_package_description(tmp.path());
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.description.file_name, ".pkgmeta");
    EXPECT_EQ(read.description.package_as, "Punkt");

    write_file(tmp / "pkgmeta.yaml", "package-as: Yaml\n");
    read = read_package_description(tmp.path());
    EXPECT_EQ(read.description.file_name, "pkgmeta.yaml");
    EXPECT_EQ(read.description.package_as, "Yaml");

    // The chosen file's errors name that file.
    write_file(tmp / "pkgmeta.yaml", "ignore:\n  - a\n - b\n");
    read = read_package_description(tmp.path());
    EXPECT_TRUE(read.error.starts_with("Paketbeschreibung kann nicht gelesen werden: " +
                                       path_to_utf8(tmp / "pkgmeta.yaml") + ", Zeile 3: "))
        << read.error;
}

TEST(PackageDescription, FolderOfThatNameIsNoPackageFile) {
    TempDir tmp;
    fs::create_directories(tmp / ".pkgmeta");
    EXPECT_FALSE(read_package_description(tmp.path()).found);
}

}  // namespace
}  // namespace kistel
