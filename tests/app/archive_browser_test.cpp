// The right half of the real window: the project list, the details panel, the folder
// choosers and the three open buttons. A stand-in xdg-open first on PATH records what
// would have been opened, so nothing really opens.

// Before the toolkit: fl_draw.H brings in Xlib, whose None and Bool macros break gtest.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kistel_gui.h"
#include "app/palette.h"
#include "app/widgets/animated_button.h"
#include "browser/project_versions.h"
#include "platform/error_text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const char* const placeholder = "Keine Projektarchive gefunden";
const char* const no_zip_text = "Es ist noch keine ZIP-Datei ausgewählt oder vorhanden.";
const char* const folder_failure = "Archivordner konnte nicht geöffnet werden:\n";

std::string text_of(const Fl_Input_* input) {
    return input->value() ? input->value() : "";
}

std::string text_of(Fl_Text_Display* display) {
    char* copy = display->buffer()->text();
    std::string text = copy;
    std::free(copy);
    return text;
}

std::vector<std::string> browser_lines(const Fl_Hold_Browser& browser) {
    std::vector<std::string> lines;
    for (int i = 1; i <= browser.size(); ++i) lines.push_back(browser.text(i));
    return lines;
}

// What a run that wrote `zip` into `folder` leaves for the open buttons; empty paths leave
// nothing.
void remember_run(KistelGui& gui, const fs::path& folder, const fs::path& zip = {}) {
    PackResult result;
    result.ok = true;
    result.project_dir = folder;
    result.zip_path = zip;
    gui.archive.take_new_archive(result);
}

void select_line(KistelGui& gui, int line) {
    if (line == 0) {
        gui.widgets.project_browser->deselect();
    } else {
        gui.widgets.project_browser->select(line);
    }
    ASSERT_EQ(gui.widgets.project_browser->value(), line);
    gui.widgets.project_browser->do_callback();  // what a click does, FL_WHEN_CHANGED
}

// Pixels of the browser's first text line that are clearly red, as drawn on the display.
int red_pixels_in_first_line(KistelGui& gui) {
    Fl_Hold_Browser& browser = *gui.widgets.project_browser;
    test::run_until([&] { return gui.widgets.window->visible() != 0; });
    const int w = browser.w() - 8;
    const int h = browser.textsize() + 6;
    int red = -1;
    // A window shown is not yet drawn on a slow machine: read again until the line's text
    // is there, in whatever colour, or the limit passes.
    test::run_until(
        [&] {
            browser.redraw();
            Fl::check();
            Fl::flush();
            gui.widgets.window->make_current();
            std::unique_ptr<uchar[]> pixels(
                fl_read_image(nullptr, browser.x() + 4, browser.y() + 2, w, h));
            if (!pixels) return false;
            red = 0;
            int text = 0;
            for (int i = 0; i < w * h; ++i) {
                const uchar* p = &pixels[static_cast<std::size_t>(i) * 3];
                if (p[0] > 160 && p[1] < 90 && p[2] < 90) ++red;
                if (p[0] > 120 || p[1] > 120 || p[2] > 120) ++text;
            }
            return text > 0;
        },
        20);
    return red;
}

std::string history_record(int version, const std::string& date, const std::string& source) {
    return "{\"version\":" + std::to_string(version) + ",\"date\":\"" + date +
           "\",\"project\":\"p\",\"zip\":\"p.zip\",\"source\":\"" + source +
           "\",\"files\":1,\"bytes\":1,\"zip_root\":\"p\",\"wow_addon\":false,"
           "\"curseforge_ready\":false,\"warnings\":0}\n";
}

// Where an absolute source folder that a history line records starts on this system: only
// an absolute one is put into the form.
#ifdef _WIN32
const std::string recorded_top = "C:/";
#else
const std::string recorded_top = "/";
#endif

// What the open buttons and the folder choosers are checked against where the test can
// stand in for the desktop. On Windows the buttons go to ShellExecuteW, which would open
// Explorer windows, and the choosers to the system's folder dialog, which is no toolkit
// window: both are driven in the window program's end-to-end test instead.
#ifdef _WIN32
constexpr bool desktop_stand_ins = false;
#else
constexpr bool desktop_stand_ins = true;
#endif
constexpr const char* no_stand_in_opener =
    "the stand-in opener is a POSIX shell script (on Windows see the end-to-end test)";
constexpr const char* no_stand_in_chooser =
    "the system's folder dialog is no toolkit window (on Windows see the end-to-end test)";

// The window as the program builds it, with HOME (the profile folder) and PATH pointing
// into temporary folders. The stand-in opener appends each path it gets as one line to
// "opened".
class ArchiveBrowserTest : public ::testing::Test {
  protected:
    // As main does: the packing worker wakes the loop with Fl::awake.
    static void SetUpTestSuite() {
        Fl::lock();
        // The choosers are answered through the toolkit's own dialog, which the desktop's
        // (GTK's, where it is installed) would replace.
        Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    }

    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "no display";
        const std::string search_path = test::get_environment("PATH").value_or("/usr/bin:/bin");
        test::set_environment(test::profile_variable, path_to_utf8(home.path()));
        const fs::path bin = tools / "bin";
        write_file(bin / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // Folders go to xdg-open whatever this machine names as their handler.
        write_file(bin / "xdg-mime", "#!/bin/sh\n");
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
        opened_log_ = bin / "opened";
        test::set_environment("PATH", path_to_utf8(bin) + ":" + search_path);

        root = home / "Kistel-Archiv";
        gui = std::make_unique<KistelGui>();
        gui->build_window();
        gui->widgets.window->show();
    }

    // The window owns its widgets; the program never deletes it, but each test has one
    // of its own, which goes with the test.
    void TearDown() override {
        if (!gui) return;
        Fl_Window* window = gui->widgets.window;
        window->hide();
        Fl::check();
        gui.reset();
        delete window;
    }

    fs::path make_project(const std::string& name, const std::vector<std::string>& zips,
                          const std::string& history = "") {
        const fs::path folder = root / path_from_utf8(name);
        fs::create_directories(folder);
        for (const auto& zip : zips) write_file(folder / path_from_utf8(zip), "PK");
        if (!history.empty()) write_file(folder / "history.jsonl", history);
        return folder;
    }

