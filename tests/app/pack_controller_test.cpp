// Before the toolkit: fl_draw.H brings in Xlib, whose None and Bool macros break gtest.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "app/widgets/spinner.h"
#include "base/project_names.h"
#include "engine/pack_project.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/repository_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

using test::TempDir;
using test::write_file;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string status_text_before(const std::vector<std::string>& seen) {
    return seen.empty() ? std::string() : seen.back();
}

#ifdef _WIN32
// CRC-32 as the ZIP format defines it (reflected polynomial 0xEDB88320), bit by bit: written
// apart from the archive writer's table so that both cannot share a mistake.
std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Under Wine the test cannot start a Linux program, so the tests' own reader checks the
// archive: every byte in its place of the layout, and every entry's CRC.
bool zip_is_sound(const std::filesystem::path& zip) {
    const test::ParsedArchive parsed = test::parse_archive(test::read_file(zip));
    if (!parsed.problem.empty() || parsed.centrals.empty()) return false;
    for (const test::LocalHeader& entry : parsed.locals) {
        const std::optional<std::string> content = test::entry_content(entry);
        if (!content || crc32_of(*content) != entry.crc) return false;
    }
    return true;
}
#else
// An independent reader checks the archive: Python's zipfile tests every entry's CRC.
// testzip() names the first bad entry; "python3 -m zipfile -t" only prints that name and
// still ends with status 0, so the script turns it into the exit status itself.
bool zip_is_sound(const std::filesystem::path& zip) {
    const std::string command =
        "python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is "
        "not None)' '" +
        path_to_utf8(zip) + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
#endif

class PackTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Fl::lock(); }

    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY unset)";
        test::set_environment(test::profile_variable, path_to_utf8(dir / "home"));
        gui = std::make_unique<KistelGui>();
        gui->build_window();
        gui->archive.refresh_project_list();
        gui->widgets.window->show();
        alerts = std::make_unique<test::AlertCatcher>(gui->widgets.window);

        write_file(dir / "MeinAddon/MeinAddon.toc",
                   "## Interface: 110002\n## Title: MeinAddon\nKern.lua\n");
        write_file(dir / "MeinAddon/Kern.lua", "print('hallo')\n");
        write_file(dir / "MeinAddon/.git/config", "[core]\n");
        write_file(dir / "Notizen/liesmich.txt", "kein Addon\n");
    }

    void TearDown() override {
        if (gui == nullptr) return;
        test::run_until([&] { return !gui->packing.busy(); });
        alerts.reset();
        Fl_Window* window = gui->widgets.window;
        gui.reset();
        window->hide();
        delete window;
    }

    void fill(const std::string& source, const std::string& project, const std::string& root) {
        gui->widgets.source_input->value(source.c_str());
        gui->widgets.project_input->value(project.c_str());
        gui->widgets.archive_root_input->value(root.c_str());
    }

    void fill_addon() {
        fill(path_to_utf8(dir / "MeinAddon"), "MeinAddon", path_to_utf8(dir / "Archiv"));
    }

    // Runs the event loop until show_result has taken the run's outcome.
    void finish_run() {
        ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    }

    std::string status() const { return gui->status.text(); }
    Fl_Color status_color() const { return gui->widgets.status_output->textcolor(); }

    void expect_idle() {
        EXPECT_FALSE(gui->packing.busy());
        EXPECT_FALSE(gui->packing.worker_started());
        EXPECT_FALSE(gui->widgets.spinner->running);
        EXPECT_STREQ(gui->widgets.pack_button->label(), "Jetzt verpacken");
        for (Fl_Widget* control : gui->widgets.form_controls()) EXPECT_TRUE(control->active());
    }

    test::SavedEnvironment saved_home{test::profile_variable};
    TempDir dir;
    std::unique_ptr<KistelGui> gui;
    std::unique_ptr<test::AlertCatcher> alerts;
};

struct Refusal {
    const char* source;
    const char* project;
    const char* status;
    const char* alert;
};

