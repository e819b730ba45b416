#include "upload/service_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/json_value.h"

namespace kistel::upload {
namespace {

Release sample_release() {
    Release release;
    release.version = 7;
    release.label = "1.2.3 \"Ä\"";
    release.release_type = "beta";
    release.zip_name = "MeinAddon-v0007.zip";
    release.archive = std::string("PK\x03\x04 body -----") + std::string(200, '\x00');
    release.facts.top_folder = "MeinAddon";
    release.facts.curse_project_id = "123";
    release.facts.wago_id = "abcd1234";
    release.facts.wowi_id = "5555";
    release.facts.interfaces = {{"MeinAddon/MeinAddon.toc", {"110200", "110107"}},
                                {"MeinAddon/MeinAddon_Vanilla.toc", {"11507"}}};
    release.facts.changelog = "- neu\n- \"zitiert\"\n";
    release.facts.changelog_type = "markdown";
    return release;
}

const std::vector<ServiceVersion> curseforge_list = {
    {"13001", "11.2.0", ""}, {"13002", "11.1.7", ""}, {"12001", "1.15.7", ""}};

// The parts of a body as its boundary splits it: name -> content.
std::map<std::string, std::string> split_body(const UploadRequest& request) {
    const std::string& type = request.http.headers.front().value;
    const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
    std::map<std::string, std::string> parts;
    const std::string& body = request.http.body;
    std::size_t at = body.find(boundary);
    EXPECT_EQ(at, 0u);
    while (at != std::string::npos) {
        const std::size_t start = at + boundary.size();
        if (body.compare(start, 2, "--") == 0) {
            EXPECT_EQ(body.substr(start), "--\r\n");
            break;
        }
        const std::size_t next = body.find("\r\n" + boundary, start);
        const std::string part = body.substr(start + 2, next - start - 2);
        const std::size_t name = part.find("name=\"") + 6;
        const std::size_t content = part.find("\r\n\r\n") + 4;
        parts[part.substr(name, part.find('"', name) - name)] = part.substr(content);
        at = next == std::string::npos ? next : next + 2;
    }
    return parts;
}

TEST(ServiceRequests, CurseForgeGetsMetadataAndTheFile) {
    const Release release = sample_release();
    UploadRequest request;
    std::string error;
    ASSERT_TRUE(build_upload_request(Service::curseforge, release, curseforge_list,
                                     "https://wow.curseforge.com", request, error))
        << error;
    EXPECT_EQ(request.http.method, "POST");
    EXPECT_EQ(request.http.url, "https://wow.curseforge.com/api/projects/123/upload-file");
    const auto parts = split_body(request);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts.at("file"), release.archive);
    const auto metadata = parse_json(parts.at("metadata"));
    ASSERT_TRUE(metadata) << parts.at("metadata");
    EXPECT_EQ(metadata->member_text("changelog"), release.facts.changelog);
    EXPECT_EQ(metadata->member_text("changelogType"), "markdown");
    EXPECT_EQ(metadata->member_text("displayName"), release.label);
    EXPECT_EQ(metadata->member_text("releaseType"), "beta");
    const JsonValue* versions = metadata->member("gameVersions");
    ASSERT_TRUE(versions && versions->is(JsonValue::Kind::array));
    std::vector<std::string> ids;
    for (const JsonValue& id : versions->items) {
        EXPECT_TRUE(id.is(JsonValue::Kind::number));
        ids.push_back(id.text);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"13001", "13002", "12001"}));
    EXPECT_NE(request.http.body.find("Content-Disposition: form-data; name=\"file\"; "
                                     "filename=\"MeinAddon-v0007.zip\"\r\nContent-Type: "
                                     "application/zip\r\n\r\n"),
              std::string::npos);
}