    // True while a stand-in opener started earlier is still running. open_in_shell returns
    // once the opener's program has started, so every earlier request shows up here until
    // it has written its line; openers started one after the other may finish in any order.
    bool stand_in_still_running() const {
        const std::string stand_in = path_to_utf8(tools / "bin" / "xdg-open");
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end;
             it.increment(error)) {
            const std::string cmdline = test::read_file(it->path() / "cmdline");
            if (cmdline.find(stand_in) != std::string::npos) return true;
        }
        return false;
    }

    // The paths the opener got, once the fence path has arrived too and no opener is still
    // on its way; the fence is left out.
    std::vector<std::string> opened() {
        const fs::path fence = tools / "fence";
        fs::create_directories(fence);
        EXPECT_TRUE(open_in_shell(path_to_utf8(fence)));
        std::vector<std::string> lines;
        // Without the fence an empty list would only mean that the opener never ran.
        const bool fenced = test::run_until([&] {
            // Looked at before the log is read: an opener that has ended has written its line.
            const bool settled = !stand_in_still_running();
            lines.clear();
            const std::string log = test::read_file(opened_log_);
            std::size_t start = 0;
            for (std::size_t end; (end = log.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                lines.push_back(log.substr(start, end - start));
            }
            return settled &&
                   std::find(lines.begin(), lines.end(), path_to_utf8(fence)) != lines.end();
        });
        EXPECT_TRUE(fenced) << "the stand-in opener never got the fence path";
        fs::remove(opened_log_);
        lines.erase(std::remove(lines.begin(), lines.end(), path_to_utf8(fence)), lines.end());
        return lines;
    }

    bool status_is_error(const std::string& text) const {
        return gui->status.text() == text &&
               gui->widgets.status_output->textcolor() == to_fl_color(palette::error_text);
    }

    // Put back after every test, also one that was skipped or failed half-way.
    test::SavedEnvironment saved_home{test::profile_variable};
    test::SavedEnvironment saved_path{"PATH"};
    TempDir home;
    TempDir tools;
    fs::path root;
    std::unique_ptr<KistelGui> gui;

  private:
    fs::path opened_log_;
};

// --- the list ---------------------------------------------------------------------------------

TEST_F(ArchiveBrowserTest, StartUpListsTheProjectsBelowTheDefaultRoot) {
    make_project("MyAddon", {"MyAddon-v0002.zip", "MyAddon-v0010.zip", "notes.zip"});
    make_project("beta", {"beta-v0001.zip"});
    make_project("Empty", {});
    EXPECT_EQ(text_of(gui->widgets.archive_root_input), path_to_utf8(root));

    gui->archive.refresh_project_list();  // as main does before showing the window
    const std::vector<std::string> expected = {"beta  v0001  (1 ZIP)", "Empty  v0000  (0 ZIPs)",
                                               "MyAddon  v0010  (3 ZIPs)"};
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser), expected);
    EXPECT_TRUE(gui->widgets.project_browser->active());
    EXPECT_EQ(gui->widgets.project_browser->value(), 0);
    ASSERT_EQ(gui->archive.projects().size(), 3u);
    EXPECT_EQ(gui->archive.projects()[2].latest_zip, "MyAddon-v0010.zip");

    // An empty field means the default root as well, after a root without projects.
    gui->widgets.archive_root_input->value(path_to_utf8(home / "missing").c_str());
    gui->archive.refresh_project_list();
    ASSERT_TRUE(gui->archive.projects().empty());
    gui->widgets.archive_root_input->value("");
    gui->archive.refresh_project_list();
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser), expected);
}

TEST_F(ArchiveBrowserTest, NoProjectsShowsAnInactivePlaceholder) {
    make_project("Real", {});
    const fs::path file = home / "a-file";
    write_file(file, "x");
    fs::create_directories(home / "empty-root");
    for (const fs::path& target : {home / "missing", file, home / "empty-root"}) {
        SCOPED_TRACE(path_to_utf8(target));
        gui->widgets.archive_root_input->value(path_to_utf8(root).c_str());
        gui->archive.refresh_project_list();
        ASSERT_TRUE(gui->widgets.project_browser->active());

        gui->widgets.archive_root_input->value(path_to_utf8(target).c_str());
        gui->archive.refresh_project_list();
        EXPECT_EQ(browser_lines(*gui->widgets.project_browser),
                  std::vector<std::string>{placeholder});
        EXPECT_FALSE(gui->widgets.project_browser->active());
        EXPECT_TRUE(gui->archive.projects().empty());
    }
    // Selecting the placeholder line belongs to no project: nothing happens.
    gui->widgets.project_input->value("typed");
    select_line(*gui, 1);
    EXPECT_EQ(text_of(gui->widgets.project_input), "typed");
    EXPECT_EQ(text_of(gui->widgets.details_output), "");
}

// The root is read on a thread of its own while the window goes on with its events: the
// scan here finishes only once a timer of the window's thread has run (or gives up after
// ten seconds, which a scan on the window's own thread would always come to).
namespace slow_scan {
std::atomic<bool> timer_ran{false};
std::atomic<bool> other_thread{false};
std::thread::id window_thread;
std::vector<ProjectArchiveInfo> scan(const fs::path& root) {
    other_thread = std::this_thread::get_id() != window_thread;
    for (int i = 0; i < 1000 && !timer_ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return scan_archive_root(root);
}
}  // namespace slow_scan

TEST_F(ArchiveBrowserTest, TheRootIsReadWhileTheWindowGoesOn) {
    make_project("Real", {"Real-v0001.zip"});
    slow_scan::window_thread = std::this_thread::get_id();
    slow_scan::timer_ran = false;
    gui->archive.set_root_scan(slow_scan::scan);
    Fl::add_timeout(0.05, [](void*) { slow_scan::timer_ran = true; });
    gui->archive.refresh_project_list();
    EXPECT_TRUE(slow_scan::other_thread);
    EXPECT_TRUE(slow_scan::timer_ran) << "the window's events waited for the scan";
    ASSERT_EQ(gui->archive.projects().size(), 1u);
    EXPECT_EQ(gui->archive.projects()[0].name, "Real");
    gui->archive.set_root_scan(scan_archive_root);
}

TEST_F(ArchiveBrowserTest, NamesAreShownAsTheyAre) {
    make_project("@C1red", {});
    gui->archive.refresh_project_list();
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser),
              std::vector<std::string>{"@C1red  v0000  (0 ZIPs)"});

    // "@C1" as a format code would paint the line in FLTK's red; look at the pixels.
    // With the code switched back on for a moment, the same look must find red.
    const int shown_red = red_pixels_in_first_line(*gui);
    gui->widgets.project_browser->format_char('@');
    const int formatted_red = red_pixels_in_first_line(*gui);
    EXPECT_EQ(shown_red, 0);
    EXPECT_GT(formatted_red, 0) << "the pixel check cannot see a red line";
}

