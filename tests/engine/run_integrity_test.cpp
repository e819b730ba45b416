// What reaches an archive is what the walk saw inside the source, and a run's lock, part
// file and history stay its own: each race is driven at a known point through the file
// operations or by holding the project's lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/pack_project.h"
#include "findings/messages.h"
#include "plan/entry_names.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "report/history.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::central_names;
using test::read_file;
using test::TempDir;
using test::write_file;

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class RunIntegrity : public ::testing::Test {
  protected:
    PackOptions options(const std::string& project) const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = project;
        o.archive_root = root;
        return o;
    }
    bool links_work() {
        std::error_code error;
        fs::create_symlink(tmp / "nirgends", tmp / "probe-link", error);
        return !error;
    }
    // Every archive below the root, read back: none may hold the secret's bytes.
    bool secret_in_any_archive(const std::string& secret) const {
        std::error_code error;
        for (const auto& item : fs::recursive_directory_iterator(root, error)) {
            if (item.path().extension() != ".zip") continue;
            if (read_file(item.path()).find(secret) != std::string::npos) return true;
        }
        return false;
    }

    TempDir tmp;
    fs::path source = tmp / "Quelle";
    fs::path root = tmp / "Archiv-Wurzel";
};

// A file put in the place of one the walk saw, just before it is opened: the run fails
// naming it, and nothing under a final name holds anything but the source.
TEST_F(RunIntegrity, FileSwappedAfterTheWalkFailsTheRunNamingIt) {
    if (!links_work()) GTEST_SKIP() << "no symbolic links here";
    const std::string secret = "GEHEIM-GEHEIM-GEHEIM";
    const fs::path outside = tmp / "geheim.txt";
    write_file(outside, secret);
    struct Case {
        const char* what;
        void (*swap)(const fs::path& file, const fs::path& outside);
        const char* message;
    };
    const Case cases[] = {
        {"a link to a file outside",
         [](const fs::path& file, const fs::path& outside) {
             fs::remove(file);
             fs::create_symlink(outside, file);
         },
         "Datei wurde während des Laufs ersetzt oder ist eine Verknüpfung: "},
        {"another file of the same size",
         [](const fs::path& file, const fs::path& outside) {
             // Moved away, not removed: the new file cannot get the old one's inode.
             fs::rename(file, fs::path(file) += ".alt");
             fs::copy_file(outside, file);
         },
         "Datei wurde während des Laufs ersetzt oder ist eine Verknüpfung: "},
        {"the same file, rewritten at another size",
         [](const fs::path& file, const fs::path&) { write_file(file, "kürzer"); },
         "Datei hat sich seit dem Durchsuchen des Quellordners geändert: "},
        // The listing said a regular file; what is opened is a folder.
        {"a folder",
         [](const fs::path& file, const fs::path&) {
             fs::rename(file, fs::path(file) += ".alt");
             fs::create_directory(file);
         },
         "Datei wurde während des Laufs ersetzt oder ist eine Verknüpfung: "},
    };
    // With a progress by bytes the walk looks at each file, and without one in a folder
    // changed just now; in a folder left alone for a while each file is known from its
    // folder's listing, and the open is what checks it.
    enum class Walk { listing, fresh_folder, progress };
    for (const Walk walk : {Walk::listing, Walk::fresh_folder, Walk::progress})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", walk " + std::to_string(static_cast<int>(walk)));
            fs::remove_all(source);
            fs::remove_all(root);
            write_file(source / "a.lua", "-- a");
            const fs::path victim = source / "b.lua";
            write_file(victim, std::string(secret.size(), 'b'));
            if (walk == Walk::listing) {
                fs::last_write_time(source,
                                    fs::file_time_type::clock::now() - std::chrono::hours(1));
                // The files' own times move on past the clock's lag, as for files written
                // any time before a run rather than in the moment before it.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            PackOptions run = options("Demo");
            if (walk == Walk::progress) run.observer.progress = [](const PackProgress&) {};
            FileOps files = system_file_ops();
            files.open_read = [&](const fs::path& path, std::uint64_t& size,
                                  std::error_code& error) {
                if (path == victim && fs::is_regular_file(fs::symlink_status(victim)) &&
                    read_file(victim) != secret && read_file(victim) != "kürzer") {
                    c.swap(victim, outside);
                }
                return system_file_ops().open_read(path, size, error);
            };
            const PackResult result = pack_project(run, files);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message, c.message + path_to_utf8(victim));
            EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
            EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part"));
            EXPECT_FALSE(secret_in_any_archive(secret));
            EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));
        }
}