TEST_F(PackTest, MissingSourceOrProjectNameIsRefusedBeforeAnythingStarts) {
    const Refusal cases[] = {
        {"", "MeinAddon", "Fehler: Bitte einen Quellordner angeben.",
         "Bitte einen Quellordner angeben."},
        {"", "", "Fehler: Bitte einen Quellordner angeben.", "Bitte einen Quellordner angeben."},
        {"/irgendwo", "", "Fehler: Bitte einen Projektname angeben.",
         "Bitte einen Projektname angeben."},
        {"/irgendwo", "  \t ", "Fehler: Bitte einen Projektname angeben.",
         "Bitte einen Projektname angeben."},
        {"/irgendwo", " . . ", "Fehler: Bitte einen Projektname angeben.",
         "Bitte einen Projektname angeben."},
    };
    const std::string root = path_to_utf8(dir / "Archiv");
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(testing::Message()
                     << "source '" << refusal.source << "', project '" << refusal.project << "'");
        fill(refusal.source, refusal.project, root);
        const std::size_t alerts_before = alerts->alerts().size();
        gui->packing.pack();
        EXPECT_EQ(status(), refusal.status);
        EXPECT_EQ(status_color(), to_fl_color(palette::error_text));
        ASSERT_EQ(alerts->alerts().size(), alerts_before + 1);
        EXPECT_TRUE(contains(alerts->alerts().back(), refusal.alert));
        EXPECT_STREQ(gui->widgets.project_input->value(), refusal.project);  // the field is kept
        expect_idle();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Archiv"));
}

struct TypedName {
    const char* typed;
    const char* used;
};

// The field takes the name as typed; the project folder, the archive and the history entry
// carry the name that the naming rules make of it, and the result says so first.
TEST_F(PackTest, TypedNameIsPackedUnderItsSanitisedForm) {
    const TypedName names[] = {
        {"  MeinAddon \t", "MeinAddon"},
        {"Mein:Addon. .", "Mein_Addon"},
        {"Alt/Neu", "Alt_Neu"},
        {"***", "___"},
    };
    for (const TypedName& name : names) {
        SCOPED_TRACE(name.typed);
        fill(path_to_utf8(dir / "MeinAddon"), name.typed, path_to_utf8(dir / "Archiv"));
        gui->packing.pack();
        finish_run();
        const std::filesystem::path folder = dir / "Archiv" / name.used;
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string(name.used) + "-v0001.zip")))
            << status();
        const std::string history = test::read_file(folder / "history.jsonl");
        EXPECT_TRUE(contains(history, std::string("\"project\":\"") + name.used + "\","))
            << history;
        EXPECT_STREQ(gui->widgets.project_input->value(), name.typed);
        const std::string note = std::string("Projektname wird als '") + name.used +
                                 "' verwendet\n\nVersion v0001 wurde erstellt.";
        EXPECT_EQ(status().rfind(note, 0), 0u) << status();
    }
    // A name used as typed gets no note.
    fill_addon();
    gui->packing.pack();
    finish_run();
    EXPECT_EQ(status().rfind("Version v0002 wurde erstellt.", 0), 0u) << status();
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(PackTest, BusyWhileTheWorkerRuns) {
    std::atomic<int> runs{0};
    gui->packing.set_run([&runs](PackOptions options) {
        ++runs;
        return pack_project_guarded(std::move(options));
    });
    fill_addon();
    gui->packing.pack();

    EXPECT_TRUE(gui->packing.busy());
    EXPECT_TRUE(gui->widgets.spinner->running);
    EXPECT_TRUE(gui->widgets.spinner->timer_pending);
    EXPECT_STREQ(gui->widgets.pack_button->label(), "Arbeite …");
    for (Fl_Widget* control : gui->widgets.form_controls()) EXPECT_FALSE(control->active());
    EXPECT_TRUE(gui->widgets.status_output->active());
    EXPECT_TRUE(gui->widgets.details_output->active());
    EXPECT_EQ(status(), "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig.");
    EXPECT_EQ(status_color(), to_fl_color(palette::light_text));

    // A second press and a close request change nothing but the hint.
    gui->packing.pack();
    EXPECT_TRUE(gui->packing.busy());
    on_close_requested(gui->widgets.window, gui.get());
    EXPECT_TRUE(gui->widgets.window->shown());
    EXPECT_EQ(status(), "Bitte warten, bis das aktuelle Archiv fertig erstellt wurde.");
    EXPECT_EQ(status_color(), to_fl_color(palette::error_text));

    finish_run();
    expect_idle();
    EXPECT_TRUE(starts_with(status(), "Version v0001 wurde erstellt."));
    EXPECT_EQ(runs, 1) << "the second press started no run";
}

