#pragma once

// Uploading one stored version of a project: its history line says whether it is ready
// and which release it is, its archive what goes where; each service the archive names
// (or each one asked for) gets its request, through the HTTP port, with retries after a
// failed connection, and each upload a service takes is recorded in uploads.jsonl.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/http.h"
#include "upload/service_requests.h"
#include "upload/services.h"

namespace kistel::upload {

struct UploadSettings {
    std::vector<Service> services;  // empty: every service the archive names an ID for
    // The token for a service; nothing when there is none. Asked only for a service that
    // is to be sent to.
    std::function<std::optional<std::string>(Service)> token;
    std::filesystem::path cache_folder;  // for the services' version lists; empty: none
    std::string test_server;             // KISTEL_UPLOAD_TEST_SERVER; empty: the services
    bool check_only = false;             // build and show, send nothing
    std::function<HttpResponse(const HttpRequest&, const HttpControl&)> send = http_send;
    // Waits between attempts; returns false when cancelled meanwhile.
    std::function<bool(std::chrono::milliseconds)> pause;
    std::function<bool()> cancelled;
    std::function<void(Service, std::uint64_t sent, std::uint64_t total)> progress;
    std::function<void(const std::string&)> say;  // a line for the user: a retry, say
    std::chrono::seconds time_limit{600};
    int attempts = 4;
    std::chrono::milliseconds first_pause{2000};  // doubled after each further failure
    const FileOps* files = nullptr;               // for uploads.jsonl; null: the system's
};

struct UploadOutcome {
    enum class State { uploaded, previewed, refused, failed, cancelled };
    Service service = Service::curseforge;
    State state = State::refused;
    std::string project_id;
    std::string message;  // German: the reason, or the service's own words
    std::string file_id;
    std::string url;
    std::string preview;  // with check_only: what would be sent
    int attempts = 0;     // requests made for the upload itself
};

struct UploadReport {
    bool ok = false;      // every service asked for took it (or, checking, could)
    std::string message;  // why nothing was tried, when that is so
    std::int32_t version = 0;
    std::string label;
    std::string release_type;
    std::vector<UploadOutcome> outcomes;
};

// What an upload of the stored version `version` of the project in `project_dir` takes:
// its history's last line naming that version (ready, the release version and type, the
// changelog's name) and the archive it names, read. False, with `error` in German, when the
// version is not ready or either cannot be read.
bool read_stored_release(const std::filesystem::path& project_dir, std::int32_t version,
                         Release& release, std::string& error);

// Uploads that stored version.
UploadReport upload_version(const std::filesystem::path& project_dir, std::int32_t version,
                            const UploadSettings& settings);

// "hochgeladen", "geprüft", "abgelehnt", "fehlgeschlagen", "abgebrochen".
std::string_view outcome_word(UploadOutcome::State state);

// The report's lines for a person, ending in a line feed.
std::string upload_report_text(const UploadReport& report);

// The report as a JSON array of objects, one per service.
std::string upload_report_json(const UploadReport& report);

}  // namespace kistel::upload