TEST(ServiceRequests, WagoAndWoWInterfaceGetTheirOwnFields) {
    Release release = sample_release();
    release.release_type = "release";
    UploadRequest wago;
    std::string error;
    const std::vector<ServiceVersion> wago_list = {{"11.2.0", "11.2.0", "retail"},
                                                   {"1.15.8", "1.15.8", "classic"}};
    ASSERT_TRUE(
        build_upload_request(Service::wago, release, wago_list, "http://127.0.0.1:1", wago, error));
    EXPECT_EQ(wago.http.url, "http://127.0.0.1:1/api/projects/abcd1234/version");
    const auto metadata = parse_json(split_body(wago).at("metadata"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->member_text("label"), release.label);
    EXPECT_EQ(metadata->member_text("stability"), "stable");
    EXPECT_EQ(metadata->member_text("changelog"), release.facts.changelog);
    // 11.1.7 is unknown to the list and left out; classic has no known patch, so its
    // own goes, for Wago to give it the current one.
    ASSERT_TRUE(metadata->member("supported_retail_patches"));
    EXPECT_EQ(metadata->member("supported_retail_patches")->items.size(), 1u);
    EXPECT_EQ(metadata->member("supported_classic_patches")->items.at(0).text, "1.15.7");
    EXPECT_EQ(wago.unknown_patches, (std::vector<std::string>{"11.1.7", "1.15.7"}));

    UploadRequest wowi;
    const std::vector<ServiceVersion> wowi_list = {{"11.2.0", "11.2.0", ""},
                                                   {"1.15.7", "1.15.7", ""}};
    ASSERT_TRUE(build_upload_request(Service::wowinterface, release, wowi_list,
                                     "https://api.wowinterface.com", wowi, error));
    EXPECT_EQ(wowi.http.url, "https://api.wowinterface.com/addons/update");
    const auto parts = split_body(wowi);
    EXPECT_EQ(parts.at("id"), "5555");
    EXPECT_EQ(parts.at("version"), release.label);
    EXPECT_EQ(parts.at("compatible"), "11.2.0,1.15.7");
    EXPECT_EQ(parts.at("changelog"), release.facts.changelog);
    EXPECT_EQ(parts.at("updatefile"), release.archive);
}

TEST(ServiceRequests, RequestsTheServiceWouldRefuseAreNotMade) {
    struct Case {
        const char* what;
        void (*change)(Release&);
        Service service;
        const char* error_start;
    };
    const Case cases[] = {
        {"no id", [](Release& r) { r.facts.curse_project_id.clear(); }, Service::curseforge,
         "Keine Projekt-ID für CurseForge"},
        {"an id that reaches into the path",
         [](Release& r) { r.facts.curse_project_id = "1/../../admin"; }, Service::curseforge,
         "Die Projekt-ID für CurseForge ist keine gültige ID"},
        {"a Wago id with a query", [](Release& r) { r.facts.wago_id = "a?b"; }, Service::wago,
         "Die Projekt-ID für Wago ist keine gültige ID"},
        {"no interface", [](Release& r) { r.facts.interfaces.clear(); }, Service::curseforge,
         "Die TOC-Dateien des Archivs nennen keine Spielversion"},
        {"no known version",
         [](Release& r) {
             r.facts.interfaces = {{"MeinAddon/MeinAddon.toc", {"90000"}}};
         },
         Service::wowinterface, "WoWInterface kennt keine der Spielversionen des Archivs: 9.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Release release = sample_release();
        c.change(release);
        UploadRequest request;
        std::string error;
        EXPECT_FALSE(
            build_upload_request(c.service, release, curseforge_list, "https://x", request, error));
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    }
}

TEST(ServiceRequests, TheTokenIsOnlyInItsHeaderAndThePreviewNamesItsSource) {
    const Release release = sample_release();
    UploadRequest request;
    std::string error;
    ASSERT_TRUE(build_upload_request(Service::curseforge, release, curseforge_list, "https://x",
                                     request, error));
    for (const HttpHeader& header : request.http.headers) {
        EXPECT_NE(header.name, "X-Api-Token");
        EXPECT_NE(header.name, "Authorization");
    }
    const std::string preview = request_preview(request);
    EXPECT_NE(preview.find("X-Api-Token: (Token aus CF_API_KEY, nicht gezeigt)"),
              std::string::npos);
    EXPECT_NE(preview.find("Teil file: Datei MeinAddon-v0007.zip (application/zip, 215 Bytes)"),
              std::string::npos)
        << preview;
    EXPECT_EQ(token_header(Service::curseforge, "t").name, "X-Api-Token");
    EXPECT_EQ(token_header(Service::wago, "t").value, "Bearer t");
    EXPECT_EQ(token_header(Service::wowinterface, "t").name, "x-api-token");
}

TEST(ServiceRequests, TheBoundaryIsInNoneOfTheValues) {
    // The boundary is made from the content, so a value can be made to hold the one the
    // first try takes: it has to try again.
    const MultipartBody first = multipart_body({{"a", "x", {}, {}}});
    EXPECT_EQ(multipart_body({{"a", "x", {}, {}}}).boundary, first.boundary);
    std::vector<FormPart> holding = {{"a", "x", {}, {}}};
    for (int round = 0; round < 3; ++round) {
        const MultipartBody now = multipart_body(holding);
        EXPECT_EQ(holding[0].value.find(now.boundary), std::string::npos);
        holding[0].value += "--" + now.boundary + "\r\n";
    }
    MultipartBody body;
    // A name with a quote or a line break cannot end its header early.
    body = multipart_body({{"a\"b\r\nX: y", "v", "f\".zip", "application/zip"}});
    EXPECT_NE(body.body.find("name=\"a%22b%0D%0AX: y\"; filename=\"f%22.zip\""), std::string::npos);
}

TEST(ServiceRequests, AnswersGiveTheIdOrTheServicesReason) {
    struct Case {
        Service service;
        long status;
        const char* body;
        bool ok;
        const char* id_or_message;
    };
    const Case cases[] = {
        {Service::curseforge, 200, R"({"id":20402})", true, "20402"},
        {Service::wago, 201, R"({"data":{"id":"r-1","url":"https://u"}})", true, "r-1"},
        {Service::wowinterface, 202, R"([{"id":"8163","title":"A"}])", true, "8163"},
        {Service::wowinterface, 200, "not json", true, ""},
        {Service::curseforge, 400, R"({"errorCode":1018,"errorMessage":"Invalid game version"})",
         false, "HTTP 400: Invalid game version"},
        {Service::wago, 422, R"({"message":"The label has already been taken."})", false,
         "HTTP 422: The label has already been taken."},
        {Service::wowinterface, 403, R"({"error":"Not your addon"})", false,
         "HTTP 403: Not your addon"},
        {Service::curseforge, 500, "<h1>Down\nfor\tnow</h1>", false,
         "HTTP 500: <h1>Down for now</h1>"},
        {Service::curseforge, 401, R"({"errorMessage":"token SECRET unknown"})", false,
         "HTTP 401: token *** unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        HttpResponse response;
        response.answered = true;
        response.status = c.status;
        response.body = c.body;
        const UploadAnswer answer = read_upload_answer(c.service, response, "SECRET");
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(c.ok ? answer.file_id : answer.message, c.id_or_message);
    }
}

}  // namespace
}  // namespace kistel::upload