TEST_F(ArchiveBrowserTest, RefreshUsesTheFieldAndClearsSelectionAndDetails) {
    make_project("One", {"One-v0001.zip"});
    gui->archive.refresh_project_list();
    select_line(*gui, 1);
    ASSERT_NE(text_of(gui->widgets.details_output), "");

    make_project("Two", {});
    gui->widgets.refresh_button->do_callback();  // "Aktualisieren"
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser),
              (std::vector<std::string>{"One  v0001  (1 ZIP)", "Two  v0000  (0 ZIPs)"}));
    EXPECT_EQ(gui->widgets.project_browser->value(), 0);
    EXPECT_EQ(text_of(gui->widgets.details_output), "");
}

TEST_F(ArchiveBrowserTest, SuccessfulRunRefreshesTheListAndAFailedOneDoesNot) {
    const fs::path source = tools / "src" / "NewAddon";
    write_file(source / "NewAddon.toc", "## Title: New\n");
    write_file(source / "main.lua", "print(1)\n");
    make_project("Old", {});
    gui->archive.refresh_project_list();

    gui->widgets.source_input->value(path_to_utf8(source).c_str());
    gui->widgets.project_input->value("NewAddon");
    gui->packing.pack();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser),
              (std::vector<std::string>{"NewAddon  v0001  (1 ZIP)", "Old  v0000  (0 ZIPs)"}))
        << gui->status.text();

    make_project("Later", {});
    gui->widgets.source_input->value(path_to_utf8(tools / "no-such-source").c_str());
    test::AlertCatcher alerts(gui->widgets.window);
    gui->packing.pack();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy() && !alerts.alerts().empty(); }));
    EXPECT_EQ(gui->widgets.project_browser->size(), 2);  // "Later" only shows after a refresh
}

// --- selection and details ------------------------------------------------------------------

TEST_F(ArchiveBrowserTest, SelectionFillsTheFormAndTheDetails) {
    const fs::path with_history = make_project(
        "Addon", {"Addon-v0009.zip"},
        history_record(3, "2026-01-01 10:00:00", recorded_top + "old") +
            history_record(15, "2026-03-07 09:05:41", recorded_top + "src/Addon") + "\n");
    make_project("Bare", {"Bare.zip"});
    gui->archive.refresh_project_list();

    gui->widgets.details_output->textcolor(FL_RED);  // whatever an earlier state left
    select_line(*gui, 1);
    EXPECT_EQ(text_of(gui->widgets.project_input), "Addon");
    EXPECT_EQ(text_of(gui->widgets.source_input), recorded_top + "src/Addon");
    EXPECT_EQ(text_of(gui->widgets.details_output),
              "Name: Addon\nNeueste Version: v0015\nZIP-Dateien: 1\nLetzte ZIP: Addon-v0009.zip\n"
              "Letztes Datum: 2026-03-07 09:05:41\nArchiv: " +
                  path_to_utf8(with_history) + "\nQuelle: " + recorded_top + "src/Addon" +
                  // The newest version the history names has no archive any more.
                  "\nv0015 fehlt: Der Verlauf nennt diese Version, ihr Archiv liegt nicht mehr "
                  "im Archivordner.\n\nVersionen:\n  v0015  2026-03-07 09:05:41  fehlt\n"
                  "  v0009  ohne Verlauf\n  v0003  2026-01-01 10:00:00  fehlt");
    EXPECT_EQ(gui->widgets.details_output->textcolor(), to_fl_color(palette::light_text));

    // Without history the source field keeps what it holds; the name is still taken.
    gui->widgets.source_input->value("/typed/source");
    select_line(*gui, 2);
    EXPECT_EQ(text_of(gui->widgets.project_input), "Bare");
    EXPECT_EQ(text_of(gui->widgets.source_input), "/typed/source");
    EXPECT_EQ(text_of(gui->widgets.details_output),
              "Name: Bare\nNeueste Version: v0000\nZIP-Dateien: 1\nLetzte ZIP: -\n"
              "Letztes Datum: -\nArchiv: " +
                  path_to_utf8(root / "Bare") + "\nQuelle: -");

    // Deselecting leaves everything as it is.
    const std::string details = text_of(gui->widgets.details_output);
    select_line(*gui, 0);
    EXPECT_EQ(text_of(gui->widgets.project_input), "Bare");
    EXPECT_EQ(text_of(gui->widgets.details_output), details);
}

