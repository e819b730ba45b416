#include "upload/upload_run.h"

#include <algorithm>
#include <thread>

#include "base/project_names.h"
#include "history/history_line.h"
#include "upload/upload_record.h"

namespace kistel::upload {

namespace {

using State = UploadOutcome::State;

struct StoredVersion {
    HistoryRecord record;
    std::string release_version;
    std::string release_type;
    std::string changelog_name;    // its archive path, where the run recorded one
    std::string changelog_markup;  // "markdown", "text" or "html", where recorded
};

// The last line of the history naming `version`.
bool find_stored_version(const std::filesystem::path& project_dir, std::int32_t version,
                         StoredVersion& stored, std::string& error) {
    const FileOps& files = system_file_ops();
    std::error_code code;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read(project_dir / history_file_name, size, code);
    if (file == no_file) {
        error = "Keine Historie für dieses Projekt.";
        return false;
    }
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64u << 20)), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t got = 0;
        if (!files.read(file, text.data() + done, text.size() - done, got, code) || got == 0) break;
        done += got;
    }
    text.resize(done);
    files.close(file, code);
    std::string_view found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (json_int_value(line, "version") == version) found = line;
        start = end + 1;
    }
    if (found.empty()) {
        error = "Version " + format_version(version) + " steht nicht in der Historie.";
        return false;
    }
    stored.record = parse_history_line(found);
    stored.release_version = json_string_value(found, "release_version");
    stored.release_type = json_string_value(found, "release_type");
    stored.changelog_name = stored.record.changelog_file;
    stored.changelog_markup = stored.record.changelog_markup;
    return true;
}

// The archive's name as the history gives it must be this version's own file in the
// project folder: no folder in it, no way out of it.
bool plain_archive_name(const std::string& zip, std::int32_t version) {
    const std::string tail =
        std::string(version_marker) + format_version(version) + std::string(archive_extension);
    return zip.size() > tail.size() &&
           zip.compare(zip.size() - tail.size(), tail.size(), tail) == 0 &&
           zip.find_first_of("/\\:") == std::string::npos && zip.find('\0') == std::string::npos &&
           zip.front() != '.';
}

bool is_retryable(const HttpResponse& response) {
    if (response.cancelled) return false;
    if (!response.answered) return true;
    return response.status == 429 || response.status == 502 || response.status == 503 ||
           response.status == 504;
}

class Sender {
  public:
    Sender(const UploadSettings& settings, Service service, std::optional<std::string> token,
           bool plain)
        : settings_(settings), service_(service), token_(std::move(token)), plain_(plain) {}

    bool cancelled() const { return settings_.cancelled && settings_.cancelled(); }

    // Sends with the token's header, again after a failed connection or a busy server,
    // pausing longer each time. `attempts` counts the requests made.
    HttpResponse send(HttpRequest request, bool with_progress, int& attempts) {
        if (token_) request.headers.push_back(token_header(service_, *token_));
        HttpControl control;
        control.time_limit = settings_.time_limit;
        control.allow_plain_http = plain_;
        control.cancelled = settings_.cancelled;
        if (with_progress && settings_.progress) {
            control.progress = [this](std::uint64_t sent, std::uint64_t total) {
                settings_.progress(service_, sent, total);
            };
        }
        std::chrono::milliseconds wait = settings_.first_pause;
        HttpResponse response;
        for (attempts = 1;; ++attempts) {
            response = settings_.send(request, control);
            if (cancelled()) response.cancelled = true;
            if (!is_retryable(response) || attempts >= settings_.attempts) break;
            if (settings_.say) {
                const std::string why =
                    response.answered ? "HTTP " + std::to_string(response.status) : response.error;
                settings_.say(std::string(service_title(service_)) + ": Versuch " +
                              std::to_string(attempts) + " fehlgeschlagen (" + redact(why) +
                              "), neuer Versuch in " + std::to_string((wait.count() + 999) / 1000) +
                              " s");
            }
            if (!pause(wait)) {
                response = HttpResponse{};
                response.cancelled = true;
                break;
            }
            wait *= 2;
        }
        return response;
    }

    std::string redact(std::string text) const {
        if (!token_ || token_->empty()) return text;
        for (std::size_t at = text.find(*token_); at != std::string::npos;
             at = text.find(*token_, at)) {
            text.replace(at, token_->size(), "***");
        }
        return text;
    }

    const std::optional<std::string>& token() const { return token_; }

  private:
    bool pause(std::chrono::milliseconds wait) const {
        if (settings_.pause) return settings_.pause(wait);
        // In short steps, so that Abbrechen is not kept waiting.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (cancelled()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !cancelled();
    }

    const UploadSettings& settings_;
    Service service_;
    std::optional<std::string> token_;
    bool plain_;
};

std::string failure_words(const HttpResponse& response, const Sender& sender) {
    if (response.timed_out) return "Zeitlimit überschritten";
    return sender.redact(response.error.empty() ? "keine Antwort" : response.error);
}

