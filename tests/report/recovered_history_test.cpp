#include "report/recovered_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "base/project_names.h"
#include "base/utf8.h"
#include "engine/pack_project.h"
#include "history/history_line.h"
#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "report/history.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::BrokenFiles;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<HistoryRecord> history_records(const fs::path& project_dir) {
    std::ifstream in(project_dir / "history.jsonl");
    std::vector<HistoryRecord> records;
    for (std::string line; std::getline(in, line);) records.push_back(parse_history_line(line));
    return records;
}

std::vector<std::int32_t> versions_of(const std::vector<HistoryRecord>& records) {
    std::vector<std::int32_t> versions;
    for (const HistoryRecord& record : records) versions.push_back(record.version);
    return versions;
}

// A moment given in local time, as a file's modification time.
fs::file_time_type local_file_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm local = test::local_time(year, month, day, hour, minute, second);
    return std::chrono::file_clock::from_sys(
        std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

std::string unrecovered(const std::string& zip, const std::string& why) {
    return "Die ZIP-Datei " + zip + " fehlt im Verlauf und wurde nicht nachgetragen: sie " + why +
           ".";
}

const std::string no_zip = "ist kein ZIP-Archiv oder unvollständig";
const std::string unreadable = "fehlt oder kann nicht gelesen werden";

// The words for an archive that cannot be read, with what the system said.
std::string unreadable_for(const std::error_code& cause) {
    return unreadable + " (" + error_text(cause) + ")";
}

// ... for what stands at `at`, as the run's file operations fail to open it.
std::string unreadable_at(const fs::path& at) {
    std::uint64_t size = 0;
    std::error_code cause;
    const FileHandle file = system_file_ops().open_read(at, size, cause);
    if (file == no_file) return unreadable_for(cause);
    std::error_code ignored;
    system_file_ops().close(file, ignored);
    return "opens: " + path_to_utf8(at);
}

bool has_python() {
    return std::system("python3 -c \"\" >/dev/null 2>&1") == 0;
}

class RecoveredHistory : public ::testing::Test {
  protected:
    PackOptions options() const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = "Demo";
        o.archive_root = root;
        o.offline = true;
        o.compress = compress;
        return o;
    }

    PackResult pack(const FileOps& files = system_file_ops()) {
        PackResult result = pack_project(options(), files);
        EXPECT_TRUE(result.ok) << result.message;
        return result;
    }

    // A run whose archive reaches its final name and whose line never comes, as when it
    // is killed between the two.
    PackResult pack_losing_the_line() {
        BrokenFiles broken;
        test::break_history_open(broken, 1);
        const std::size_t lines = history_records(project).size();
        PackResult result = pack(broken.files);
        EXPECT_EQ(history_records(project).size(), lines) << "the line was written after all";
        return result;
    }

    // The line a recovered archive must get: what its run knew of the archive.
    static void expect_recovered(const HistoryRecord& line, const PackResult& run) {
        SCOPED_TRACE("recovered v" + std::to_string(run.version));
        EXPECT_TRUE(line.recovered);
        EXPECT_EQ(line.version, run.version);
        EXPECT_EQ(line.zip, path_to_utf8(run.zip_path.filename()));
        EXPECT_EQ(line.project, "Demo");
        EXPECT_EQ(line.files, run.file_count);
        EXPECT_EQ(line.bytes, run.total_bytes);
        EXPECT_EQ(line.zip_root, run.zip_root);
        EXPECT_EQ(line.zip_roots, run.zip_roots);
        // What only the run knew is not made up.
        EXPECT_EQ(line.source, "");
        EXPECT_EQ(line.switches, RunSwitches{});
        EXPECT_TRUE(line.externals.empty());
        EXPECT_FALSE(line.wow_addon);
        EXPECT_FALSE(line.curseforge_ready);
        EXPECT_EQ(line.warnings, 0u);
    }

    TempDir tmp;
    fs::path source = tmp / "Quelle";
    fs::path root = tmp / "Archiv";
    fs::path project = root / "Demo";
    bool compress = false;  // the runs write compressed archives
};