TEST_F(ArchiveBrowserTest, SelectionPutsTheLastRunsSwitchesAndPatternsBackIntoTheForm) {
    make_project("Recorded", {"Recorded-v0001.zip"},
                 R"({"version":1,"source":")" + recorded_top +
                     R"(src/R","exclude_vcs":false,)"
                     R"("exclude_editor_temp":true,"exclude_caches":false,)"
                     R"("extra_patterns":["*.psd","Bilder/roh","a,b"],"apply_keywords":true,)"
                     R"("use_package_file":false,"fetch_externals":false,"compress":true})"
                     "\n");
    // Written before the switches were logged: the form keeps what it shows.
    make_project("Older", {"Older-v0001.zip"},
                 history_record(1, "2026-01-01 10:00:00", recorded_top + "src/O"));
    gui->archive.refresh_project_list();  // Older, Recorded
    const WindowWidgets& w = gui->widgets;
    auto checks = [&] {
        return std::vector<int>{w.exclude_vcs_check->value(),    w.exclude_editor_check->value(),
                                w.exclude_caches_check->value(), w.keywords_check->value(),
                                w.package_file_check->value(),   w.externals_check->value(),
                                w.compress_check->value()};
    };

    select_line(*gui, 2);
    EXPECT_EQ(checks(), (std::vector<int>{0, 1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(text_of(w.patterns_input), "*.psd\nBilder/roh\na,b");

    // The form as the user left it stays for a line that recorded nothing.
    w.exclude_editor_check->value(0);
    w.patterns_input->value("*.tmp");
    select_line(*gui, 1);
    EXPECT_EQ(checks(), (std::vector<int>{0, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(text_of(w.patterns_input), "*.tmp");
    EXPECT_EQ(text_of(w.source_input), recorded_top + "src/O");
}

struct LocalSwitchStep {
    int line;           // selected in the list
    int before;         // "Lokale Bibliotheken erlauben" as the user set it
    int fetch_after;    // "Externe Bibliotheken holen" as the line fills it in
    bool active_after;  // the local switch can be changed
};

// No history line reaches the local-externals switch: not one that would turn it on (a
// key no run writes, as a line from someone else could hold it), not one that would
// turn it off. It only greys out while the line turns fetching off. The same holds for the
// offline switch.
TEST_F(ArchiveBrowserTest, SelectionLeavesTheLocalExternalsSwitchAsTheUserSetIt) {
    make_project("Erlaubt", {"Erlaubt-v0001.zip"},
                 R"({"version":1,"source":"/src/E","use_package_file":true,)"
                 R"("fetch_externals":true,"allow_local_externals":true})"
                 "\n");
    make_project("Holt", {"Holt-v0001.zip"},
                 R"({"version":1,"source":"/src/H","fetch_externals":true})"
                 "\n");
    make_project("Verboten", {"Verboten-v0001.zip"},
                 R"({"version":1,"source":"/src/V","fetch_externals":false,)"
                 R"("allow_local_externals":false})"
                 "\n");
    gui->archive.refresh_project_list();  // Erlaubt, Holt, Verboten
    const WindowWidgets& w = gui->widgets;
    ASSERT_EQ(w.local_externals_check->value(), 0);
    const LocalSwitchStep steps[] = {
        {1, 0, 1, true},  {1, 1, 1, true}, {3, 1, 0, false}, {2, 1, 1, true},
        {3, 0, 0, false}, {1, 0, 1, true}, {2, 0, 1, true},
    };
    for (const LocalSwitchStep& step : steps) {
        SCOPED_TRACE(testing::Message() << "line " << step.line << ", switch " << step.before);
        w.local_externals_check->value(step.before);
        w.offline_check->value(step.before);
        select_line(*gui, step.line);
        EXPECT_EQ(w.externals_check->value(), step.fetch_after);
        EXPECT_EQ(w.local_externals_check->value(), step.before);
        EXPECT_EQ(w.local_externals_check->active() != 0, step.active_after);
        // The offline switch is about this machine as well: kept, greyed out alike.
        EXPECT_EQ(w.offline_check->value(), step.before);
        EXPECT_EQ(w.offline_check->active() != 0, step.active_after);
    }
}

// Two real runs of one project, the second after adding, removing and changing files: the
// details show the changes below the facts, and the text scrolls to every line of them.
TEST_F(ArchiveBrowserTest, DetailsShowWhatChangedToTheNewestVersionAndScroll) {
    const fs::path source = tools / "src" / "Wandel";
    write_file(source / "Wandel.toc", "## Title: Wandel\n");
    write_file(source / "Kern.lua", "print(1)\n");
    write_file(source / "Alt.lua", "-- alt\n");
    write_file(source / "Gleich.lua", "-- gleich\n");
    for (int i = 0; i < 12; ++i) write_file(source / ("Teil" + std::to_string(i) + ".lua"), "x");
    auto pack = [&] {
        gui->widgets.source_input->value(path_to_utf8(source).c_str());
        gui->widgets.project_input->value("Wandel");
        gui->packing.pack();
        ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
        ASSERT_TRUE(gui->status.text().find("v000") != std::string::npos) << gui->status.text();
    };
    ASSERT_NO_FATAL_FAILURE(pack());
    fs::remove(source / "Alt.lua");
    write_file(source / "Kern.lua", "print(2)\n");  // same size, other bytes
    write_file(source / "Neu.lua", "-- neu\n");
    for (int i = 0; i < 12; ++i) write_file(source / ("Teil" + std::to_string(i) + ".lua"), "yy");
    ASSERT_NO_FATAL_FAILURE(pack());

    ASSERT_EQ(gui->archive.projects().size(), 1u);
    select_line(*gui, 1);
    ASSERT_TRUE(test::run_until([&] { return !gui->archive.comparison_pending(); }));
    const std::string text = text_of(gui->widgets.details_output);
    const std::string facts = project_details_text(gui->archive.projects()[0]) + "\n\n" +
                              versions_text(gui->archive.versions());
    ASSERT_TRUE(text.starts_with(facts + "\n\n")) << text;
    // Both versions listed newest first, each with its verdict.
    ASSERT_EQ(gui->archive.versions().size(), 2u);
    EXPECT_NE(facts.find("Versionen:\n  v0002  "), std::string::npos) << facts;
    EXPECT_TRUE(facts.ends_with("  OK")) << facts;
    std::string expected =
        "Änderungen von v0001 zu v0002: 1 hinzugefügt, 1 entfernt, 13 geändert\n"
        "Hinzugefügt (1):\n  Wandel/Neu.lua\n"
        "Entfernt (1):\n  Wandel/Alt.lua\n"
        "Geändert (13):\n  Wandel/Kern.lua";
    for (int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}) {  // in name order
        expected += "\n  Wandel/Teil" + std::to_string(i) + ".lua";
    }
    EXPECT_EQ(text.substr(facts.size() + 2), expected);

    // Far more lines than the panel is high: the first shows, the last is reached by the
    // wheel, and "Quelle:" on the way.
    Fl_Text_Display& details = *gui->widgets.details_output;
    Fl::check();
    const int last_line = static_cast<int>(text.rfind('\n') + 1);
    const int source_line = static_cast<int>(text.find("Quelle: "));
    auto shows = [&](int position) {
        int x = 0, y = 0;
        if (details.position_to_xy(position, &x, &y) == 0) return false;
        return y >= details.y() && y + details.textsize() <= details.y() + details.h();
    };
    EXPECT_TRUE(shows(0));
    EXPECT_FALSE(shows(last_line));
    bool saw_source = shows(source_line);
    for (int turn = 0; turn < 60 && !shows(last_line); ++turn) {
        test::turn_wheel(*gui->widgets.window, details, 1);
        Fl::check();
        saw_source = saw_source || shows(source_line);
    }
    EXPECT_TRUE(shows(last_line));
    EXPECT_TRUE(saw_source);
}

TEST_F(ArchiveBrowserTest, DetailsSayWhenAnArchiveCannotBeCompared) {
    const fs::path folder = make_project("Kaputt", {"Kaputt-v0001.zip", "Kaputt-v0002.zip"});
    gui->archive.refresh_project_list();
    select_line(*gui, 1);
    EXPECT_NE(text_of(gui->widgets.details_output).find("Änderungen von v0001 zu v0002"),
              std::string::npos);
    ASSERT_TRUE(test::run_until([&] { return !gui->archive.comparison_pending(); }));
    EXPECT_TRUE(text_of(gui->widgets.details_output)
                    .ends_with("\n\nÄnderungen von v0001 zu v0002 nicht lesbar: "
                               "Kaputt-v0001.zip ist kein ZIP-Archiv oder unvollständig"))
        << text_of(gui->widgets.details_output);

    // A refresh while a comparison is on its way leaves the emptied details alone.
    select_line(*gui, 1);
    gui->archive.refresh_project_list();
    EXPECT_FALSE(gui->archive.comparison_pending());
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    EXPECT_EQ(text_of(gui->widgets.details_output), "");
    (void)folder;
}

// The opener took the path but failed later (xdg-open without a handler ends with 3), or
// there is no opener at all: the status says so.
TEST_F(ArchiveBrowserTest, OpenerFailuresAreShownInTheStatus) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    const fs::path bin = tools / "bin";
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const fs::path project = make_project("Da", {"Da-v0001.zip"});
    gui->archive.refresh_project_list();
    select_line(*gui, 1);

    const std::string no_handler =
        "xdg-open fand kein Programm zum Öffnen (ist ein Dateimanager installiert?).";
    struct Case {
        AnimatedButton* button;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {gui->widgets.open_archive_button, folder_failure + path_to_utf8(root) + "\n" + no_handler},
        {gui->widgets.open_project_button, "Projektordner konnte nicht geöffnet werden:\n" +
                                               path_to_utf8(project) + "\n" + no_handler},
        {gui->widgets.open_zip_button,
         "ZIP-Datei konnte nicht geöffnet werden:\n" + path_to_utf8(project / "Da-v0001.zip") +
             "\nxdg-open fand kein Programm zum Öffnen (ist ein Archivprogramm für ZIP-Dateien "
             "installiert?)."},
    };
    gui->widgets.archive_root_input->value(path_to_utf8(root).c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->label());
        gui->status.show(palette::light_text, "");
        c.button->do_callback();
        EXPECT_TRUE(gui->archive.opener_pending());
        ASSERT_TRUE(test::run_until([&] { return !gui->archive.opener_pending(); }));
        EXPECT_TRUE(status_is_error(c.expected)) << gui->status.text();
    }

    TempDir empty_bin;
    test::set_environment("PATH", path_to_utf8(empty_bin.path()));
    gui->widgets.open_zip_button->do_callback();
    EXPECT_TRUE(status_is_error(no_zip_text + std::string("\n") +
                                path_to_utf8(project / "Da-v0001.zip") +
                                ": xdg-open ist nicht installiert (Paket xdg-utils)."))
        << gui->status.text();
}

// After a run, a ZIP that does not open is reported under the run's result, which stays,
// with the hint for an archive; the next failure takes the place of the first.
TEST_F(ArchiveBrowserTest, AFailedOpenIsAddedUnderTheResult) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    const TempDir sources;
    write_file(sources / "Addon/Addon.toc", "## Interface: 110000\n");
    gui->widgets.source_input->value(path_to_utf8(sources / "Addon").c_str());
    gui->widgets.project_input->value("Addon");
    gui->packing.pack();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    const std::string result = gui->status.text();
    ASSERT_EQ(result.rfind("Version v0001 wurde erstellt.", 0), 0u) << result;

    const fs::path bin = tools / "bin";
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string failure =
        "ZIP-Datei konnte nicht geöffnet werden:\n" +
        path_to_utf8(root / "Addon" / "Addon-v0001.zip") +
        "\nxdg-open fand kein Programm zum Öffnen (ist ein Archivprogramm für ZIP-Dateien "
        "installiert?).";
    for (int click = 0; click < 2; ++click) {
        gui->widgets.open_zip_button->do_callback();
        ASSERT_TRUE(test::run_until([&] { return !gui->archive.opener_pending(); }));
        EXPECT_EQ(gui->status.text(), result + "\n\n" + failure);
    }
    // The result keeps its colours, the failure is in the error colour.
    const std::string styles = gui->status.shown_styles();
    const std::string shown = gui->status.shown_text();
    ASSERT_EQ(styles.size(), shown.size());
    const std::size_t failure_at = shown.rfind("ZIP-Datei konnte");
    ASSERT_NE(failure_at, std::string::npos);
    EXPECT_EQ(styles.substr(failure_at), std::string(shown.size() - failure_at, 'B'));
    EXPECT_EQ(styles.front(), 'A');
    EXPECT_NE(styles.substr(0, failure_at).find('D'), std::string::npos);  // the OK line

    // A new text replaces both.
    gui->status.show(palette::light_text, "Bereit.");
    EXPECT_EQ(gui->status.text(), "Bereit.");
}

// --- open buttons -------------------------------------------------------------------------------

TEST_F(ArchiveBrowserTest, ArchiveButtonPrefersLastRunThenTheRootField) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    fs::create_directories(root);
    const fs::path other_root = home / "elsewhere";
    fs::create_directories(other_root);

    gui->widgets.archive_root_input->value(path_to_utf8(other_root).c_str());
    gui->widgets.open_archive_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(other_root)});

    const fs::path run_folder = make_project("Run", {});
    remember_run(*gui, run_folder);
    gui->widgets.open_archive_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(run_folder)});

    fs::remove_all(run_folder);  // deleted since the run: back to the field
    gui->widgets.open_archive_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(other_root)});
}

