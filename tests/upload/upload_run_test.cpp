#include "upload/upload_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/history_line.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"
#include "tests/upload/stored_zip.h"
#include "upload/upload_record.h"

namespace kistel::upload {
namespace {

const std::string token = "tok-SEHR-geheim-42";

const char* const toc =
    "## Interface: 110200\n## X-Curse-Project-ID: 123\n## X-Wago-ID: abcd1234\nCore.lua\n";

// A project folder with one stored, ready version and its history line.
class StoredProject : public ::testing::Test {
  protected:
    void SetUp() override {
        project = dir / "MeinAddon";
        store_version(
            1, true, "MeinAddon-v0001.zip",
            ",\"release_version\":\"1.0.0\",\"release_type\":\"beta\","
            "\"changelog_file\":\"MeinAddon/CHANGELOG.md\",\"changelog_markup\":\"text\"");
    }

    void store_version(std::int32_t version, bool ready, const std::string& zip,
                       const std::string& extra = "") {
        test::write_file(project / zip, test::stored_zip({{"MeinAddon/MeinAddon.toc", toc},
                                                          {"MeinAddon/Core.lua", "print(1)"},
                                                          {"MeinAddon/CHANGELOG.md", "- neu"}}));
        HistoryRecord record;
        record.version = version;
        record.date = "2027-01-03 12:00:00";
        record.project = "MeinAddon";
        record.zip = zip;
        record.zip_root = "MeinAddon";
        record.wow_addon = true;
        record.curseforge_ready = ready;
        record.warnings = ready ? 0 : 2;
        std::string line = format_history_line(record);
        line.insert(line.size() - 2, extra);  // before the closing brace and line feed
        std::string history = test::read_file(project / "history.jsonl");
        test::write_file(project / "history.jsonl", history + line);
    }

    // The services' answers, in order per path; an empty answer drops the connection.
    UploadSettings settings_with(std::map<std::string, std::vector<HttpResponse>> script) {
        scripted = std::move(script);
        UploadSettings settings;
        settings.token = [](Service) { return token; };
        settings.test_server = "http://127.0.0.1:1";
        settings.pause = [this](std::chrono::milliseconds wait) {
            pauses.push_back(wait.count());
            return !cancel_in_pause;
        };
        settings.send = [this](const HttpRequest& request, const HttpControl& control) {
            sent.push_back(request);
            EXPECT_TRUE(control.allow_plain_http);
            if (control.progress) control.progress(request.body.size(), request.body.size());
            const std::string path = request.url.substr(std::string("http://127.0.0.1:1").size());
            std::vector<HttpResponse>& answers = scripted[path];
            if (answers.empty()) return ok(lists(path));
            HttpResponse answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        return settings;
    }

    static HttpResponse ok(std::string body, long status = 200) {
        HttpResponse response;
        response.answered = true;
        response.status = status;
        response.body = std::move(body);
        return response;
    }

    static HttpResponse dropped() {
        HttpResponse response;
        response.error = "Empty reply from server";
        return response;
    }

    static std::string lists(const std::string& path) {
        if (path == "/api/game/versions") return R"([{"id":13001,"name":"11.2.0"}])";
        if (path == "/api/data/game") return R"({"patches":{"retail":["11.2.0"]}})";
        if (path.ends_with("/upload-file")) return R"({"id":4711})";
        if (path.ends_with("/version")) return R"({"id":"w-9"})";
        return "{}";
    }

    std::vector<std::string> posted() const {
        std::vector<std::string> urls;
        for (const HttpRequest& request : sent) {
            if (request.method == "POST") urls.push_back(request.url);
        }
        return urls;
    }

    test::TempDir dir;
    std::filesystem::path project;
    std::map<std::string, std::vector<HttpResponse>> scripted;
    std::vector<HttpRequest> sent;
    std::vector<long long> pauses;
    bool cancel_in_pause = false;
};

TEST_F(StoredProject, EachNamedServiceGetsTheVersionOnceAndTheRecordSaysWhere) {
    const UploadSettings settings = settings_with({});
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_TRUE(report.ok) << upload_report_text(report);
    EXPECT_EQ(report.label, "1.0.0");
    EXPECT_EQ(report.release_type, "beta");
    ASSERT_EQ(report.outcomes.size(), 2u);  // the TOC names no WoWInterface ID
    EXPECT_EQ(report.outcomes[0].file_id, "4711");
    EXPECT_EQ(report.outcomes[1].file_id, "w-9");
    for (const HttpRequest& request : sent) {
        bool carries = false;
        for (const HttpHeader& header : request.headers) {
            carries = carries || header.value.find(token) != std::string::npos;
        }
        EXPECT_TRUE(carries) << request.url;
        EXPECT_EQ(request.body.find(token), std::string::npos);
    }
    const std::vector<UploadEntry> records = read_uploads(project);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].service, "curseforge");
    EXPECT_EQ(records[0].label, "1.0.0");
    EXPECT_EQ(records[0].release_type, "beta");
    EXPECT_EQ(records[1].file_id, "w-9");
    // The changelog the history names, in the markup it names.
    const HttpRequest* curseforge = nullptr;
    for (const HttpRequest& request : sent) {
        if (request.url.ends_with("/upload-file")) curseforge = &request;
    }
    ASSERT_NE(curseforge, nullptr);
    EXPECT_NE(curseforge->body.find(R"("changelog":"- neu","changelogType":"text")"),
              std::string::npos);
    EXPECT_EQ(uploads_of_version(records, 1), "CurseForge (Datei 4711); Wago (Datei w-9)");
    EXPECT_EQ(test::read_file(project / "uploads.jsonl").find(token), std::string::npos);