// Two runs lost their lines, and an archive beside them is cut short: the next run writes
// the two lines from the archives, in version order and before its own, and names the
// damaged one. The run after that finds nothing to add.
TEST_F(RecoveredHistory, NextRunWritesTheMissingLinesBeforeItsOwn) {
    write_file(source / "a.txt", "alpha");
    write_file(source / "sub" / "b.txt", "beta beta");
    const PackResult first = pack();

    write_file(source / "c.bin", std::string(1000, 'c'));
    write_file(source / "sub" / "deeper" / "empty" / ".keep", "");
    const PackResult second = pack_losing_the_line();
    // A package file moves a folder to a top folder of its own: two top folders.
    write_file(source / ".pkgmeta", "package-as: Demo\nmove-folders:\n  Demo/sub: Demo_Sub\n");
    const PackResult third = pack_losing_the_line();
    ASSERT_EQ(third.zip_roots, (std::vector<std::string>{"Demo", "Demo_Sub"}));
    fs::last_write_time(third.zip_path, local_file_time(2024, 5, 6, 7, 8, 9));

    // Cut short: no central directory to read. A copy under a name no run writes counts for
    // the numbering only.
    write_file(project / "Demo-v0004.zip", read_file(first.zip_path).substr(0, 100));
    fs::copy_file(second.zip_path, project / "Demo-v02.zip");

    const PackResult fifth = pack();
    EXPECT_EQ(fifth.version, 5);
    const std::string warning = unrecovered("Demo-v0004.zip", no_zip);
    EXPECT_EQ(std::count(fifth.warnings.begin(), fifth.warnings.end(), warning), 1);

    std::vector<HistoryRecord> records = history_records(project);
    ASSERT_EQ(versions_of(records), (std::vector<std::int32_t>{1, 2, 3, 5}));
    EXPECT_FALSE(records[0].recovered);
    expect_recovered(records[1], second);
    expect_recovered(records[2], third);
    EXPECT_EQ(records[2].date, "2024-05-06 07:08:09") << "the archive's own time";
    EXPECT_TRUE(
        std::regex_match(records[1].date, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}")))
        << records[1].date;
    EXPECT_FALSE(records[3].recovered);
    EXPECT_EQ(records[3].source, path_to_utf8(logged_source(source)));
    EXPECT_EQ(records[3].warnings, fifth.warnings.size()) << "its own line counts the warning";

    const PackResult sixth = pack();
    EXPECT_EQ(std::count(sixth.warnings.begin(), sixth.warnings.end(), warning), 0)
        << "the damaged archive is named once";
    records = history_records(project);
    ASSERT_EQ(versions_of(records), (std::vector<std::int32_t>{1, 2, 3, 5, 6}));
    EXPECT_FALSE(records[4].recovered);
}

// Python's zipfile reads each archive and must find in it what the recovered line says.
TEST_F(RecoveredHistory, RecoveredLinesAgreeWithPythonZipfile) {
    if (!has_python()) GTEST_SKIP() << "python3 is not available";
    write_file(source / "Grüße.txt", "hallo");
    write_file(source / "Libs" / "Lib" / "lib.lua", std::string(70000, 'l'));
    write_file(source / "Libs" / "leer" / ".keep", "");
    pack_losing_the_line();
    write_file(source / ".pkgmeta", "package-as: Demo\nmove-folders:\n  Demo/Libs/Lib: Demo_Lib\n");
    pack_losing_the_line();
    pack();

    const fs::path script = tmp / "check.py";
    write_file(
        script,
        "import json, sys, zipfile\n"
        "folder = sys.argv[1]\n"
        "lines = [json.loads(l) for l in open(folder + '/history.jsonl', encoding='utf-8')]\n"
        "recovered = [l for l in lines if l.get('recovered') is True]\n"
        "assert len(recovered) == 2, lines\n"
        "for line in recovered:\n"
        "    with zipfile.ZipFile(folder + '/' + line['zip']) as z:\n"
        "        files = [i for i in z.infolist() if not i.is_dir()]\n"
        "        roots = []\n"
        "        for i in z.infolist():\n"
        "            top = i.filename.split('/')[0]\n"
        "            if '/' in i.filename and top not in roots: roots.append(top)\n"
        "    assert line['files'] == len(files), (line, len(files))\n"
        "    assert line['bytes'] == sum(i.file_size for i in files), line\n"
        "    assert line['zip_roots'] == roots, (line, roots)\n"
        "    assert line['zip_root'] == roots[0], line\n"
        "    assert line['version'] == int(line['zip'][len('Demo-v'):-4]), line\n"
        "assert [l['version'] for l in lines] == [1, 2, 3], lines\n"
        "assert 'recovered' not in lines[2], lines[2]\n");
    const std::string command =
        "python3 '" + path_to_utf8(script) + "' '" + path_to_utf8(project) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(project / "history.jsonl");
}

// A compressed archive's line counts the files' own bytes, not what deflate made of them,
// as the run that lost it would have; a stored one beside it the same.
TEST_F(RecoveredHistory, CompressedArchivesGetTheLinesTheirRunsWouldHaveWritten) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "local wert" + std::to_string(i) + " = {}\n";
    write_file(source / "Kern.lua", text);
    write_file(source / "Medien" / "bild.tga", std::string(200000, 'b'));
    write_file(source / "leer.txt", "");
    compress = true;
    const PackResult deflated = pack_losing_the_line();
    compress = false;
    const PackResult stored = pack_losing_the_line();
    ASSERT_LT(fs::file_size(deflated.zip_path), deflated.total_bytes / 4);
    pack();
    const std::vector<HistoryRecord> lines = history_records(project);
    ASSERT_EQ(lines.size(), 3u);
    expect_recovered(lines[0], deflated);
    expect_recovered(lines[1], stored);
    EXPECT_EQ(lines[0].bytes, text.size() + 200000);
    EXPECT_EQ(lines[0].files, 3u);
}