// The end of a run is told to the desktop only when the run counts as long and the window
// is not in front; the run's time is not measured here, the limit is set to nothing or to
// far more than any test run takes.
TEST_F(PackTest, ALongRunsEndIsAnnouncedWhenTheWindowIsNotInFront) {
    struct Case {
        const char* what;
        bool in_front;
        std::chrono::hours long_run;
        bool announced;
    };
    const Case cases[] = {
        {"behind another window", false, std::chrono::hours(0), true},
        {"in front", true, std::chrono::hours(0), false},
        {"a short run", false, std::chrono::hours(24), false},
    };
    int version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> told;
        gui->packing.set_announcement(
            [&told](const std::string& summary, const std::string& body) {
                told.emplace_back(summary, body);
            },
            [&c] { return c.in_front; }, c.long_run);
        fill_addon();
        gui->packing.pack();
        finish_run();
        ++version;
        ASSERT_EQ(told.size(), c.announced ? 1u : 0u);
        if (!c.announced) continue;
        EXPECT_EQ(told[0].first, "Kistel: Archiv erstellt");
        EXPECT_EQ(told[0].second, "Version v" + format_version(version) +
                                      " wurde erstellt.\nMeinAddon-v" + format_version(version) +
                                      ".zip");
    }

    // A failed run is told as one.
    std::vector<std::string> summaries;
    gui->packing.set_announcement(
        [&summaries](const std::string& summary, const std::string&) {
            summaries.push_back(summary);
        },
        [] { return false; }, std::chrono::hours(0));
    fill(path_to_utf8(dir / "fehlt"), "MeinAddon", path_to_utf8(dir / "Archiv"));
    gui->packing.pack();
    finish_run();
    EXPECT_EQ(summaries, std::vector<std::string>{"Kistel: Verpacken fehlgeschlagen"});
}