    // The second upload of the version is refused before anything is sent.
    sent.clear();
    const UploadReport again = upload_version(project, 1, settings);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(again.outcomes[0].message, "Version 0001 ist schon bei CurseForge hochgeladen.");
    EXPECT_EQ(read_uploads(project).size(), 2u);
}

// A compressed release whose changelog is the author's own file under another name: the
// history's record of it, not the file's name, says where it is and what markup it has.
TEST_F(StoredProject, ACompressedReleasesChangelogIsTheOneItsHistoryNames) {
    const std::string news = "## Neu\n\n- *Rahmen* sitzt \"richtig\"\n" + std::string(2000, '=');
    test::write_file(project / "MeinAddon-v0002.zip",
                     test::stored_zip({{"MeinAddon/MeinAddon.toc", toc, 0, true},
                                       {"MeinAddon/CHANGELOG.md", "- nicht diese", 0, true},
                                       {"MeinAddon/Docs/Neues.txt", news, 0, true}}));
    HistoryRecord record;
    record.version = 2;
    record.project = "MeinAddon";
    record.zip = "MeinAddon-v0002.zip";
    record.curseforge_ready = true;
    record.switches.compress = true;
    record.release_version = "v2.0";
    record.release_type = "release";
    record.changelog_file = "MeinAddon/Docs/Neues.txt";
    record.changelog_markup = "markdown";
    test::write_file(project / "history.jsonl",
                     test::read_file(project / "history.jsonl") + format_history_line(record));

    const UploadReport report = upload_version(project, 2, settings_with({}));
    ASSERT_TRUE(report.ok) << upload_report_text(report);
    const std::string escaped = "## Neu\\n\\n- *Rahmen* sitzt \\\"richtig\\\"\\n";
    const HttpRequest* curseforge = nullptr;
    const HttpRequest* wago = nullptr;
    for (const HttpRequest& request : sent) {
        if (request.url.ends_with("/upload-file")) curseforge = &request;
        if (request.url.ends_with("/abcd1234/version")) wago = &request;
    }
    ASSERT_NE(curseforge, nullptr);
    ASSERT_NE(wago, nullptr);
    EXPECT_NE(curseforge->body.find("\"changelog\":\"" + escaped), std::string::npos)
        << curseforge->body.substr(0, 400);
    EXPECT_NE(curseforge->body.find(std::string(2000, '=') + "\",\"changelogType\":\"markdown\""),
              std::string::npos);
    EXPECT_NE(wago->body.find("\"changelog\":\"" + escaped), std::string::npos)
        << wago->body.substr(0, 400);
    EXPECT_EQ(wago->body.find("nicht diese"), std::string::npos);
    // The archive goes as it is, deflated entries and all.
    EXPECT_NE(curseforge->body.find(test::read_file(project / "MeinAddon-v0002.zip")),
              std::string::npos);
}

TEST_F(StoredProject, FailedConnectionsAreTriedAgainWithAGrowingPause) {
    UploadSettings settings = settings_with(
        {{"/api/projects/123/upload-file", {dropped(), ok("busy", 503), ok("{\"id\":5}")}}});
    settings.services = {Service::curseforge};
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_TRUE(report.ok) << upload_report_text(report);
    EXPECT_EQ(report.outcomes[0].attempts, 3);
    EXPECT_EQ(pauses, (std::vector<long long>{2000, 4000}));
    EXPECT_EQ(posted().size(), 3u);

    // Four failures in a row are reported, nothing recorded.
    sent.clear();
    pauses.clear();
    store_version(2, true, "MeinAddon-v0002.zip");
    settings = settings_with({{"/api/projects/123/upload-file",
                               {dropped(), dropped(), dropped(), dropped(), ok("{}")}}});
    settings.services = {Service::curseforge};
    const UploadReport failed = upload_version(project, 2, settings);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.outcomes[0].state, UploadOutcome::State::failed);
    EXPECT_EQ(failed.outcomes[0].message,
              "Nicht hochgeladen nach 4 Versuchen: Empty reply from server");
    EXPECT_EQ(pauses, (std::vector<long long>{2000, 4000, 8000}));
    EXPECT_FALSE(already_uploaded(read_uploads(project), 2, Service::curseforge));
}