TEST_F(ArchiveBrowserTest, ArchiveButtonReportsWhatItCouldNotOpen) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    const std::string missing = path_to_utf8(home / "missing");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\nDer Pfad ist ungültig."},
        {missing, "\n" + missing + ": Der Ordner oder die Datei existiert nicht."},
    };
    for (const auto& [field, reason] : cases) {
        SCOPED_TRACE(field);
        gui->widgets.status_output->textcolor(to_fl_color(palette::light_text));
        gui->widgets.archive_root_input->value(field.c_str());
        gui->widgets.open_archive_button->do_callback();
        EXPECT_TRUE(status_is_error(folder_failure + field + reason)) << gui->status.text();
        EXPECT_EQ(opened(), std::vector<std::string>{});
    }
}

TEST_F(ArchiveBrowserTest, ProjectButtonOpensTheSelectionOrFallsBack) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    const fs::path alpha = make_project("alpha", {});
    const fs::path beta = make_project("beta", {});
    gui->archive.refresh_project_list();

    select_line(*gui, 2);
    gui->widgets.open_project_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(beta)});

    // No selection: exactly "Archiv öffnen", here the root field.
    select_line(*gui, 0);
    gui->widgets.open_project_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(root)});

    // The selected folder went away since the refresh: the last run's folder next.
    remember_run(*gui, alpha);
    select_line(*gui, 2);
    fs::remove_all(beta);
    gui->widgets.open_project_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(alpha)});
    // ... and the status says why the selected folder did not open.
    EXPECT_EQ(gui->status.text(), "Projektordner konnte nicht geöffnet werden:\n" +
                                      path_to_utf8(beta) +
                                      ": Der Ordner oder die Datei existiert nicht.\n"
                                      "Stattdessen wird der Archivordner geöffnet.");

    // The placeholder line is no selection; with nothing to open the report follows.
    remember_run(*gui, {});
    gui->widgets.archive_root_input->value(path_to_utf8(home / "missing").c_str());
    gui->archive.refresh_project_list();
    select_line(*gui, 1);
    gui->widgets.open_project_button->do_callback();
    const std::string missing = path_to_utf8(home / "missing");
    EXPECT_TRUE(status_is_error(folder_failure + missing + "\n" + missing +
                                ": Der Ordner oder die Datei existiert nicht."))
        << gui->status.text();
    EXPECT_EQ(opened(), std::vector<std::string>{});
}