// Bytes rewritten at the same size while the file is copied show in its times: a warning
// for an ordinary file, a failed run for an XML file the TOC loads, whose bytes the load
// checks judge.
TEST_F(RunIntegrity, FileRewrittenAtTheSameSizeWhileReadIsCaught) {
    struct Case {
        const char* file;
        bool fails;
    };
    for (const Case c : {Case{"daten.lua", false}, Case{"ui.xml", true}}) {
        SCOPED_TRACE(c.file);
        fs::remove_all(tmp / "Demo");
        fs::remove_all(root);
        source = tmp / "Demo";
        write_file(source / "Demo.toc", "## Interface: 110000\ndaten.lua\nui.xml\n");
        write_file(source / "ui.xml", "<Ui><Script file=\"daten.lua\"/></Ui>\n");
        write_file(source / "daten.lua", "-- alt alt alt");
        const fs::path victim = source / c.file;
        FileOps files = system_file_ops();
        // Each reader of the file finds it rewritten under its hands at its first read.
        std::vector<FileHandle> opened;
        bool rewritten = false;
        std::mutex mutex;
        files.open_read = [&](const fs::path& path, std::uint64_t& size, std::error_code& error) {
            const FileHandle handle = system_file_ops().open_read(path, size, error);
            std::lock_guard<std::mutex> lock(mutex);
            if (path == victim) opened.push_back(handle);
            return handle;
        };
        files.read = [&](FileHandle file, void* data, std::size_t size, std::size_t& got,
                         std::error_code& error) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto first_read = std::find(opened.begin(), opened.end(), file);
            if (first_read != opened.end()) {
                opened.erase(first_read);
                rewritten = true;
                const std::string bytes = read_file(victim);
                // The file's times move on by at least one tick of its clock.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                write_file(victim, std::string(bytes.size(), 'X'));
            }
            return system_file_ops().read(file, data, size, got, error);
        };
        const PackResult result = pack_project(options("Demo"), files);
        EXPECT_TRUE(rewritten);
        if (c.fails) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message, "Datei hat sich beim Lesen geändert und wird geladen: " +
                                          path_to_utf8(victim));
            EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
        } else {
            ASSERT_TRUE(result.ok) << result.message;
            EXPECT_TRUE(contains(result.warnings,
                                 "Datei hat sich beim Lesen geändert: " + path_to_utf8(victim)));
        }
    }
}

// Another file put under the part file's name after the archive was written is neither
// moved into place nor removed.
TEST_F(RunIntegrity, PartFileReplacedBeforeTheMoveIsLeftAlone) {
    write_file(source / "a.txt", "echt");
    const fs::path part = root / "Demo" / "Demo-v0001.zip.part";
    FileOps files = system_file_ops();
    FileHandle written = no_file;
    files.create_new = [&](const fs::path& path, std::error_code& error) {
        written = system_file_ops().create_new(path, error);
        return written;
    };
    // Once the run has closed its part file, before the move.
    files.close = [&](FileHandle file, std::error_code& error) {
        const bool closed = system_file_ops().close(file, error);
        if (file == written) {
            written = no_file;
            // Moved aside rather than removed, so the new file cannot get its inode.
            fs::rename(part, fs::path(part) += ".weg");
            write_file(part, "fremd");
        }
        return closed;
    };
    const PackResult result = pack_project(options("Demo"), files);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Die Teildatei wurde während des Laufs ersetzt: " + path_to_utf8(part));
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
    EXPECT_EQ(read_file(part), "fremd");
    EXPECT_FALSE(fs::exists(root / "Demo" / "history.jsonl"));
}