TEST_F(PackTest, CleanAddonRunShowsTheSummaryInGreenAndRefreshesTheList) {
    fill_addon();
    gui->packing.pack();
    finish_run();
    expect_idle();

    // Named as the run names it: the root as given, then the system's separators.
    const std::filesystem::path zip = dir / "Archiv" / "MeinAddon" / "MeinAddon-v0001.zip";
    EXPECT_EQ(status_color(), to_fl_color(palette::success_text)) << status();
    EXPECT_EQ(status(),
              "Version v0001 wurde erstellt.\n"
              "WoW/CurseForge: OK – Addon-Ordner und TOC-Struktur passen\n\nZIP: " +
                  path_to_utf8(zip) +
                  "\nArchivordner: " + path_to_utf8(dir / "Archiv" / "MeinAddon") +
                  "\nVersion: v0001\nZIP-Wurzelordner: MeinAddon\n"
                  "TOC-Dateien: MeinAddon.toc\nDateien: 2\n"
                  "Unkomprimierte Größe: 65 Bytes\n"
                  "Interface (MeinAddon.toc): 110002");
    EXPECT_EQ(gui->archive.last_zip_path(), path_to_utf8(zip));
    EXPECT_EQ(gui->archive.last_project_dir(), path_to_utf8(dir / "Archiv" / "MeinAddon"));
    EXPECT_TRUE(zip_is_sound(zip));
    ASSERT_EQ(gui->archive.projects().size(), 1u);
    EXPECT_EQ(gui->archive.projects()[0].latest_version, 1);
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(PackTest, RunWithWarningsIsYellowAndListsThem) {
    fill(path_to_utf8(dir / "Notizen"), "Notizen", path_to_utf8(dir / "Archiv"));
    gui->packing.pack();
    finish_run();

    EXPECT_EQ(status_color(), to_fl_color(palette::warning_text)) << status();
    EXPECT_TRUE(contains(status(), "\nWoW/CurseForge: keine WoW-TOC-Datei gefunden\n\nZIP: "));
    EXPECT_TRUE(contains(status(), " Bytes\n\nHinweise:\n- "));
    EXPECT_FALSE(contains(status(), "TOC-Dateien"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Archiv/Notizen/Notizen-v0001.zip"));
}

TEST_F(PackTest, EmptyArchiveRootFieldPacksIntoTheDefaultRoot) {
    fill(path_to_utf8(dir / "MeinAddon"), "MeinAddon", "");
    gui->packing.pack();
    finish_run();
    EXPECT_TRUE(std::filesystem::exists(dir / "home/Kistel-Archiv/MeinAddon/MeinAddon-v0001.zip"))
        << status();
    EXPECT_STREQ(gui->widgets.archive_root_input->value(), "");
}

TEST_F(PackTest, FormSettingsReachTheRun) {
    write_file(dir / "MeinAddon/Notiz.bak", "weg\n");
    write_file(dir / "MeinAddon/skizze.psd", "weg\n");
    fill_addon();
    gui->widgets.patterns_input->value("*.psd\n*.bak");
    gui->widgets.exclude_vcs_check->value(0);
    gui->packing.pack();
    finish_run();
    ASSERT_EQ(status_color(), to_fl_color(palette::success_text)) << status();
    // Kern.lua, MeinAddon.toc and .git/config; the patterns took the other two.
    EXPECT_TRUE(contains(status(), "\nDateien: 3\n")) << status();
}

TEST_F(PackTest, KeywordSwitchReachesTheRun) {
    write_file(dir / "MeinAddon/MeinAddon.toc",
               "## Interface: 110002\n## Version: @project-version@\nKern.lua\n");
    fill_addon();
    gui->packing.pack();
    finish_run();
    EXPECT_TRUE(contains(status(), "@project-version@; das Spiel zeigt ihn so an.")) << status();
    EXPECT_FALSE(contains(status(), "Im Archiv angepasst")) << status();

    gui->widgets.keywords_check->value(1);
    gui->packing.pack();
    finish_run();
    EXPECT_EQ(status_color(), to_fl_color(palette::success_text)) << status();
    EXPECT_TRUE(contains(status(),
                         "\nIm Archiv angepasst (Release-Build): "
                         "MeinAddon/MeinAddon.toc"))
        << status();
    EXPECT_TRUE(zip_is_sound(dir / "Archiv/MeinAddon/MeinAddon-v0002.zip"));
}

TEST_F(PackTest, PackageFileSwitchReachesTheRun) {
    write_file(dir / "MeinAddon/.pkgmeta", "package-as: Paket\nignore:\n  - Kern.lua\n");
    fill_addon();
    gui->packing.pack();
    finish_run();
    EXPECT_TRUE(contains(status(),
                         "\nPaketbeschreibung: .pkgmeta\n"
                         "ZIP-Wurzelordner: Paket (TOC-Dateien: MeinAddon.toc)\n"
                         "Dateien: 1\n"))
        << status();

    gui->widgets.package_file_check->value(0);
    gui->packing.pack();
    finish_run();
    EXPECT_TRUE(contains(status(),
                         "\nZIP-Wurzelordner: MeinAddon\nTOC-Dateien: MeinAddon.toc\n"
                         "Dateien: 2\n"))
        << status();
    EXPECT_FALSE(contains(status(), "Paketbeschreibung")) << status();
}

// Runs git with none of the user's settings; the test fails when git does.
void git(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"git"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    test::run(std::move(all));
}

struct ExternalsRun {
    const char* what;
    bool fetch;                     // "Externe Bibliotheken holen"
    bool allow_local;               // "Lokale Bibliotheken erlauben"
    std::vector<std::string> said;  // each in the status text; "URL" stands for the address
    bool local_packed;              // the file:// library's file is in the archive
};

// The package file names two libraries: one at an address nothing may fetch from, one in
// a git repository on this machine. Each run packs with the two switches as the case
// sets them, by the form alone.
TEST_F(PackTest, ExternalsSwitchesReachTheRun) {
    // The fetched library goes into the user's cache: here one of the test's own.
    const test::SavedEnvironment saved_cache{"XDG_CACHE_HOME"};
    test::set_environment("XDG_CACHE_HOME", path_to_utf8(dir / "cache"));
    const std::filesystem::path repository = dir / "Repos/LibLokal";
    // Without git only the run that fetches the repository is left out: the others start
    // no program.
    const bool have_git = !find_program("git").empty();
    write_file(repository / "LibLokal.lua", "-- lokal\n");
    if (have_git) {
        ASSERT_NO_FATAL_FAILURE(git({"init", "-q", "-b", "main", path_to_utf8(repository)}));
        ASSERT_NO_FATAL_FAILURE(git({"-C", path_to_utf8(repository), "add", "-A"}));
        ASSERT_NO_FATAL_FAILURE(
            git({"-C", path_to_utf8(repository), "commit", "-q", "-m", "eins"}));
    }
    const std::string url = "file://" + path_to_utf8(repository);
    write_file(dir / "MeinAddon/.pkgmeta",
               "externals:\n  Libs/Fehlt: ext::sh -c true\n  Libs/Lokal: " + url + "\n");

    const ExternalsRun runs[] = {
        {"as at start: the local library is refused, naming the switch",
         true,
         false,
         {"Externe Bibliothek Libs/Fehlt nicht geholt: Adresse abgelehnt",
          "Externe Bibliothek Libs/Lokal nicht geholt: die lokale Adresse URL wird nur mit "
          "„Lokale Bibliotheken erlauben“ (--allow-local-externals) geholt"},
         false},
        {"allowed: the local library is packed, the other address still refused",
         true,
         true,
         {"Externe Bibliothek Libs/Fehlt nicht geholt: Adresse abgelehnt",
          "Externe Bibliothek: Libs/Lokal – URL @ "},
         true},
        {"allowed again, but not fetching: both named as missing",
         false,
         true,
         {"Externe Bibliothek fehlt im Quellordner: Libs/Fehlt",
          "Externe Bibliothek fehlt im Quellordner: Libs/Lokal"},
         false},
        {"not fetching, not allowed",
         false,
         false,
         {"Externe Bibliothek fehlt im Quellordner: Libs/Fehlt",
          "Externe Bibliothek fehlt im Quellordner: Libs/Lokal"},
         false},
    };
    fill_addon();
    int version = 0;
    for (const ExternalsRun& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.local_packed && !have_git) continue;
        gui->widgets.externals_check->value(run.fetch ? 1 : 0);
        gui->widgets.local_externals_check->value(run.allow_local ? 1 : 0);
        gui->packing.pack();
        finish_run();
        ++version;
        const std::filesystem::path zip =
            dir / "Archiv/MeinAddon" / ("MeinAddon-v000" + std::to_string(version) + ".zip");
        ASSERT_TRUE(std::filesystem::exists(zip)) << status();
        for (std::string said : run.said) {
            if (const std::size_t at = said.find("URL"); at != std::string::npos) {
                said.replace(at, 3, url);
            }
            EXPECT_TRUE(contains(status(), said)) << said << "\n---\n" << status();
        }
        const std::vector<std::string> names = test::central_names(zip);
        EXPECT_EQ(std::count(names.begin(), names.end(), "MeinAddon/Libs/Lokal/LibLokal.lua"),
                  run.local_packed ? 1 : 0);
        if (run.local_packed) {
            EXPECT_EQ(test::entry_data(zip, "MeinAddon/Libs/Lokal/LibLokal.lua"), "-- lokal\n");
        }
        EXPECT_TRUE(zip_is_sound(zip));
        // The form keeps both switches as the user set them.
        EXPECT_EQ(gui->widgets.local_externals_check->value(), run.allow_local ? 1 : 0);
        EXPECT_EQ(gui->widgets.externals_check->value(), run.fetch ? 1 : 0);
    }
    // The history records whether externals were fetched, and nothing of the local switch.
    const std::string history = test::read_file(dir / "Archiv/MeinAddon/history.jsonl");
    std::vector<std::string> keys;
    const std::regex key("\"([a-z_]+)\":");
    for (auto it = std::sregex_iterator(history.begin(), history.end(), key);
         it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
    }
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "fetch_externals"), version) << history;
    for (const std::string& name : keys) EXPECT_FALSE(contains(name, "local")) << history;
}

