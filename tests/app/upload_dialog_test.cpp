// "Hochladen" in the real window: the dialog for the selected project's newest version,
// its masked token fields, the secret store it keeps them in (a stand-in here), the
// upload on its worker with the services stood in for, Abbrechen, and the details saying
// where the version went.

// Before the toolkit: fl_draw.H brings in Xlib, whose None and Bool macros break gtest.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/kistel_gui.h"
#include "app/widgets/animated_button.h"
#include "base/project_names.h"
#include "history/history_line.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/test_support.h"
#include "tests/upload/stored_zip.h"
#include "upload/upload_record.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using upload::Service;

const char* const toc =
    "## Interface: 110200\n## X-Curse-Project-ID: 123\n## X-Wago-ID: abcd1234\nCore.lua\n";

std::string text_of(Fl_Text_Display* display) {
    char* copy = display->buffer()->text();
    std::string text = copy;
    std::free(copy);
    return text;
}

class UploadDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Fl::lock(); }

    void SetUp() override {
        if (!test::have_display()) GTEST_SKIP() << "no display";
        test::set_environment(test::profile_variable, path_to_utf8(home.path()));
        project = home / "Kistel-Archiv" / "MeinAddon";
        store_version(1, true);
        gui = std::make_unique<KistelGui>();
        gui->build_window();
        gui->widgets.window->show();
        upload::UploadSettings& settings = gui->uploading.settings();
        settings.test_server = "http://127.0.0.1:1";
        settings.pause = [](std::chrono::milliseconds) { return true; };
        settings.send = [this](const HttpRequest& request, const HttpControl& control) {
            return answer(request, control);
        };
        gui->uploading.read_secret = [this](std::string_view name, std::string& secret) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!store_running) return SecretLookup::unavailable;
            const auto found = store.find(std::string(name));
            if (found == store.end()) return SecretLookup::missing;
            secret = found->second;
            return SecretLookup::found;
        };
        gui->uploading.store_secret = [this](std::string_view name, const std::string& secret,
                                             std::string& error) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!store_running) {
                error = "kein Dienst";
                return false;
            }
            store[std::string(name)] = secret;
            return true;
        };
        gui->archive.refresh_project_list();
    }

    void TearDown() override {
        if (!gui) return;
        Fl_Window* window = gui->widgets.window;
        window->hide();
        Fl::check();
        gui.reset();
        delete window;
    }

    void store_version(std::int32_t version, bool ready) {
        const std::string zip = "MeinAddon-v" + format_version(version) + ".zip";
        test::write_file(project / zip, test::stored_zip({{"MeinAddon/MeinAddon.toc", toc},
                                                          {"MeinAddon/Core.lua", "print(1)"}}));
        HistoryRecord record;
        record.version = version;
        record.project = "MeinAddon";
        record.zip = zip;
        record.zip_root = "MeinAddon";
        record.wow_addon = true;
        record.curseforge_ready = ready;
        record.warnings = ready ? 0 : 1;
        test::write_file(project / "history.jsonl",
                         test::read_file(project / "history.jsonl") + format_history_line(record));
    }

    // The services' stand-in, on the upload's worker thread.
    HttpResponse answer(const HttpRequest& request, const HttpControl& control) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(request);
        }
        HttpResponse response;
        if (request.method == "POST" && hold_uploads) {
            holding = true;
            while (!control.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            response.cancelled = true;
            return response;
        }
        response.answered = true;
        response.status = 200;
        const std::string& url = request.url;
        if (url.ends_with("/api/game/versions"))
            response.body = R"([{"id":13001,"name":"11.2.0"}])";
        if (url.ends_with("/api/data/game")) response.body = R"({"patches":{"retail":["11.2.0"]}})";
        if (url.ends_with("/upload-file")) response.body = R"({"id":4711})";
        if (url.ends_with("/version")) response.body = R"({"id":"w-9"})";
        if (control.progress) control.progress(request.body.size(), request.body.size());
        return response;
    }

    std::string header_of(const HttpRequest& request, const std::string& name) {
        for (const HttpHeader& header : request.headers) {
            if (header.name == name) return header.value;
        }
        return {};
    }

    void open_dialog_for_line(int line) {
        gui->widgets.project_browser->select(line);
        gui->widgets.project_browser->do_callback();
        gui->widgets.upload_button->do_callback();
    }

    bool finished() {
        return test::run_until([&] { return !gui->uploading.busy(); });
    }

    test::SavedEnvironment saved_home{test::profile_variable};
    test::TempDir home;
    fs::path project;
    std::unique_ptr<KistelGui> gui;
    std::mutex mutex;
    std::vector<HttpRequest> sent;
    std::map<std::string, std::string> store;
    bool store_running = false;
    std::atomic<bool> hold_uploads{false};
    std::atomic<bool> holding{false};
};