// Somebody removes the lock file of a run under way as stale and locks a new one. The run
// that waited for the first lock must not take the removed file's lock for the project's:
// it waits for whoever holds the lock under the name now.
TEST_F(RunIntegrity, RemovedLockFileIsNoLock) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows a removed file's name stays taken until its last handle closes";
#endif
    write_file(source / "a.txt", "x");
    const fs::path lock_file = root / "Demo" / ".kistel.lock";
    fs::create_directories(root / "Demo");
    auto first = std::make_unique<FileLock>();
    std::error_code error;
    ASSERT_TRUE(first->acquire(lock_file, {}, error)) << error.message();

    std::promise<void> told;
    std::atomic<int> asked{0};
    std::atomic<bool> second_released{false};
    std::atomic<bool> finished_while_held{false};
    PackOptions o = options("Demo");
    o.observer.waiting = [&told](const std::string&) { told.set_value(); };
    o.observer.cancelled = [&asked] {
        ++asked;
        return false;
    };
    PackResult result;
    std::thread run([&] {
        result = pack_project(o);
        if (!second_released) finished_while_held = true;
    });
    ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    fs::remove(lock_file);
    auto second = std::make_unique<FileLock>();
    ASSERT_TRUE(second->acquire(lock_file, {}, error)) << error.message();
    first.reset();
    // The run asks whether to give up before each pause of its wait: a few more questions
    // mean it is waiting again (or, wrongly, went on and is writing).
    const int before = asked;
    while (asked < before + 4 && !finished_while_held) std::this_thread::yield();
    EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip.part")) << "wrote without the lock";
    second_released = true;
    second.reset();
    run.join();

    EXPECT_FALSE(finished_while_held) << "the run went on under the removed file's lock";
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.version, 1);
}