// "ZIP komprimieren" reaches the run: off, every entry is stored; on, a file that deflate
// makes smaller is deflated and the TOC file of a few bytes stays stored. The history says
// which, and the archive is sound either way.
TEST_F(PackTest, CompressSwitchReachesTheRunAndTheHistory) {
    std::string lua;
    for (int i = 0; i < 400; ++i) lua += "local wert" + std::to_string(i) + " = " + "{}\n";
    write_file(dir / "MeinAddon/Kern.lua", lua);
    fill_addon();
    for (const int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        gui->widgets.compress_check->value(compress);
        gui->packing.pack();
        finish_run();
        EXPECT_EQ(gui->widgets.compress_check->value(), compress);
        const std::filesystem::path zip =
            dir / "Archiv/MeinAddon" / ("MeinAddon-v000" + std::to_string(compress + 1) + ".zip");
        ASSERT_TRUE(std::filesystem::exists(zip)) << status();
        EXPECT_TRUE(zip_is_sound(zip));
        const test::ParsedArchive parsed = test::parse_archive(test::read_file(zip));
        ASSERT_EQ(parsed.problem, "");
        std::map<std::string, std::uint16_t> methods;
        for (const test::LocalHeader& entry : parsed.locals) methods[entry.name] = entry.method;
        EXPECT_EQ(methods["MeinAddon/Kern.lua"], compress ? 8 : 0);
        EXPECT_EQ(methods["MeinAddon/MeinAddon.toc"], 0);
        EXPECT_EQ(test::entry_data(zip, "MeinAddon/Kern.lua"), lua);
    }
    const std::string history = test::read_file(dir / "Archiv/MeinAddon/history.jsonl");
    const std::size_t off = history.find("\"compress\":false");
    const std::size_t on = history.find("\"compress\":true");
    ASSERT_NE(off, std::string::npos) << history;
    ASSERT_NE(on, std::string::npos) << history;
    EXPECT_LT(off, on);
}