TEST_F(ArchiveBrowserTest, ZipButtonPrefersLastRunThenTheSelectedNewestZip) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_opener;
    const fs::path alpha = make_project("alpha", {"alpha-v0001.zip", "alpha-v0002.zip"});
    const fs::path run = make_project("run", {"run-v0007.zip"});
    make_project("plain", {"plain.zip"});
    gui->archive.refresh_project_list();  // alpha, plain, run

    remember_run(*gui, run, run / "run-v0007.zip");
    select_line(*gui, 1);
    gui->widgets.open_zip_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{gui->archive.last_zip_path()});

    fs::remove(run / "run-v0007.zip");
    gui->widgets.open_zip_button->do_callback();
    EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(alpha / "alpha-v0002.zip")});

    // The last run's ZIP is gone, and the report says so below its first line.
    const std::string run_zip_gone =
        "\n" + gui->archive.last_zip_path() + ": Der Ordner oder die Datei existiert nicht.";
    for (int line : {0, 2}) {  // nothing selected; a project whose ZIP carries no "-v"
        SCOPED_TRACE(line);
        select_line(*gui, line);
        gui->status.show(palette::light_text, "");
        gui->widgets.open_zip_button->do_callback();
        EXPECT_TRUE(status_is_error(no_zip_text + run_zip_gone)) << gui->status.text();
        EXPECT_EQ(opened(), std::vector<std::string>{});
    }

    // A newest ZIP deleted since the refresh ends in the same report, naming it too.
    select_line(*gui, 1);
    fs::remove(alpha / "alpha-v0002.zip");
    gui->status.show(palette::light_text, "");
    gui->widgets.open_zip_button->do_callback();
    EXPECT_TRUE(status_is_error(no_zip_text + run_zip_gone + "\n" +
                                path_to_utf8(alpha / "alpha-v0002.zip") +
                                ": Der Ordner oder die Datei existiert nicht."))
        << gui->status.text();

    // With no run remembered and nothing selected, the first line stands alone.
    remember_run(*gui, {});
    gui->widgets.open_zip_button->do_callback();
    EXPECT_TRUE(status_is_error(no_zip_text)) << gui->status.text();
}

// --- folder choosers ------------------------------------------------------------------------

// Answers the next directory chooser that opens: types `answer` and presses OK, or
// cancels when `answer` is empty.
class ChooserAnswer {
  public:
    ChooserAnswer(const Fl_Window* main_window, std::string answer)
        : main_window_(main_window), answer_(std::move(answer)) {
        Fl::add_timeout(0.05, poll, this);
    }
    ~ChooserAnswer() { Fl::remove_timeout(poll, this); }

    bool answered() const { return answered_; }
    std::string title() const { return title_; }

  private:
    template <typename Widget>
    static Widget* find(Fl_Group* group, const char* label = nullptr) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            if (auto* hit = dynamic_cast<Widget*>(child)) {
                if (label == nullptr || (child->label() && std::string(child->label()) == label))
                    return hit;
            }
            if (Fl_Group* inner = child->as_group()) {
                if (Widget* hit = find<Widget>(inner, label)) return hit;
            }
        }
        return nullptr;
    }

    static void poll(void* data) {
        auto* self = static_cast<ChooserAnswer*>(data);
        for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
            if (w == self->main_window_ || !w->shown()) continue;
            self->title_ = w->label() ? w->label() : "";
            if (self->answer_.empty()) {
                if (Fl_Button* cancel = find<Fl_Button>(w, fl_cancel)) cancel->do_callback();
            } else {
                find<Fl_File_Input>(w)->value(self->answer_.c_str());
                find<Fl_Return_Button>(w)->do_callback();
            }
            self->answered_ = true;
            return;
        }
        Fl::repeat_timeout(0.05, poll, data);
    }

    const Fl_Window* main_window_;
    std::string answer_;
    std::string title_;
    bool answered_ = false;
};