TEST_F(StoredProject, ATokenWithALineBreakIsNeverSent) {
    for (const std::string& bad : {std::string("tok\r\nX-Evil: 1"), std::string("tok\n"),
                                   std::string("a\0b", 3), std::string("t\x7f")}) {
        SCOPED_TRACE(bad);
        sent.clear();
        UploadSettings settings = settings_with({});
        settings.token = [bad](Service) { return bad; };
        const UploadReport report = upload_version(project, 1, settings);
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(report.outcomes.at(0).message,
                  "Das Token für CurseForge enthält Steuerzeichen (CF_API_KEY).");
    }
}

TEST_F(StoredProject, ARefusalIsNotRetriedAndAServerErrorIsNotRecorded) {
    UploadSettings settings =
        settings_with({{"/api/projects/123/upload-file", {ok(R"({"errorMessage":"Nope"})", 400)}},
                       {"/api/projects/abcd1234/version", {ok("{}", 500)}}});
    const UploadReport report = upload_version(project, 1, settings);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.outcomes[0].state, UploadOutcome::State::refused);
    EXPECT_EQ(report.outcomes[0].message, "CurseForge lehnt ab: HTTP 400: Nope");
    EXPECT_EQ(report.outcomes[1].state, UploadOutcome::State::failed);
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(read_uploads(project).empty());
}

TEST_F(StoredProject, CancellingDuringAPauseStopsEverything) {
    UploadSettings settings =
        settings_with({{"/api/projects/123/upload-file", {dropped(), ok("{\"id\":1}")}}});
    cancel_in_pause = true;
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_EQ(report.outcomes.size(), 1u);  // Wago is not started
    EXPECT_EQ(report.outcomes[0].state, UploadOutcome::State::cancelled);
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_TRUE(read_uploads(project).empty());

    // A cancel the transfer itself saw.
    sent.clear();
    settings = settings_with({});
    bool stop = false;
    settings.cancelled = [&stop] { return stop; };
    const auto send = settings.send;
    settings.send = [&](const HttpRequest& request, const HttpControl& control) {
        if (request.method != "POST") return send(request, control);
        stop = true;
        EXPECT_TRUE(control.cancelled());
        HttpResponse response;
        response.cancelled = true;
        return response;
    };
    const UploadReport stopped = upload_version(project, 1, settings);
    EXPECT_EQ(stopped.outcomes.back().state, UploadOutcome::State::cancelled);
    EXPECT_TRUE(read_uploads(project).empty());
}