TEST_F(PackTest, FailedRunIsRedWithAnAlertAndKeepsThePreviousArchive) {
    fill_addon();
    gui->packing.pack();
    finish_run();
    const std::string previous_zip = gui->archive.last_zip_path();
    const std::string previous_dir = gui->archive.last_project_dir();

    // The archive cannot be written where a folder blocks its part name; the message then
    // names that path, whose percent sign must reach the alert as it is, never as a format.
    const std::string blocked_part =
        path_to_utf8(dir / "Archiv" / "100%s" / "100%s-v0001.zip.part");
    write_file(path_from_utf8(blocked_part) / "inhalt", "x");
    gui->widgets.project_input->value("100%s");
    gui->packing.pack();
    finish_run();
    expect_idle();

    EXPECT_EQ(status_color(), to_fl_color(palette::error_text));
    ASSERT_TRUE(starts_with(status(), "Fehler beim Verpacken:\n")) << status();
    const std::string message = status().substr(std::string("Fehler beim Verpacken:\n").size());
    EXPECT_TRUE(contains(message, blocked_part)) << message;
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_TRUE(contains(alerts->alerts()[0], "Verpacken fehlgeschlagen:\n" + message))
        << alerts->alerts()[0];
    EXPECT_EQ(gui->archive.last_zip_path(), previous_zip);
    EXPECT_EQ(gui->archive.last_project_dir(), previous_dir);
}

// The alert's text as the toolkit draws it, measured: an "@" read as the start of a symbol
// would put a symbol in place of the rest of the text and change the width.
int drawn_label_width(const std::string& text, bool symbols) {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int w = 0, h = 0;
    fl_measure(text.c_str(), w, h, symbols ? 1 : 0);
    return w;
}

TEST_F(PackTest, FailureAlertShowsAPathWithAtSignAsItIs) {
    const std::string root = path_to_utf8(dir / "@Arbeit");
    write_file(dir / "@Arbeit/MeinAddon/MeinAddon-v0001.zip.part/inhalt", "x");
    fill(path_to_utf8(dir / "MeinAddon"), "MeinAddon", root);
    gui->packing.pack();
    finish_run();

    ASSERT_TRUE(starts_with(status(), "Fehler beim Verpacken:\n")) << status();
    const std::string message = status().substr(std::string("Fehler beim Verpacken:\n").size());
    ASSERT_TRUE(contains(
        message, path_to_utf8(path_from_utf8(root) / "MeinAddon" / "MeinAddon-v0001.zip.part")))
        << message;
    ASSERT_EQ(alerts->alerts().size(), 1u);
    // The alert's widgets: the icon, the text, the button.
    std::string shown;
    std::stringstream labels(alerts->alerts()[0]);
    for (std::string label; std::getline(labels, label, '|');) {
        if (starts_with(label, "Verpacken fehlgeschlagen:\n")) shown = label;
    }
    ASSERT_FALSE(shown.empty()) << alerts->alerts()[0];
    const std::string literal = "Verpacken fehlgeschlagen:\n" + message;
    EXPECT_EQ(drawn_label_width(shown, true), drawn_label_width(literal, false)) << shown;
}