TEST_F(ArchiveBrowserTest, ChoosingTheSourceSuggestsTheProjectName) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_chooser;
    const fs::path source = tools / "Dev" / "MyAddon";
    fs::create_directories(source);
    {
        ChooserAnswer answer(gui->widgets.window, path_to_utf8(source) + "/");
        gui->widgets.choose_source_button->do_callback();
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(answer.title(), "Quellordner wählen");
    }
    EXPECT_EQ(text_of(gui->widgets.source_input), path_to_utf8(source) + "/");
    EXPECT_EQ(text_of(gui->widgets.project_input), "MyAddon");

    // A typed name, even blanks only, is never replaced.
    gui->widgets.project_input->value(" ");
    {
        ChooserAnswer answer(gui->widgets.window, path_to_utf8(tools / "Dev"));
        gui->widgets.choose_source_button->do_callback();
    }
    EXPECT_EQ(text_of(gui->widgets.source_input), path_to_utf8(tools / "Dev"));
    EXPECT_EQ(text_of(gui->widgets.project_input), " ");

    {
        ChooserAnswer cancel(gui->widgets.window, "");
        gui->widgets.choose_source_button->do_callback();
        EXPECT_TRUE(cancel.answered());
    }
    EXPECT_EQ(text_of(gui->widgets.source_input), path_to_utf8(tools / "Dev"));
}

TEST_F(ArchiveBrowserTest, ChoosingTheRootRefreshesAndCancellingDoesNot) {
    if (!desktop_stand_ins) GTEST_SKIP() << no_stand_in_chooser;
    const fs::path other = home / "other";
    fs::create_directories(other / "Picked");
    gui->archive.refresh_project_list();
    ASSERT_EQ(browser_lines(*gui->widgets.project_browser), std::vector<std::string>{placeholder});

    make_project("NotYetShown", {});
    {
        ChooserAnswer cancel(gui->widgets.window, "");
        gui->widgets.choose_root_button->do_callback();
        EXPECT_TRUE(cancel.answered());
        EXPECT_EQ(cancel.title(), "Archiv-Stammordner wählen");
    }
    EXPECT_EQ(text_of(gui->widgets.archive_root_input), path_to_utf8(root));
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser), std::vector<std::string>{placeholder});

    {
        ChooserAnswer answer(gui->widgets.window, path_to_utf8(other));
        gui->widgets.choose_root_button->do_callback();
    }
    EXPECT_EQ(text_of(gui->widgets.archive_root_input), path_to_utf8(other));
    EXPECT_EQ(browser_lines(*gui->widgets.project_browser),
              std::vector<std::string>{"Picked  v0000  (0 ZIPs)"});
}

// The empty list is drawn as a field with its line in the muted text colour: not a grey
// slab, and not the dimmed text of an inactive widget.
TEST_F(ArchiveBrowserTest, TheEmptyListLooksLikeAField) {
    gui->widgets.archive_root_input->value(path_to_utf8(home / "nichts").c_str());
    gui->archive.refresh_project_list();
    Fl_Hold_Browser& browser = *gui->widgets.project_browser;
    ASSERT_FALSE(browser.active());
    ASSERT_TRUE(test::run_until([&] { return gui->widgets.window->visible() != 0; }));
    const int w = browser.w() - 16;
    const int h = browser.textsize() + 6;
    std::unique_ptr<uchar[]> below;
    int brightest = 0;
    // A window shown is not yet drawn on a slow machine: read again until the line is
    // there, or the limit passes and the check below fails.
    test::run_until(
        [&] {
            browser.redraw();
            Fl::check();
            Fl::flush();
            gui->widgets.window->make_current();
            std::unique_ptr<uchar[]> line(
                fl_read_image(nullptr, browser.x() + 8, browser.y() + 2, w, h));
            below.reset(
                fl_read_image(nullptr, browser.x() + 8, browser.y() + browser.h() / 2, w, 20));
            if (!line || !below) return false;
            brightest = 0;
            for (int i = 0; i < w * h * 3; ++i) brightest = std::max(brightest, int(line[i]));
            return brightest > 130;
        },
        20);
    ASSERT_TRUE(below);
    // Muted text is 148, 163, 184; dimmed by the toolkit it would stay below 100.
    EXPECT_GT(brightest, 130);
    for (int i = 0; i < w * 20 * 3; ++i) {
        ASSERT_LT(int(below[i]), 60) << "pixel " << i / 3 << " is no field colour";
    }
}

// --- versions: any two compared, old ones into the trash ---------------------------------

TEST_F(ArchiveBrowserTest, AnyTwoVersionsAreComparedAndOneGoesToTheTrashWhenAsked) {
    if (!desktop_stand_ins) GTEST_SKIP() << "the stand-in gio is a POSIX shell script";
    const fs::path source = tools / "src" / "Stufen";
    write_file(source / "Stufen.toc", "## Title: Stufen\n");
    const WindowWidgets& w = gui->widgets;
    for (const char* added : {"Eins.lua", "Zwei.lua", "Drei.lua"}) {
        write_file(source / added, "-- x\n");
        w.source_input->value(path_to_utf8(source).c_str());
        w.project_input->value("Stufen");
        gui->packing.pack();
        ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    }
    select_line(*gui, 1);
    ASSERT_TRUE(test::run_until([&] { return !gui->archive.comparison_pending(); }));
    ASSERT_TRUE(w.older_choice->active());
    ASSERT_EQ(w.older_choice->size(), 4);  // three versions and the menu's end
    EXPECT_STREQ(w.older_choice->text(), "v0002");
    EXPECT_STREQ(w.newer_choice->text(), "v0003");
    EXPECT_NE(text_of(w.details_output).find("Änderungen von v0002 zu v0003: 1 hinzugefügt"),
              std::string::npos);

    const auto choose = [&](int older_index, int newer_index) {
        w.older_choice->value(older_index);
        w.newer_choice->value(newer_index);
        w.newer_choice->do_callback();
        EXPECT_TRUE(test::run_until([&] { return !gui->archive.comparison_pending(); }));
        return text_of(w.details_output);
    };
    // Newest first in the lists: index 0 is v0003, 2 is v0001; either order compares
    // older to newer.
    for (const auto& [older, newer] : {std::pair{2, 0}, std::pair{0, 2}}) {
        const std::string text = choose(older, newer);
        EXPECT_NE(text.find("Änderungen von v0001 zu v0003: 2 hinzugefügt"), std::string::npos)
            << text;
        EXPECT_NE(text.find("Stufen/Drei.lua"), std::string::npos);
    }
    EXPECT_NE(choose(1, 1).find("zwei verschiedene Versionen"), std::string::npos);

    // The trash takes the version chosen on the left, only once the user agreed.
    write_file(
        tools / "bin" / "gio",
        "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/trashed\"\n"
        "mkdir -p \"$(dirname \"$0\")/Trash\" && mv -- \"$3\" \"$(dirname \"$0\")/Trash/\"\n");
    fs::permissions(tools / "bin" / "gio", fs::perms::owner_all);
    std::vector<std::string> questions;
    bool agree = false;
    gui->archive.set_confirm([&](const std::string& question) {
        questions.push_back(question);
        return agree;
    });
    const fs::path folder = root / "Stufen";
    w.older_choice->value(2);  // v0001
    w.trash_button->do_callback();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "v0001 (Stufen-v0001.zip) in den Papierkorb verschieben?");
    EXPECT_TRUE(fs::exists(folder / "Stufen-v0001.zip"));
    EXPECT_FALSE(fs::exists(tools / "bin" / "trashed"));

    agree = true;
    w.older_choice->value(2);
    w.trash_button->do_callback();
    EXPECT_EQ(test::read_file(tools / "bin" / "trashed"),
              "trash|--|" + path_to_utf8(folder / "Stufen-v0001.zip") + "|");
    EXPECT_FALSE(fs::exists(folder / "Stufen-v0001.zip"));
    EXPECT_TRUE(fs::exists(tools / "bin" / "Trash" / "Stufen-v0001.zip"));
    EXPECT_EQ(gui->status.text(), "Stufen-v0001.zip liegt jetzt im Papierkorb.");
    // The project stays selected, its list of versions says what is left.
    EXPECT_EQ(browser_lines(*w.project_browser),
              std::vector<std::string>{"Stufen  v0003  (2 ZIPs)"});
    ASSERT_EQ(w.project_browser->value(), 1);
    EXPECT_NE(text_of(w.details_output).find("  v0001  "), std::string::npos);
    EXPECT_TRUE(text_of(w.details_output).find("fehlt") != std::string::npos);
    EXPECT_EQ(w.older_choice->size(), 3);

    // The newest is asked about with a warning of its own.
    agree = false;
    w.older_choice->value(0);
    w.trash_button->do_callback();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_NE(questions[2].find("neueste Version"), std::string::npos) << questions[2];
    EXPECT_TRUE(fs::exists(folder / "Stufen-v0003.zip"));
}