// The service's versions: from the cache while it is fresh, else asked for and kept.
std::optional<std::vector<ServiceVersion>> version_list(Service service, const std::string& origin,
                                                        const UploadSettings& settings,
                                                        Sender& sender, std::string& error,
                                                        bool& cancelled) {
    const bool use_cache = settings.test_server.empty();
    if (use_cache) {
        if (const std::optional<std::string> cached =
                cached_version_list(settings.cache_folder, service)) {
            if (auto list = parse_version_list(service, *cached)) return list;
        }
    }
    int attempts = 0;
    const HttpResponse response =
        sender.send(version_list_request(service, origin), false, attempts);
    if (response.cancelled) {
        cancelled = true;
        return std::nullopt;
    }
    if (!response.answered) {
        error = "Versionsliste nicht geholt: " + failure_words(response, sender);
        return std::nullopt;
    }
    if (response.status < 200 || response.status >= 300) {
        error = "Versionsliste abgelehnt: " +
                read_upload_answer(service, response, sender.token().value_or("")).message;
        return std::nullopt;
    }
    auto list = parse_version_list(service, response.body);
    if (!list) {
        error = "Versionsliste des Dienstes nicht lesbar.";
        return std::nullopt;
    }
    if (use_cache) store_version_list(settings.cache_folder, service, response.body);
    return list;
}

UploadOutcome upload_to(Service service, const Release& release, const std::string& origin,
                        bool plain, const std::filesystem::path& project_dir,
                        const std::vector<UploadEntry>& done, const UploadSettings& settings) {
    UploadOutcome outcome;
    outcome.service = service;
    outcome.project_id = project_id_for(service, release.facts);
    const std::string title(service_title(service));
    if (outcome.project_id.empty()) {
        outcome.message = "Keine Projekt-ID für " + title + " in den TOC-Dateien des Archivs.";
        return outcome;
    }
    if (already_uploaded(done, release.version, service)) {
        outcome.message = "Version " + format_version(release.version) + " ist schon bei " + title +
                          " hochgeladen.";
        return outcome;
    }
    std::optional<std::string> token = settings.token ? settings.token(service) : std::nullopt;
    if (token && token->empty()) token.reset();
    // A token goes into a header line: a line break in it would start another header.
    if (token && std::any_of(token->begin(), token->end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) {
        outcome.message = "Das Token für " + title + " enthält Steuerzeichen (" +
                          std::string(token_variable(service)) + ").";
        return outcome;
    }
    if (!token && !settings.check_only) {
        outcome.message =
            "Kein Token für " + title + " (" + std::string(token_variable(service)) + ").";
        return outcome;
    }
    Sender sender(settings, service, token, plain);
    std::string error;
    bool cancelled = false;
    std::optional<std::vector<ServiceVersion>> list;
    if (token || !settings.test_server.empty() || !settings.check_only) {
        list = version_list(service, origin, settings, sender, error, cancelled);
    } else {
        if (const std::optional<std::string> cached =
                cached_version_list(settings.cache_folder, service)) {
            list = parse_version_list(service, *cached);
        }
        if (!list) error = "Versionsliste nicht im Zwischenspeicher und kein Token, sie zu holen.";
    }
    if (cancelled) {
        outcome.state = State::cancelled;
        outcome.message = "Abgebrochen.";
        return outcome;
    }
    if (!list) {
        outcome.state = State::failed;
        outcome.message = error;
        return outcome;
    }
    UploadRequest request;
    if (!build_upload_request(service, release, *list, origin, request, outcome.message)) {
        return outcome;
    }
    if (settings.check_only) {
        outcome.state = State::previewed;
        outcome.preview = request_preview(request);
        return outcome;
    }
    const HttpResponse response = sender.send(std::move(request.http), true, outcome.attempts);
    if (response.cancelled) {
        outcome.state = State::cancelled;
        outcome.message = "Abgebrochen.";
        return outcome;
    }
    if (!response.answered) {
        outcome.state = State::failed;
        outcome.message = "Nicht hochgeladen nach " + std::to_string(outcome.attempts) +
                          " Versuchen: " + failure_words(response, sender);
        return outcome;
    }
    const UploadAnswer answer = read_upload_answer(service, response, *token);
    if (!answer.ok) {
        outcome.state = response.status >= 500 ? State::failed : State::refused;
        outcome.message = title + " lehnt ab: " + answer.message;
        return outcome;
    }
    outcome.state = State::uploaded;
    outcome.file_id = answer.file_id;
    outcome.url = answer.url;
    const UploadEntry entry{release.version,      std::string(service_key(service)),
                            outcome.project_id,   answer.file_id,
                            answer.url,           history_date_now(),
                            release.release_type, release.label};
    std::string record_error;
    if (!append_upload(project_dir, entry, settings.files ? *settings.files : system_file_ops(),
                       record_error)) {
        outcome.message = record_error;
    }
    return outcome;
}

}  // namespace

