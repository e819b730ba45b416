#include "upload/service_requests.h"

#include <algorithm>

#include "history/history_line.h"
#include "upload/json_value.h"

namespace kistel::upload {

namespace {

std::string json_text(const std::string& text) {
    return "\"" + json_escape(text) + "\"";
}

std::string json_list(const std::vector<std::string>& items, bool quoted) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += quoted ? json_text(items[i]) : items[i];
    }
    return out + "]";
}

std::string wago_stability(const std::string& release_type) {
    return release_type == "release" ? "stable" : release_type;
}

// Wago's "supported_<type>_patches" lists: what its list knows for each game type the
// archive has; a type none of whose patches it knows keeps them as the TOC names them, and
// Wago gives that type its current patch.
std::string wago_metadata(const Release& release, const std::vector<GamePatch>& patches,
                          const std::vector<ServiceVersion>& mapped) {
    std::vector<std::string> types;
    for (const GamePatch& patch : patches) {
        if (std::find(types.begin(), types.end(), patch.game_type) == types.end()) {
            types.push_back(patch.game_type);
        }
    }
    std::string json = "{\"label\":" + json_text(release.label) +
                       ",\"stability\":" + json_text(wago_stability(release.release_type)) +
                       ",\"changelog\":" + json_text(release.facts.changelog);
    for (const std::string& type : types) {
        std::vector<std::string> values;
        for (const ServiceVersion& version : mapped) {
            if (version.game_type == type) values.push_back(version.patch);
        }
        if (values.empty()) {
            for (const GamePatch& patch : patches) {
                if (patch.game_type == type) values.push_back(patch.patch);
            }
        }
        json += ",\"supported_" + type + "_patches\":" + json_list(values, true);
    }
    return json + "}";
}

std::string readable(std::string text, const std::string& secret) {
    if (!secret.empty()) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at)) {
            text.replace(at, secret.size(), "***");
        }
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    constexpr std::size_t shown = 300;
    if (text.size() > shown) text = text.substr(0, shown) + " …";
    return text;
}

}  // namespace

std::string project_id_for(Service service, const ArchiveFacts& facts) {
    switch (service) {
        case Service::curseforge:
            return facts.curse_project_id;
        case Service::wago:
            return facts.wago_id;
        case Service::wowinterface:
            return facts.wowi_id;
    }
    return {};
}

std::vector<GamePatch> release_patches(const ArchiveFacts& facts) {
    std::vector<std::string> values;
    for (const TocInterfaces& toc : facts.interfaces) {
        values.insert(values.end(), toc.values.begin(), toc.values.end());
    }
    return game_patches(values);
}

bool build_upload_request(Service service, const Release& release,
                          const std::vector<ServiceVersion>& list, const std::string& origin,
                          UploadRequest& request, std::string& error) {
    request = UploadRequest{};
    request.service = service;
    request.project_id = project_id_for(service, release.facts);
    const std::string title(service_title(service));
    if (request.project_id.empty()) {
        error = "Keine Projekt-ID für " + title + " in den TOC-Dateien des Archivs.";
        return false;
    }
    if (!valid_project_id(service, request.project_id)) {
        error = "Die Projekt-ID für " + title + " ist keine gültige ID: " + request.project_id;
        return false;
    }
    const std::vector<GamePatch> patches = release_patches(release.facts);
    if (patches.empty()) {
        error = "Die TOC-Dateien des Archivs nennen keine Spielversion (## Interface:).";
        return false;
    }
    const std::vector<ServiceVersion> mapped = map_patches(patches, list, request.unknown_patches);
    for (const ServiceVersion& version : mapped) {
        if (std::find(request.game_versions.begin(), request.game_versions.end(), version.id) ==
            request.game_versions.end()) {
            request.game_versions.push_back(version.id);
        }
    }
    if (request.game_versions.empty() && service != Service::wago) {
        std::string named;
        for (const GamePatch& patch : patches) named += (named.empty() ? "" : ", ") + patch.patch;
        error = title + " kennt keine der Spielversionen des Archivs: " + named;
        return false;
    }

    const FormPart file{service == Service::wowinterface ? "updatefile" : "file", release.archive,
                        release.zip_name, "application/zip"};
    switch (service) {
        case Service::curseforge: {
            const std::string metadata =
                "{\"changelog\":" + json_text(release.facts.changelog) + ",\"changelogType\":" +
                json_text(release.facts.changelog_type.empty() ? "text"
                                                               : release.facts.changelog_type) +
                ",\"displayName\":" + json_text(release.label) +
                ",\"gameVersions\":" + json_list(request.game_versions, false) +
                ",\"releaseType\":" + json_text(release.release_type) + "}";
            request.parts = {{"metadata", metadata, {}, "application/json"}, file};
            break;
        }
        case Service::wago:
            request.parts = {
                {"metadata", wago_metadata(release, patches, mapped), {}, "application/json"},
                file};
            break;
        case Service::wowinterface: {
            std::string compatible;
            for (const std::string& id : request.game_versions) {
                compatible += (compatible.empty() ? "" : ",") + id;
            }
            request.parts = {{"id", request.project_id, {}, {}},
                             {"version", release.label, {}, {}},
                             {"compatible", compatible, {}, {}},
                             {"changelog", release.facts.changelog, {}, {}},
                             file};
            break;
        }
    }
    const MultipartBody body = multipart_body(request.parts);
    request.http.method = "POST";
    request.http.url = origin + upload_path(service, request.project_id);
    request.http.headers = {{"Content-Type", body.content_type}, {"Accept", "application/json"}};
    request.http.body = body.body;
    return true;
}