// A foreign archive name with a version beyond 32 bits is skipped, and the window says so.
TEST_F(PackTest, ForeignVersionNumberIsSkippedWithAWarning) {
    write_file(dir / "Archiv/MeinAddon/MeinAddon-v99999999999.zip", "");
    fill_addon();
    gui->packing.pack();
    finish_run();
    expect_idle();
    EXPECT_EQ(status_color(), to_fl_color(palette::warning_text));
    EXPECT_TRUE(starts_with(status(), "Version v0001 wurde erstellt.")) << status();
    EXPECT_TRUE(contains(status(), "MeinAddon-v99999999999.zip")) << status();
    EXPECT_TRUE(alerts->alerts().empty());
}

// While another run (a script, a second window) packs the same project, the window says
// that it waits, and packs once the other run is done.
TEST_F(PackTest, WaitingForAnotherRunOfTheProjectIsShown) {
    std::filesystem::create_directories(dir / "Archiv/MeinAddon");
    auto other_run = std::make_unique<FileLock>();
    std::error_code error;
    ASSERT_TRUE(other_run->acquire(dir / "Archiv/MeinAddon/.kistel.lock", {}, error));
    fill_addon();
    gui->packing.pack();
    const bool shown = test::run_until(
        [&] { return status() == "Warte auf einen anderen Lauf dieses Projekts …"; });
    EXPECT_TRUE(shown) << status();
    EXPECT_TRUE(gui->packing.busy());
    other_run.reset();
    finish_run();
    expect_idle();
    EXPECT_TRUE(starts_with(status(), "Version v0001 wurde erstellt.")) << status();
    EXPECT_TRUE(zip_is_sound(dir / "Archiv/MeinAddon/MeinAddon-v0001.zip"));
}

TEST_F(PackTest, NextRunStartsRightAfterTheResult) {
    fill_addon();
    for (const char* version : {"v0001", "v0002", "v0003"}) {
        gui->packing.pack();
        ASSERT_TRUE(gui->packing.busy());
        finish_run();
        EXPECT_TRUE(starts_with(status(), std::string("Version ") + version)) << status();
    }
    EXPECT_TRUE(zip_is_sound(dir / "Archiv/MeinAddon/MeinAddon-v0003.zip"));
}

// The real run, slowed down after each progress report, so that the window stays busy
// long enough to watch the progress and press "Abbrechen".
// Each file takes `per_file`; from the 60th on it takes ten times as long, so that on a
// loaded machine (or in a sanitizer build) the run is still going when the test stops it.
std::function<PackResult(PackOptions)> slowed_run(std::chrono::milliseconds per_file) {
    return [per_file](PackOptions options) {
        auto report = options.observer.progress;
        options.observer.progress = [report, per_file](const PackProgress& progress) {
            report(progress);
            std::this_thread::sleep_for(progress.files_done < 60 ? per_file : 10 * per_file);
        };
        return pack_project_guarded(std::move(options));
    };
}