bool read_stored_release(const std::filesystem::path& project_dir, std::int32_t version,
                         Release& release, std::string& error) {
    StoredVersion stored;
    if (!find_stored_version(project_dir, version, stored, error)) return false;
    release = Release{};
    release.version = version;
    release.release_type = stored.release_type.empty() ? "release" : stored.release_type;
    if (release.release_type != "release" && release.release_type != "beta" &&
        release.release_type != "alpha") {
        error = "Unbekannte Release-Art in der Historie: " + release.release_type;
        return false;
    }
    release.label =
        stored.release_version.empty() ? "v" + format_version(version) : stored.release_version;
    if (!stored.record.curseforge_ready) {
        error = "Version " + format_version(version) +
                " ist nicht bereit für CurseForge und wird nicht hochgeladen (" +
                std::to_string(stored.record.warnings) + " Hinweise beim Verpacken).";
        return false;
    }
    if (!plain_archive_name(stored.record.zip, version)) {
        error = "Die Historie nennt kein Archiv dieser Version: " + stored.record.zip;
        return false;
    }
    release.zip_name = stored.record.zip;
    if (!read_archive_file(project_dir / stored.record.zip, release.archive, error)) return false;
    release.facts = read_archive_facts(release.archive, stored.changelog_name);
    if (!release.facts.error.empty()) {
        error = release.facts.error;
        return false;
    }
    const std::string& markup = stored.changelog_markup;
    if (!release.facts.changelog_entry.empty() &&
        (markup == "markdown" || markup == "text" || markup == "html")) {
        release.facts.changelog_type = markup;
    }
    return true;
}

UploadReport upload_version(const std::filesystem::path& project_dir, std::int32_t version,
                            const UploadSettings& settings) {
    UploadReport report;
    report.version = version;
    std::string origin_override;
    if (!settings.test_server.empty() &&
        !loopback_test_server(settings.test_server, origin_override, report.message)) {
        return report;
    }
    Release release;
    if (!read_stored_release(project_dir, version, release, report.message)) return report;
    report.label = release.label;
    report.release_type = release.release_type;

    std::vector<Service> services = settings.services;
    if (services.empty()) {
        for (Service service : all_services) {
            if (!project_id_for(service, release.facts).empty()) services.push_back(service);
        }
    }
    if (services.empty()) {
        report.message =
            "Die TOC-Dateien des Archivs nennen keinen Dienst (## X-Curse-Project-ID:, "
            "## X-Wago-ID:, ## X-WoWI-ID:).";
        return report;
    }
    const std::vector<UploadEntry> done = read_uploads(project_dir);
    report.ok = true;
    for (Service service : services) {
        const std::string origin =
            origin_override.empty() ? std::string(service_origin(service)) : origin_override;
        const bool plain = !origin_override.empty() && origin_override.starts_with("http:");
        UploadOutcome outcome =
            upload_to(service, release, origin, plain, project_dir, done, settings);
        const bool fine = outcome.state == State::uploaded || outcome.state == State::previewed;
        report.ok = report.ok && fine;
        const bool stop = outcome.state == State::cancelled;
        report.outcomes.push_back(std::move(outcome));
        if (stop) break;
    }
    return report;
}

std::string_view outcome_word(UploadOutcome::State state) {
    switch (state) {
        case State::uploaded:
            return "hochgeladen";
        case State::previewed:
            return "geprüft, nichts gesendet";
        case State::refused:
            return "abgelehnt";
        case State::failed:
            return "fehlgeschlagen";
        case State::cancelled:
            return "abgebrochen";
    }
    return {};
}

std::string upload_report_text(const UploadReport& report) {
    if (!report.message.empty()) return "Hochladen: " + report.message + "\n";
    std::string text;
    for (const UploadOutcome& outcome : report.outcomes) {
        text += std::string(service_title(outcome.service)) + " " + outcome.project_id + ": " +
                std::string(outcome_word(outcome.state));
        if (!outcome.file_id.empty()) text += " (Datei " + outcome.file_id + ")";
        if (!outcome.message.empty()) text += " – " + outcome.message;
        text += "\n";
        text += outcome.preview;
    }
    return text;
}

std::string upload_report_json(const UploadReport& report) {
    std::string json = "[";
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        const UploadOutcome& outcome = report.outcomes[i];
        if (i) json += ",";
        json += "{\"service\":\"" + std::string(service_key(outcome.service)) +
                "\",\"project_id\":\"" + json_escape(outcome.project_id) + "\",\"state\":\"" +
                json_escape(std::string(outcome_word(outcome.state))) +
                "\",\"uploaded\":" + (outcome.state == State::uploaded ? "true" : "false") +
                ",\"file_id\":\"" + json_escape(outcome.file_id) + "\",\"url\":\"" +
                json_escape(outcome.url) + "\",\"version\":" + std::to_string(report.version) +
                ",\"label\":\"" + json_escape(report.label) + "\",\"release_type\":\"" +
                json_escape(report.release_type) + "\",\"message\":\"" +
                json_escape(outcome.message) + "\"}";
    }
    return json + "]";
}

}  // namespace kistel::upload