HttpRequest version_list_request(Service service, const std::string& origin) {
    HttpRequest request;
    request.url = origin + versions_path(service);
    request.headers = {{"Accept", "application/json"}};
    return request;
}

HttpHeader token_header(Service service, const std::string& token) {
    switch (service) {
        case Service::curseforge:
            return {"X-Api-Token", token};
        case Service::wago:
            return {"Authorization", "Bearer " + token};
        case Service::wowinterface:
            return {"x-api-token", token};
    }
    return {};
}

std::string request_preview(const UploadRequest& request) {
    std::string text = std::string(service_title(request.service)) + ": " + request.http.method +
                       " " + request.http.url + "\n";
    text += "  " + token_header(request.service, "").name + ": (Token aus " +
            std::string(token_variable(request.service)) + ", nicht gezeigt)\n";
    for (const HttpHeader& header : request.http.headers) {
        text += "  " + header.name + ": " + header.value + "\n";
    }
    for (const FormPart& part : request.parts) {
        if (!part.file_name.empty()) {
            text += "  Teil " + part.name + ": Datei " + part.file_name + " (" + part.content_type +
                    ", " + std::to_string(part.value.size()) + " Bytes)\n";
        } else {
            text += "  Teil " + part.name + ": " + part.value + "\n";
        }
    }
    if (!request.unknown_patches.empty()) {
        std::string named;
        for (const std::string& patch : request.unknown_patches) {
            named += (named.empty() ? "" : ", ") + patch;
        }
        text += "  nicht in der Liste des Dienstes: " + named + "\n";
    }
    return text;
}

UploadAnswer read_upload_answer(Service service, const HttpResponse& response,
                                const std::string& secret) {
    UploadAnswer answer;
    const std::optional<JsonValue> json = parse_json(response.body);
    const bool success = response.answered && response.status >= 200 && response.status < 300;
    if (!success) {
        std::string reason;
        if (json) {
            for (const char* key : {"errorMessage", "message", "error", "errors"}) {
                reason = json->member_text(key);
                if (!reason.empty()) break;
            }
        }
        if (reason.empty()) reason = response.body;
        answer.message = "HTTP " + std::to_string(response.status) +
                         (reason.empty() ? std::string() : ": " + readable(reason, secret));
        return answer;
    }
    answer.ok = true;
    if (!json) return answer;
    // WoWInterface answers with a list of the updated files; the others with one object.
    const JsonValue* object = &*json;
    if (json->is(JsonValue::Kind::array) && !json->items.empty()) object = &json->items.front();
    if (const JsonValue* data = object->member("data"); data && data->is(JsonValue::Kind::object)) {
        object = data;
    }
    answer.file_id = readable(object->member_text("id"), secret);
    for (const char* key : {"url", "link", "download_url"}) {
        answer.url = readable(object->member_text(key), secret);
        if (!answer.url.empty()) break;
    }
    (void)service;
    return answer;
}

}  // namespace kistel::upload