TEST_F(StoredProject, WhatTheHistoryNamesIsCheckedBeforeAnythingIsRead) {
    // Every archive named below exists, beside the project folder too, so only the checks
    // keep them from being read.
    const std::string archive = test::read_file(project / "MeinAddon-v0001.zip");
    for (const char* name : {"MeinAddon-v0002.zip", ".x-v0005.zip", "x-v0006.zip"}) {
        test::write_file(project / name, archive);
    }
    test::write_file(dir / "MeinAddon-v0003.zip", archive);
    struct Case {
        std::int32_t version;
        bool ready;
        const char* zip;
        const char* message_start;
    };
    const Case cases[] = {
        {2, false, "MeinAddon-v0002.zip", "Version 0002 ist nicht bereit"},
        {3, true, "../MeinAddon-v0003.zip", "Die Historie nennt kein Archiv dieser Version"},
        {4, true, "MeinAddon-v0001.zip", "Die Historie nennt kein Archiv dieser Version"},
        {5, true, ".x-v0005.zip", "Die Historie nennt kein Archiv dieser Version"},
        {6, true, "sub\\x-v0006.zip", "Die Historie nennt kein Archiv dieser Version"},
        {7, true, "", "Die Historie nennt kein Archiv dieser Version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        HistoryRecord record;
        record.version = c.version;
        record.zip = c.zip;
        record.curseforge_ready = c.ready;
        test::write_file(project / "history.jsonl",
                         test::read_file(project / "history.jsonl") + format_history_line(record));
        sent.clear();
        const UploadReport report = upload_version(project, c.version, settings_with({}));
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(report.message.starts_with(c.message_start)) << report.message;
        EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(upload_version(project, 9, settings_with({})).message,
              "Version 0009 steht nicht in der Historie.");
}

TEST_F(StoredProject, ALinkInTheArchivesPlaceIsNotFollowed) {
    std::filesystem::rename(project / "MeinAddon-v0001.zip", dir / "elsewhere.zip");
    std::error_code error;
    std::filesystem::create_symlink(dir / "elsewhere.zip", project / "MeinAddon-v0001.zip", error);
    if (error) GTEST_SKIP() << "no links here";
    const UploadReport report = upload_version(project, 1, settings_with({}));
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(report.message.starts_with("Archiv nicht lesbar")) << report.message;
    EXPECT_TRUE(sent.empty());
}

TEST_F(StoredProject, ALinkInTheRecordsPlaceIsNeitherFollowedNorWrittenThrough) {
    test::write_file(dir / "other.txt", "fremd\n");
    std::error_code error;
    std::filesystem::create_symlink(dir / "other.txt", project / "uploads.jsonl", error);
    if (error) GTEST_SKIP() << "no links here";
    UploadSettings settings = settings_with({});
    settings.services = {Service::wago};
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].state, UploadOutcome::State::uploaded);
    EXPECT_TRUE(report.outcomes[0].message.starts_with("Upload-Liste nicht schreibbar"))
        << report.outcomes[0].message;
    EXPECT_EQ(test::read_file(dir / "other.txt"), "fremd\n");
}

TEST_F(StoredProject, ACheckBuildsEveryRequestAndSendsNone) {
    UploadSettings settings = settings_with({});
    settings.check_only = true;
    settings.token = [](Service) { return std::nullopt; };
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_TRUE(report.ok) << upload_report_text(report);
    EXPECT_TRUE(posted().empty());
    for (const UploadOutcome& outcome : report.outcomes) {
        EXPECT_EQ(outcome.state, UploadOutcome::State::previewed);
        EXPECT_NE(outcome.preview.find("POST http://127.0.0.1:1/api/projects/"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(project / "uploads.jsonl"));
}

TEST_F(StoredProject, ARecordThatCannotBeWrittenIsSaidButTheUploadStands) {
    UploadSettings settings = settings_with({});
    settings.services = {Service::wago};
    FileOps files = system_file_ops();
    files.write = [](FileHandle, const void*, std::size_t, std::error_code& error) {
        error = std::make_error_code(std::errc::no_space_on_device);
        return false;
    };
    settings.files = &files;
    const UploadReport report = upload_version(project, 1, settings);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].state, UploadOutcome::State::uploaded);
    EXPECT_TRUE(report.outcomes[0].message.starts_with("Upload-Liste nicht geschrieben"))
        << report.outcomes[0].message;
}

}  // namespace
}  // namespace kistel::upload
