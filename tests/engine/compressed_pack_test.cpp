// A compressed run against a stored one of the same source: the same files, bytes, findings
// and verdict, only held otherwise; and a failure half-way leaves nothing behind either.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/pack_project.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::read_file;
using test::TempDir;
using test::write_file;

// Entry name to compression method, from the tests' own reading of the archive.
std::map<std::string, std::uint16_t> methods_of(const fs::path& zip) {
    const test::ParsedArchive archive = test::parse_archive(read_file(zip));
    EXPECT_EQ(archive.problem, "") << zip;
    std::map<std::string, std::uint16_t> methods;
    for (const test::LocalHeader& entry : archive.locals) methods[entry.name] = entry.method;
    return methods;
}

std::string lua_lines(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i) {
        text += "local wert" + std::to_string(i) + " = {} -- Zeile\n";
    }
    return text;
}

class CompressedPack : public ::testing::Test {
  protected:
    void SetUp() override {
        // An XML file of 200 KiB that the load checks follow (streamed when stored, read
        // ahead whole when compressed), one of 100 KiB between the two limits, a large Lua
        // file with a packager keyword, a small log that grows while it is read, and
        // random bytes that deflate cannot shrink.
        big_xml = "<Ui>\n<!--" + std::string(200 * 1024, '.') +
                  "-->\n<Script file=\"Missing_From_Big.lua\"/>\n</Ui>\n";
        files = {
            {"MyAddon.toc", "## Interface: 110002\nUI\\Main.xml\nBig.lua\n"},
            {"UI/Main.xml",
             "<Ui>\n  <Include file=\"Big.xml\"/>\n  <Include file=\"Mid.xml\"/>\n"
             "  <Script file=\"main.lua\"/>\n</Ui>\n"},
            {"UI/Big.xml", big_xml},
            {"UI/Mid.xml", "<Ui>\n<!--" + std::string(100 * 1024, '-') +
                               "-->\n<Script file=\"Missing_From_Mid.lua\"/>\n</Ui>\n"},
            {"UI/main.lua", lua_lines(3000)},
            {"Big.lua", lua_lines(300 * 1024) + "-- @file-revision@\n"},
            {"Media/noise.blp", random_bytes(150 * 1024, 5)},
            {"Media/leer.txt", ""},
        };
        for (const auto& [name, bytes] : files) write_file(source / name, bytes);
    }

    // The log as it is before each run; it grows once the run has opened it.
    void reset_log() const { write_file(source / "waechst.log", std::string(1000, 'w')); }

    PackOptions options(bool compress) const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = "MyAddon";
        o.archive_root = root;
        o.compress = compress;
        return o;
    }

    // The log grows by 4000 bytes each time it is opened.
    FileOps growing_log() const {
        FileOps ops = system_file_ops();
        ops.open_read = [](const fs::path& path, std::uint64_t& size, std::error_code& error) {
            const FileHandle handle = system_file_ops().open_read(path, size, error);
            if (path.filename() == "waechst.log") write_file(path, std::string(5000, 'w'));
            return handle;
        };
        return ops;
    }

    TempDir tmp;
    fs::path source = tmp / "MyAddon";
    fs::path root = tmp / "Archiv";
    std::string big_xml;
    std::map<std::string, std::string> files;
};