TEST_F(UploadDialogTest, AsksForEachMissingTokenMaskedUploadsAndTheDetailsSayWhere) {
    open_dialog_for_line(1);
    UploadDialog& dialog = gui->uploading;
    ASSERT_NE(dialog.window(), nullptr);
    ASSERT_TRUE(dialog.window()->visible());
    Fl_Secret_Input* curseforge = dialog.token_input(Service::curseforge);
    Fl_Secret_Input* wago = dialog.token_input(Service::wago);
    EXPECT_TRUE(curseforge->visible());
    EXPECT_TRUE(wago->visible());
    EXPECT_EQ(curseforge->type(), FL_SECRET_INPUT);
    EXPECT_FALSE(dialog.token_input(Service::wowinterface)->visible());  // the TOC names none
    EXPECT_NE(dialog.report_text().find("Kein Schlüsselbund"), std::string::npos);

    curseforge->value("cf-tok-1");
    wago->value("wago-tok-2");
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_NE(dialog.report_text().find("CurseForge 123: hochgeladen (Datei 4711)"),
              std::string::npos)
        << dialog.report_text();
    EXPECT_NE(dialog.report_text().find("Wago abcd1234: hochgeladen (Datei w-9)"),
              std::string::npos);
    int posts = 0;
    for (const HttpRequest& request : sent) {
        if (request.url.ends_with("/api/projects/123/upload-file") ||
            request.url.ends_with("/api/game/versions")) {
            EXPECT_EQ(header_of(request, "X-Api-Token"), "cf-tok-1");
        }
        if (request.url.ends_with("/api/projects/abcd1234/version")) {
            EXPECT_EQ(header_of(request, "Authorization"), "Bearer wago-tok-2");
        }
        posts += request.method == "POST";
    }
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(upload::read_uploads(project).size(), 2u);
    EXPECT_NE(text_of(gui->widgets.details_output)
                  .find("Hochgeladen: CurseForge (Datei 4711); Wago (Datei w-9)"),
              std::string::npos)
        << text_of(gui->widgets.details_output);
    // Without a store nothing kept the tokens; no file holds them.
    EXPECT_TRUE(store.empty());
    for (const auto& [name, content] : test::tree_of(home.path())) {
        EXPECT_EQ(content.find("cf-tok-1"), std::string::npos) << name;
        EXPECT_EQ(content.find("wago-tok-2"), std::string::npos) << name;
    }

    // Closing forgets the typed tokens; the same version again is refused per service.
    dialog.cancel_button()->do_callback();
    EXPECT_FALSE(dialog.window()->visible());
    EXPECT_STREQ(curseforge->value(), "");
    gui->widgets.upload_button->do_callback();
    EXPECT_FALSE(curseforge->visible());
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_NE(dialog.report_text().find("Version 0001 ist schon bei CurseForge hochgeladen."),
              std::string::npos);
    EXPECT_EQ(upload::read_uploads(project).size(), 2u);
}

TEST_F(UploadDialogTest, AStoreKeepsATokenAndTheNextVersionAsksOnlyForTheOthers) {
    store_running = true;
    gui->uploading.settings().services = {Service::curseforge};
    open_dialog_for_line(1);
    UploadDialog& dialog = gui->uploading;
    // A preview sends nothing and keeps nothing.
    dialog.token_input(Service::curseforge)->value("cf-stored");
    dialog.preview_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_NE(dialog.report_text().find("geprüft, nichts gesendet"), std::string::npos)
        << dialog.report_text();
    EXPECT_NE(dialog.report_text().find("(Token aus CF_API_KEY, nicht gezeigt)"),
              std::string::npos);
    EXPECT_EQ(dialog.report_text().find("cf-stored"), std::string::npos);
    EXPECT_TRUE(store.empty());
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_EQ(store, (std::map<std::string, std::string>{{"curseforge", "cf-stored"}}));
    dialog.cancel_or_close();

    store_version(2, true);
    gui->archive.refresh_project_list();
    sent.clear();
    open_dialog_for_line(1);
    EXPECT_FALSE(dialog.token_input(Service::curseforge)->visible());
    EXPECT_TRUE(dialog.token_input(Service::wago)->visible());
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(finished());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(header_of(sent.back(), "X-Api-Token"), "cf-stored");
    EXPECT_TRUE(upload::already_uploaded(upload::read_uploads(project), 2, Service::curseforge));
}