TEST_F(PackTest, ProgressLineWhileBusyAndAbbrechenStopsTheRunWithoutTrace) {
    using namespace std::chrono_literals;
    // 100 files of 12,000 bytes: 1,2 million bytes, shown as 1,1 MB.
    for (int i = 0; i < 100; ++i) {
        write_file(dir / "Gross" / ("teil" + std::to_string(100 + i) + ".bin"),
                   std::string(12000, 'g'));
    }
    fill(path_to_utf8(dir / "Gross"), "Gross", path_to_utf8(dir / "Archiv"));
    gui->packing.set_run(slowed_run(25ms));
    Fl_Window& window = *gui->widgets.window;

    EXPECT_FALSE(gui->widgets.cancel_button->visible());
    gui->widgets.project_input->take_focus();
    test::press_key(window, FL_Enter);  // Return in the project field packs
    ASSERT_TRUE(gui->packing.busy());
    EXPECT_TRUE(gui->widgets.cancel_button->visible());
    EXPECT_TRUE(gui->widgets.cancel_button->active());
    EXPECT_EQ(Fl::focus(), gui->widgets.cancel_button);

    // The status area shows the working text with the progress line below it, from the
    // first second on the time left below that, and the line moves on while the run goes;
    // the bar below the status area shows the bytes' percentage.
    const Fl_Progress& bar = *gui->widgets.progress_bar;
    EXPECT_TRUE(bar.visible());
    EXPECT_EQ(bar.value(), 0.0f);
    EXPECT_STREQ(bar.label(), "0 %");
    const std::regex busy_text(
        "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig\\.\n\n"
        "([0-9]+) / 100 Dateien · [0-9]+,[0-9] / 1,1 MB(\nNoch etwa [0-9]+ s)?");
    std::vector<std::string> seen;
    std::vector<float> bar_values;
    bool time_left_seen = false;
    ASSERT_TRUE(test::run_until([&] {
        const std::string text = status();
        if (text != status_text_before(seen)) {
            seen.push_back(text);
            bar_values.push_back(bar.value());
            EXPECT_EQ(std::string(bar.label()),
                      std::to_string(static_cast<int>(bar.value())) + " %");
        }
        time_left_seen = time_left_seen || text.find("\nNoch etwa ") != std::string::npos;
        return seen.size() >= 4 && time_left_seen;
    }));
    EXPECT_EQ(seen[0], "Archiv wird erstellt …\nDie Oberfläche bleibt dabei reaktionsfähig.");
    int last_done = -1;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(seen[i], match, busy_text)) << seen[i];
        const int done = std::stoi(match[1]);
        EXPECT_GT(done, last_done) << seen[i];
        last_done = done;
        // All files are the same size: the bytes' percentage is the files'.
        EXPECT_EQ(bar_values[i], static_cast<float>(done)) << seen[i];
    }
    EXPECT_EQ(status_color(), to_fl_color(palette::light_text));
    EXPECT_LT(last_done, 100);

    // Escape is still refused, the refusal standing above the progress.
    test::press_key(window, FL_Escape);
    EXPECT_TRUE(window.shown());
    EXPECT_TRUE(starts_with(status(),
                            "Bitte warten, bis das aktuelle Archiv fertig erstellt "
                            "wurde.\n\n"))
        << status();
    EXPECT_EQ(status_color(), to_fl_color(palette::error_text));
    const std::string refused = status();
    ASSERT_TRUE(test::run_until([&] { return status() != refused; }));
    EXPECT_TRUE(starts_with(status(),
                            "Bitte warten, bis das aktuelle Archiv fertig erstellt "
                            "wurde.\n\n"))
        << "a later progress line keeps the refusal: " << status();

    test::click(window, *gui->widgets.cancel_button);
    EXPECT_FALSE(gui->widgets.cancel_button->active()) << "pressed once is enough";
    // Said at once, before the run has got to the request, and kept by every progress
    // line that still comes: no time left promised for a run that is ending.
    const std::regex cancelling_text("Wird abgebrochen …\n\n[0-9]+ / 100 Dateien · .* MB");
    EXPECT_TRUE(std::regex_match(status(), cancelling_text)) << status();
    EXPECT_EQ(status_color(), to_fl_color(palette::light_text));
    ASSERT_TRUE(test::run_until([&] {
        if (gui->packing.busy()) {
            EXPECT_TRUE(std::regex_match(status(), cancelling_text)) << status();
        }
        return !gui->packing.busy();
    }));
    finish_run();
    expect_idle();
    EXPECT_FALSE(gui->widgets.cancel_button->visible());
    EXPECT_FALSE(bar.visible());
    EXPECT_EQ(status(), "Verpacken abgebrochen.\n\nEs wurde kein Archiv gespeichert.");
    EXPECT_EQ(status_color(), to_fl_color(palette::light_text));
    EXPECT_TRUE(alerts->alerts().empty())
        << "the user asked for it: no alert, but: " << alerts->alerts().front();
    EXPECT_TRUE(gui->archive.last_zip_path().empty());
    EXPECT_TRUE(gui->archive.projects().empty());
    // Neither the archive, nor its part file, nor a history line: nothing but the lock
    // file that runs of one project take turns with.
    const std::filesystem::path project_dir = dir / "Archiv/Gross";
    for (const auto& item : std::filesystem::directory_iterator(project_dir)) {
        EXPECT_EQ(item.path().filename(), ".kistel.lock");
    }

    // The next run is not cancelled and writes version 1.
    gui->packing.set_run(
        [](PackOptions options) { return pack_project_guarded(std::move(options)); });
    gui->packing.pack();
    finish_run();
    EXPECT_TRUE(starts_with(status(), "Version v0001 wurde erstellt.")) << status();
    EXPECT_TRUE(zip_is_sound(project_dir / "Gross-v0001.zip"));
}

}  // namespace
}  // namespace kistel