TEST_F(CompressedPack, SameFilesFindingsAndVerdictAsAStoredRun) {
    const FileOps ops = growing_log();
    reset_log();
    const PackResult stored = pack_project(options(false), ops);
    ASSERT_TRUE(stored.ok) << stored.message;
    reset_log();
    const PackResult compressed = pack_project(options(true), ops);
    ASSERT_TRUE(compressed.ok) << compressed.message;

    EXPECT_EQ(compressed.version, 2);
    EXPECT_EQ(compressed.file_count, stored.file_count);
    EXPECT_EQ(compressed.total_bytes, stored.total_bytes);
    EXPECT_EQ(compressed.warnings, stored.warnings);
    EXPECT_EQ(compressed.curseforge_ready, stored.curseforge_ready);
    EXPECT_FALSE(compressed.curseforge_ready);
    // What the checks found in the files read ahead for deflate as in the streamed ones.
    for (const std::string& expected :
         {std::string("Datei fehlt im Archiv: UI/Missing_From_Big.lua (geladen von MyAddon.toc)"),
          std::string("Datei fehlt im Archiv: UI/Missing_From_Mid.lua (geladen von MyAddon.toc)"),
          "Datei hat sich beim Lesen geändert: " + path_to_utf8(source / "waechst.log")}) {
        EXPECT_NE(std::find(compressed.warnings.begin(), compressed.warnings.end(), expected),
                  compressed.warnings.end())
            << expected;
    }
    bool keyword_named = false;
    for (const std::string& warning : compressed.warnings) {
        keyword_named = keyword_named || warning.find("@file-revision@") != std::string::npos;
    }
    EXPECT_TRUE(keyword_named);

    const std::map<std::string, std::uint16_t> before = methods_of(stored.zip_path);
    const std::map<std::string, std::uint16_t> after = methods_of(compressed.zip_path);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, method] : before) EXPECT_EQ(method, 0) << name;
    const std::map<std::string, std::uint16_t> expected_methods = {
        {"MyAddon/MyAddon.toc", 0},     {"MyAddon/UI/Main.xml", 8},    {"MyAddon/UI/Big.xml", 8},
        {"MyAddon/UI/Mid.xml", 8},      {"MyAddon/UI/main.lua", 8},    {"MyAddon/Big.lua", 8},
        {"MyAddon/Media/noise.blp", 0}, {"MyAddon/Media/leer.txt", 0}, {"MyAddon/waechst.log", 8},
    };
    for (const auto& [name, method] : expected_methods) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name), method) << name;
    }
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(test::entry_data(compressed.zip_path, "MyAddon/" + name) == bytes) << name;
        EXPECT_TRUE(test::entry_data(stored.zip_path, "MyAddon/" + name) == bytes) << name;
    }
    EXPECT_EQ(test::entry_data(compressed.zip_path, "MyAddon/waechst.log"), std::string(1000, 'w'));
    EXPECT_LT(fs::file_size(compressed.zip_path), fs::file_size(stored.zip_path) / 2);

    const std::string history = read_file(root / "MyAddon" / "history.jsonl");
    EXPECT_NE(history.find("\"compress\":false"), std::string::npos) << history;
    EXPECT_NE(history.find("\"compress\":true"), std::string::npos) << history;
}

// A write that fails while the entries are written (the archive passes the writer's
// buffer of 1 MiB several times), or at its directory, ends the run with the writer's
// message; the part file goes and nothing is logged.
TEST_F(CompressedPack, WriteFailingMidwayLeavesNothingBehind) {
    write_file(source / "Media/gross.blp", random_bytes(2 * 1024 * 1024 + 7, 9));
    write_file(source / "Data/gross.lua", lua_lines(3 * 1024 * 1024));
    reset_log();
    // Each write of the run fails once, in turn, until the failing one is no longer the
    // archive's own (the history's line comes after it, and its failure is a warning).
    std::vector<std::string> messages;
    for (int fail_at = 1; fail_at < 100; ++fail_at) {
        SCOPED_TRACE(fail_at);
        int calls = 0;
        FileOps ops = system_file_ops();
        ops.write = [&](FileHandle file, const void* data, std::size_t size,
                        std::error_code& error) {
            if (++calls == fail_at) {
                error = std::make_error_code(std::errc::no_space_on_device);
                return false;
            }
            return system_file_ops().write(file, data, size, error);
        };
        const PackResult result = pack_project(options(true), ops);
        if (result.ok) {
            fs::remove_all(root);
            break;
        }
        messages.push_back(result.message);
        EXPECT_FALSE(fs::exists(root / "MyAddon" / "MyAddon-v0001.zip.part"));
        EXPECT_FALSE(fs::exists(root / "MyAddon" / "MyAddon-v0001.zip"));
        EXPECT_FALSE(fs::exists(root / "MyAddon" / "history.jsonl"));
    }
    // Several writes while the entries go out, the last one for the directory.
    ASSERT_GE(messages.size(), 3u);
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].rfind("Fehler beim Schreiben in die ZIP-Datei: ", 0), 0u)
            << messages[i];
    }
    EXPECT_EQ(messages.back().rfind("ZIP-Zentralverzeichnis konnte nicht geschrieben werden: ", 0),
              0u)
        << messages.back();
    // And then a run that can write stores its first version.
    const PackResult result = pack_project(options(true));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 1);
}

}  // namespace
}  // namespace kistel