// A project folder that is a link, or a history file with a second name, would carry
// archives or history lines outside the archive root.
TEST_F(RunIntegrity, LinksOutOfTheArchiveRootAreRefused) {
    if (!links_work()) GTEST_SKIP() << "no symbolic links here";
    write_file(source / "a.txt", "x");
    const fs::path elsewhere = tmp / "anderswo";
    fs::create_directories(elsewhere);
    fs::create_directories(root);
    fs::create_directory_symlink(elsewhere, root / "Demo");
    PackResult result = pack_project(options("Demo"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Der Projektordner ist eine Verknüpfung oder kein Ordner: " +
                                  path_to_utf8(root / "Demo"));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    const fs::path outside_history = tmp / "fremder-verlauf.jsonl";
    write_file(outside_history, "");
    fs::create_directories(root / "Zwei");
    fs::create_hard_link(outside_history, root / "Zwei" / "history.jsonl");
    result = pack_project(options("Zwei"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(read_file(outside_history), "");
    EXPECT_TRUE(contains(result.warnings,
                         "Der Verlauf wurde nicht fortgeschrieben, weil die Datei weitere Namen "
                         "hat (harte Verknüpfung): " +
                             path_to_utf8(root / "Zwei" / "history.jsonl")));
}

// The window fills the next run's form from the history: a relative source there would
// name a different folder for every working directory.
TEST_F(RunIntegrity, RelativeSourceIsLoggedAbsoluteAndNormalised) {
    write_file(source / "a.txt", "x");
    const fs::path working = fs::current_path();
    fs::current_path(source.parent_path());
    PackOptions o = options("Demo");
    o.source_dir = fs::path(".") / "Quelle" / ".." / "Quelle" / "";
    const PackResult result = pack_project(o);
    fs::current_path(working);
    ASSERT_TRUE(result.ok) << result.message;
    std::ifstream in(root / "Demo" / "history.jsonl");
    std::string line;
    std::getline(in, line);
    std::string expected = "\"source\":\"";
    for (char c : path_to_utf8(fs::absolute(source).lexically_normal())) {
        if (c == '\\') expected += '\\';  // as JSON writes it
        expected += c;
    }
    EXPECT_NE(line.find(expected + "\""), std::string::npos) << line << "\n" << expected;
    EXPECT_EQ(logged_source(fs::path("/a/./b/../c/")), fs::absolute("/a/c").lexically_normal());
    EXPECT_EQ(logged_source(fs::path("/")), fs::absolute("/").lexically_normal());
}

// The last version number there is, taken by an archive already: said plainly, each run.
TEST_F(RunIntegrity, ExhaustedVersionNumbersAreAClearMessage) {
    write_file(source / "a.txt", "x");
    write_file(root / "Demo" / "history.jsonl", "{\"version\":2147483646}\n");
    write_file(root / "Demo" / "Demo-v2147483647.zip", "the last archive");
    for (int run = 0; run < 2; ++run) {
        const PackResult result = pack_project(options("Demo"));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message,
                  "Die Versionsnummern dieses Projekts sind aufgebraucht; die nächste ist schon "
                  "vergeben: " +
                      path_to_utf8(root / "Demo" / "Demo-v2147483647.zip"));
    }
    EXPECT_EQ(read_file(root / "Demo" / "Demo-v2147483647.zip"), "the last archive");
}

// A part file the file system refuses (a name too long for it, no inodes left) says why,
// and a project folder made for it goes again with its lock file.
TEST_F(RunIntegrity, PartFileRefusedLeavesNoNewProjectFolder) {
    write_file(source / "a.txt", "x");
    FileOps files = system_file_ops();
    files.create_new = [](const fs::path&, std::error_code& error) {
        error = std::make_error_code(std::errc::filename_too_long);
        return no_file;
    };
    const PackResult result = pack_project(options("Demo"), files);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "ZIP-Datei kann nicht erstellt werden: " +
                                  path_to_utf8(root / "Demo" / "Demo-v0001.zip.part") + " (" +
                                  error_text(std::make_error_code(std::errc::filename_too_long)) +
                                  ")");
    EXPECT_FALSE(fs::exists(root / "Demo"));
    EXPECT_TRUE(fs::exists(root));
}

TEST(MessageQuotes, LongNamesAreCutShortAtACharacter) {
    EXPECT_EQ(shortened_for_message("kurz"), "kurz");
    const std::string long_name = std::string(299, 'a') + "ää" + std::string(50'000'000, 'b');
    const std::string shown = shortened_for_message(long_name);
    EXPECT_EQ(shown, std::string(299, 'a') + "…");
    EXPECT_TRUE(is_valid_utf8(shown));
    EXPECT_EQ(zip_failure_text({ZipFailureKind::name_too_long, {}, long_name}).size(),
              std::string("Ein Dateiname ist zu lang für das ZIP-Format: ").size() + shown.size());
}

}  // namespace
}  // namespace kistel