// Without any history, every archive there is gets its line.
TEST_F(RecoveredHistory, MissingHistoryGetsALineForEveryArchive) {
    write_file(source / "a.txt", "a");
    const PackResult first = pack();
    write_file(source / "b.txt", "bb");
    const PackResult second = pack();
    fs::remove(project / "history.jsonl");

    const PackResult third = pack();
    const std::vector<HistoryRecord> records = history_records(project);
    ASSERT_EQ(versions_of(records), (std::vector<std::int32_t>{1, 2, 3}));
    expect_recovered(records[0], first);
    expect_recovered(records[1], second);
    EXPECT_FALSE(records[2].recovered);
    EXPECT_EQ(records[2].files, third.file_count);
}

// Whatever else stands under an archive's name gets no line and is named; nothing of it
// is followed, and a pipe does not stall the run.
TEST_F(RecoveredHistory, WhatIsNoReadableArchiveGetsNoLine) {
    write_file(source / "a.txt", "a");
    TempDir outside;
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: not possible here
        std::string why;  // empty: unreadable, for the reason opening it gives
    };
    const PackResult model = pack();  // a real archive, to be copied and broken below
    const std::string archive = read_file(model.zip_path);
    write_file(outside / "fremd.zip", archive);
    const Case cases[] = {
        {"an empty file",
         [](const fs::path& at) {
             write_file(at, "");
             return true;
         },
         no_zip},
        {"a folder", [](const fs::path& at) { return fs::create_directory(at); }, ""},
        {"a directory that does not fit the file",
         [&](const fs::path& at) {
             std::string broken = archive;
             // The directory's size, one more than it is: it no longer ends where the
             // end record starts.
             char& size = broken[broken.size() - 22 + 12];
             size = static_cast<char>(size + 1);
             write_file(at, broken);
             return true;
         },
         "hat ein beschädigtes Inhaltsverzeichnis"},
        {"a link to an archive elsewhere",
         [&](const fs::path& at) {
             std::error_code error;
             fs::create_symlink(outside / "fremd.zip", at, error);
             return !error;
         },
         ""},
        {"a pipe", [](const fs::path& at) { return test::make_fifo(at); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        pack();
        const fs::path second = project / "Demo-v0002.zip";
        if (!c.make(second)) {
            std::cout << "not possible here: " << c.what << "\n";
            continue;
        }
        const std::string why = c.why.empty() ? unreadable_at(second) : c.why;
        PackResult third;
        const bool unaided = test::returns_by_itself([&] { third = pack_project(options()); },
                                                     [&] { write_file(second, ""); });
        ASSERT_TRUE(unaided) << "opening it blocked";
        ASSERT_TRUE(third.ok) << third.message;
        EXPECT_EQ(third.version, 3);
        EXPECT_EQ(std::count(third.warnings.begin(), third.warnings.end(),
                             unrecovered("Demo-v0002.zip", why)),
                  1)
            << testing::PrintToString(third.warnings);
        EXPECT_EQ(versions_of(history_records(project)), (std::vector<std::int32_t>{1, 3}));
    }
    EXPECT_EQ(read_file(outside / "fremd.zip"), archive);
}

// The archives are read and the lines written through the run's file operations: each one
// failing there only warns, and a line that cannot be appended waits, with those after it,
// for the next run.
TEST_F(RecoveredHistory, FailingFileOperationsOnlyWarn) {
    write_file(source / "a.txt", "a");
    const fs::path history = project / "history.jsonl";
    const std::string io = error_text(std::make_error_code(std::errc::io_error));

    // The archive cannot be read: no line for it, and the run's own comes.
    pack();
    pack_losing_the_line();
    {
        BrokenFiles broken;
        test::break_read_at(broken, 1);
        const PackResult run = pack(broken.files);
        EXPECT_GE(broken.calls, 1);
        EXPECT_EQ(
            std::count(run.warnings.begin(), run.warnings.end(),
                       unrecovered("Demo-v0002.zip",
                                   unreadable_for(std::make_error_code(std::errc::io_error)))),
            1);
        EXPECT_EQ(versions_of(history_records(project)), (std::vector<std::int32_t>{1, 3}));
    }

    // The history cannot be opened: no recovered line is written, the first failure stops
    // the recovery, the run's own line is tried and missing too, and the next run writes
    // all three before its own.
    fs::remove_all(root);
    pack();
    const PackResult second = pack_losing_the_line();
    const PackResult third = pack_losing_the_line();
    PackResult fourth;
    {
        BrokenFiles broken;
        test::break_history_open(broken, 1);
        fourth = pack(broken.files);
        EXPECT_EQ(broken.calls, 2) << "the first recovered line and the run's own";
        const std::string refused =
            error_text(std::make_error_code(std::errc::read_only_file_system));
        const std::vector<std::string> expected = {
            "Die fehlende Verlaufszeile für Demo-v0002.zip wurde nicht nachgetragen: " +
                path_to_utf8(history) + " (" + refused + ")",
            "Der Verlauf wurde nicht fortgeschrieben: " + path_to_utf8(history) + " (" + refused +
                ")"};
        ASSERT_GE(fourth.warnings.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(fourth.warnings.end() - 2, fourth.warnings.end()),
                  expected);
    }
    pack();
    std::vector<HistoryRecord> records = history_records(project);
    ASSERT_EQ(versions_of(records), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    expect_recovered(records[1], second);
    expect_recovered(records[2], third);
    expect_recovered(records[3], fourth);
    EXPECT_FALSE(records[4].recovered);

    // Lines that are written but not synced stay, each with its warning.
    fs::remove_all(root);
    pack();
    pack_losing_the_line();
    pack_losing_the_line();
    {
        BrokenFiles broken;
        test::break_history_sync(broken, 1);
        const PackResult run = pack(broken.files);
        EXPECT_EQ(broken.calls, 3) << "each line synced";
        const std::string unsynced =
            "Die Verlaufszeile ist geschrieben, aber vielleicht nicht dauerhaft gespeichert: " +
            path_to_utf8(history) + " (" + io + ")";
        EXPECT_EQ(std::count(run.warnings.begin(), run.warnings.end(), unsynced), 3);
    }
    records = history_records(project);
    ASSERT_EQ(versions_of(records), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(records[1].recovered && records[2].recovered);
}

// The archives looked for: newer than what the last line names, older than the run's own,
// and without a line anywhere in the history.
TEST_F(RecoveredHistory, OnlyArchivesNewerThanTheLastLineAndWithoutOne) {
    for (int version = 1; version <= 6; ++version) {
        write_file(project / archive_file_name("Demo", version), "x");
    }
    struct Case {
        const char* what;
        std::string history;  // empty: no history file
        std::int32_t own_version;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"no history", "", 7, {1, 2, 3, 4, 5, 6}},
        {"all logged", "{\"version\":1}\n{\"version\":6}\n", 7, {}},
        {"the last ones missing", "{\"version\":1}\n{\"version\":2}\n", 7, {3, 4, 5, 6}},
        {"not the run's own or newer", "{\"version\":2}\n", 5, {3, 4}},
        {"a line out of order", "{\"version\":1}\n{\"version\":5}\n{\"version\":3}\n", 7, {4, 6}},
        {"a damaged last line", "{\"version\":4}\n{\"vers", 7, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(project / "history.jsonl");
        if (!c.history.empty()) write_file(project / "history.jsonl", c.history);
        std::vector<std::int32_t> found;
        for (const StoredArchive& archive :
             archives_without_lines(project, "Demo", c.own_version)) {
            EXPECT_EQ(archive.file_name, archive_file_name("Demo", archive.version));
            found.push_back(archive.version);
        }
        EXPECT_EQ(found, c.expected);
    }
    // A history that is no file gets nothing before the run's own line fails there.
    fs::remove(project / "history.jsonl");
    fs::create_directory(project / "history.jsonl");
    EXPECT_TRUE(archives_without_lines(project, "Demo", 7).empty());
}

// What the directory tells: files and their bytes without the folders, and the top folders
// in the order the archive first names them.
TEST(RecoveredRecord, CountsFilesBytesAndTopFolders) {
    ZipDirectory directory;
    directory.entries = {
        {"B/", 0, 0},
        {"B/x.lua", 5, 1},
        {"B/Sub/", 0, 0},
        {"B/Sub/y.lua", 7, 2},
        {"A/z.lua", 4000000000ull, 3},
        {"B/again", 1, 4},
        {"lose.txt", 3, 5},
        {"/slash", 2, 6},
        {"\xff\xfe/q", 1, 7},
        {"C/", 0, 0},
    };
    const HistoryRecord record = recovered_record("Demo", 9, "Demo-v0009.zip", directory, "d");
    EXPECT_EQ(record.version, 9);
    EXPECT_EQ(record.zip, "Demo-v0009.zip");
    EXPECT_EQ(record.project, "Demo");
    EXPECT_EQ(record.date, "d");
    EXPECT_EQ(record.files, 7u);
    EXPECT_EQ(record.bytes, 5u + 7 + 4000000000ull + 1 + 3 + 2 + 1);
    // A name that is no UTF-8 is shown with its bytes, so the line stays UTF-8 text.
    EXPECT_EQ(record.zip_roots, (std::vector<std::string>{"B", "A", "\\xFF\\xFE", "C"}));
    EXPECT_EQ(record.zip_root, "B");
    EXPECT_TRUE(record.recovered);
    EXPECT_TRUE(is_valid_utf8(format_history_line(record)));

    const HistoryRecord empty = recovered_record("Demo", 2, "Demo-v0002.zip", ZipDirectory{}, "");
    EXPECT_EQ(empty.files, 0u);
    EXPECT_EQ(empty.zip_root, "");
    EXPECT_TRUE(empty.zip_roots.empty());
}

}  // namespace
}  // namespace kistel