TEST_F(UploadDialogTest, ANotReadyVersionIsRefusedWithItsReason) {
    store_version(2, false);
    gui->archive.refresh_project_list();
    open_dialog_for_line(1);
    EXPECT_TRUE(gui->uploading.window() == nullptr || !gui->uploading.window()->visible());
    EXPECT_EQ(gui->status.text(),
              "Nicht hochgeladen: Version 0002 ist nicht bereit für CurseForge und wird nicht "
              "hochgeladen (1 Hinweise beim Verpacken).");
    EXPECT_TRUE(sent.empty());
}

TEST_F(UploadDialogTest, AbbrechenStopsAnUploadUnderWay) {
    hold_uploads = true;
    gui->uploading.settings().services = {Service::wago};
    open_dialog_for_line(1);
    UploadDialog& dialog = gui->uploading;
    dialog.token_input(Service::wago)->value("w");
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(test::run_until([&] { return holding.load(); }));
    EXPECT_TRUE(dialog.busy());
    EXPECT_FALSE(dialog.upload_button()->active());
    dialog.cancel_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_NE(dialog.report_text().find("Wago abcd1234: abgebrochen"), std::string::npos)
        << dialog.report_text();
    EXPECT_TRUE(dialog.window()->visible());  // Abbrechen stopped the upload, not the dialog
    EXPECT_TRUE(upload::read_uploads(project).empty());
}

// The window against the services' stand-in on 127.0.0.1, the real HTTP client between
// them: the upload's requests reach it with their token headers and parts.
TEST_F(UploadDialogTest, TheWindowsUploadReachesTheStandInOverTheRealClient) {
    const fs::path python = find_program("python3");
    if (python.empty()) GTEST_SKIP() << "no python3";
    const fs::path port_file = home / "stand-in-url";
    const fs::path log_file = home / "stand-in-requests.jsonl";
    std::atomic<bool> stop{false};
    std::thread server([&] {
        ProgramRun run;
        run.arguments = {path_to_utf8(python), KISTEL_UPLOAD_STAND_IN, path_to_utf8(port_file),
                         path_to_utf8(log_file), R"({"curseforge":"cf-real","wago":"wago-real"})"};
        run.cancelled = [&] { return stop.load(); };
        run_program(run);
    });
    struct Stop {
        std::atomic<bool>& stop;
        std::thread& server;
        ~Stop() {
            stop = true;
            server.join();
        }
    } stopping{stop, server};
    ASSERT_TRUE(test::run_until([&] { return fs::exists(port_file); }));

    upload::UploadSettings& settings = gui->uploading.settings();
    settings.send = http_send;
    settings.test_server = test::read_file(port_file);
    open_dialog_for_line(1);
    UploadDialog& dialog = gui->uploading;
    dialog.token_input(Service::curseforge)->value("cf-real");
    dialog.token_input(Service::wago)->value("wago-real");
    dialog.upload_button()->do_callback();
    ASSERT_TRUE(finished());
    EXPECT_NE(dialog.report_text().find("CurseForge 123: hochgeladen (Datei 4711)"),
              std::string::npos)
        << dialog.report_text();
    const std::string log = test::read_file(log_file);
    EXPECT_NE(log.find(R"("method": "POST", "path": "/api/projects/123/upload-file")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("X-Api-Token": "cf-real")"), std::string::npos);
    EXPECT_NE(log.find(R"("Authorization": "Bearer wago-real")"), std::string::npos);
    EXPECT_NE(log.find(R"("file": ["MeinAddon-v0001.zip", )"), std::string::npos);
    EXPECT_EQ(upload::read_uploads(project).size(), 2u);
}

}  // namespace
}  // namespace kistel