// --- a new source folder ------------------------------------------------------------------

// A folder handed over, picked or dropped after another project was packed or selected
// goes to its own project: the name the form filled follows it, with that project's
// switches, while a name the user typed stays. The status area says where it will go.
TEST_F(ArchiveBrowserTest, ANewFolderGoesToItsOwnProjectUnlessANameWasTyped) {
    const TempDir sources;
    for (const char* name : {"Big", "WeakAuras", "Details"}) {
        write_file(sources / name / (std::string(name) + ".toc"), "## Interface: 110000\n");
    }
    const std::string big = path_to_utf8(sources / "Big");
    const std::string weak = path_to_utf8(sources / "WeakAuras");
    const std::string details = path_to_utf8(sources / "Details");
    // WeakAuras was packed before, with the keywords on and the caches kept.
    make_project("WeakAuras", {"WeakAuras-v0004.zip"},
                 R"({"version":4,"source":"/x","exclude_caches":false,"apply_keywords":true,)"
                 R"("extra_patterns":["*.psd"]})"
                 "\n");
    const WindowWidgets& w = gui->widgets;

    // Packed under a typed name first: after the run, the name is the run's.
    w.source_input->value(big.c_str());
    w.project_input->value("Big");
    w.keywords_check->value(0);
    gui->packing.pack();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    ASSERT_TRUE(fs::exists(root / "Big/Big-v0001.zip")) << gui->status.text();

    ASSERT_TRUE(gui->take_handed_folders({weak}));
    EXPECT_EQ(text_of(w.source_input), weak);
    EXPECT_EQ(text_of(w.project_input), "WeakAuras");
    EXPECT_EQ(w.exclude_caches_check->value(), 0);
    EXPECT_EQ(w.keywords_check->value(), 1);
    EXPECT_EQ(text_of(w.patterns_input), "*.psd");
    EXPECT_NE(gui->status.text().find("v0005 des vorhandenen Projekts \u201eWeakAuras\u201c"),
              std::string::npos)
        << gui->status.text();

    // A folder the root does not know takes the start switches, not the last project's.
    gui->use_source_folder(details);
    EXPECT_EQ(text_of(w.project_input), "Details");
    EXPECT_EQ(w.exclude_caches_check->value(), 1);
    EXPECT_EQ(w.keywords_check->value(), 0);
    EXPECT_EQ(text_of(w.patterns_input), "");
    EXPECT_NE(gui->status.text().find("neues Projekt \u201eDetails\u201c"), std::string::npos);

    // A name from the project list follows the next folder as well; the status says
    // where the form now goes.
    gui->archive.refresh_project_list();  // Big, WeakAuras
    select_line(*gui, 1);
    ASSERT_EQ(text_of(w.project_input), "Big");
    EXPECT_EQ(gui->status.text(), "Quellordner: " + text_of(w.source_input) +
                                      "\nWird als v0002 des vorhandenen Projekts \u201eBig\u201c "
                                      "gespeichert. Die Schalter stammen aus dessen letztem Lauf.");
    gui->use_source_folder(weak);
    EXPECT_EQ(text_of(w.project_input), "WeakAuras");

    // A typed name stays, and so do the switches the user set for it.
    w.project_input->value("Eigen");
    w.exclude_vcs_check->value(0);
    gui->use_source_folder(details);
    EXPECT_EQ(text_of(w.source_input), details);
    EXPECT_EQ(text_of(w.project_input), "Eigen");
    EXPECT_EQ(w.exclude_vcs_check->value(), 0);
    EXPECT_NE(gui->status.text().find("eingegebene Projektname bleibt"), std::string::npos);

    // The folder handed over is packed as its own project's next version.
    gui->use_source_folder(weak);  // the typed "Eigen" still stays
    w.project_input->value("");
    gui->use_source_folder(weak);
    ASSERT_EQ(text_of(w.project_input), "WeakAuras");
    gui->packing.pack();
    ASSERT_TRUE(test::run_until([&] { return !gui->packing.busy(); }));
    EXPECT_TRUE(fs::exists(root / "WeakAuras/WeakAuras-v0005.zip")) << gui->status.text();
    EXPECT_FALSE(fs::exists(root / "Big/Big-v0002.zip"));
}

}  // namespace
}  // namespace kistel