namespace kistel {
namespace {

FileList list_of(const std::vector<std::string>& names) {
    FileList entries(path_from_utf8("/src"));
    for (const std::string& name : names) entries.add(name, false);
    return entries;
}

// Names Windows refuses to create: each named once, with its reason.
TEST(WindowsNames, NamesWindowsCannotCreateAreEachNamed) {
    struct Case {
        const char* name;
        const char* reason;  // empty: no warning
    };
    const Case cases[] = {
        {"aux.lua", "ist unter Windows ein reservierter Gerätename"},
        {"CON", "ist unter Windows ein reservierter Gerätename"},
        {"NUL.txt", "ist unter Windows ein reservierter Gerätename"},
        {"Libs/com1.tar.gz", "ist unter Windows ein reservierter Gerätename"},
        {"lpt9", "ist unter Windows ein reservierter Gerätename"},
        {"a:b.lua", "enthält das unter Windows verbotene Zeichen :"},
        {"wer?.txt", "enthält das unter Windows verbotene Zeichen ?"},
        {"x|y", "enthält das unter Windows verbotene Zeichen |"},
        {"\"zitat\"", "enthält das unter Windows verbotene Zeichen \""},
        {"tab\there", "enthält ein Steuerzeichen"},
        {"ende.", "endet auf einen Punkt oder ein Leerzeichen, die Windows entfernt"},
        {"ende ", "endet auf einen Punkt oder ein Leerzeichen, die Windows entfernt"},
        // fine: a device name only as a part of a longer stem, or not at the start
        {"console.lua", ""},
        {"com10.txt", ""},
        {"lpt0", ""},
        {"my.aux", ""},
        {".pkgmeta", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> warnings = windows_name_warnings(list_of({c.name}));
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Der Name " + printable_utf8(c.name) + " " + c.reason +
                                   "; unter Windows lässt er sich nicht entpacken.");
    }
}

// Pairs that only Unicode letter case or normalisation joins; ASCII pairs are the case
// check's.
TEST(WindowsNames, UnicodeCaseAndNormalisationPairsAreNamed) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    const std::string nfc_o = "\xC3\xB6";   // ö
    const std::string nfd_o = "o\xCC\x88";  // o + combining diaeresis
    const std::string nfd_O = "O\xCC\x88";  // O + combining diaeresis
    const Case cases[] = {
        {{"Ärger.lua", "ärger.lua"}, {{"Ärger.lua", "ärger.lua"}}},
        {{"Straße", "STRAẞE"}, {{"Straße", "STRAẞE"}}},
        {{"Ωmega", "ωmega"}, {{"Ωmega", "ωmega"}}},
        {{"Привет", "привет"}, {{"Привет", "привет"}}},
        {{"K" + nfc_o, "k" + nfd_o}, {{"K" + nfc_o, "k" + nfd_o}}},
        {{"b" + nfc_o + "se", "b" + nfd_o + "se"}, {{"b" + nfc_o + "se", "b" + nfd_o + "se"}}},
        {{"\xE2\x84\xAA"
          "elvin",
          "kelvin"},
         {{"\xE2\x84\xAA"
           "elvin",
           "kelvin"}}},
        {{"Ärger/a.lua", "ärger/b.lua"}, {}},
        {{"ä.lua", "a.lua", "ae.lua"}, {}},
        {{"Readme.md", "README.md"}, {}},  // ASCII only: the case check names it
        // the decomposed pair differs in ASCII case alone, which the case check names
        {{nfd_O, nfc_o, nfd_o}, {{nfd_O, nfc_o}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        std::vector<std::string> expected;
        for (const auto& [first, second] : c.pairs) {
            expected.push_back(
                "Zwei Einträge unterscheiden sich nur in Groß- und Kleinschreibung oder in der "
                "Unicode-Schreibweise ihrer Zeichen; beim Entpacken ersetzt einer den anderen: " +
                first + " und " + second);
        }
        EXPECT_EQ(windows_name_warnings(list_of(c.names)), expected);
    }
}

TEST(WindowsNames, FoldedKeysJoinWhatWindowsAndExtractorsJoin) {
    EXPECT_EQ(folded_name_key("äÄ"), folded_name_key("A\xCC\x88"
                                                     "a\xCC\x88"));
    EXPECT_EQ(folded_name_key("ÿ"), folded_name_key("Ÿ"));
    EXPECT_EQ(folded_name_key("ǅ"), folded_name_key("Ǆ"));
    EXPECT_NE(folded_name_key("ß"), folded_name_key("ss"));  // Windows keeps them apart
    EXPECT_NE(folded_name_key("a"), folded_name_key("ä"));
    EXPECT_EQ(folded_name_key("\xFF"), "\xFF");  // a stray byte stays as it is
}

// An addon with such names is not ready: unpacked on Windows it would lack files.
TEST_F(RunIntegrity, WindowsNamesMakeTheVerdictNotReady) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot create the file this test needs";
#endif
    source = tmp / "Demo";
    write_file(source / "Demo.toc", "## Interface: 110000\nDemo.lua\n");
    write_file(source / "Demo.lua", "-- x");
    write_file(source / "aux.lua", "-- y");
    PackResult result = pack_project(options("Demo"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.curseforge_ready);
    EXPECT_TRUE(contains(result.warnings,
                         "Der Name aux.lua ist unter Windows ein reservierter Gerätename; unter "
                         "Windows lässt er sich nicht entpacken."));
    fs::remove(source / "aux.lua");
    result = pack_project(options("Demo"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.curseforge_ready) << (result.warnings.empty() ? "" : result.warnings[0]);
}

}  // namespace
}  // namespace kistel
