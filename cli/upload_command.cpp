#include "cli/upload_command.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "history/history_line.h"
#include "platform/command_line.h"
#include "platform/stop_signals.h"
#include "platform/user_folders.h"
#include "report/progress.h"

namespace kistel {

namespace {

constexpr int exit_not_ready = 3;
constexpr int exit_upload_failed = 4;
constexpr int exit_interrupted = 130;
constexpr int exit_terminated = 143;

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::optional<std::string> environment_token(upload::Service service) {
    const char* value = std::getenv(std::string(upload::token_variable(service)).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string kilobytes(std::uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024);
}

}  // namespace

bool check_upload_services(const std::string& services, std::string& error) {
    if (services.empty()) return true;
    std::vector<upload::Service> parsed;
    return upload::parse_service_list(services, parsed, error);
}

upload::UploadReport upload_run_archive(const PackResult& result, const UploadCall& call,
                                        int& exit_code) {
    upload::UploadReport report;
    report.version = result.version;
    if (!result.curseforge_ready) {
        report.message = "Das Archiv ist nicht bereit für CurseForge und wird nicht hochgeladen.";
        if (!call.json) {
            std::string text = "Hochladen: " + report.message + "\n";
            for (const std::string& warning : result.warnings) text += "  " + warning + "\n";
            print(stderr, text);
        }
        exit_code = exit_not_ready;
        return report;
    }
    upload::UploadSettings settings;
    std::string error;
    if (!call.services.empty()) upload::parse_service_list(call.services, settings.services, error);
    settings.check_only = call.check;
    settings.token = environment_token;
    const std::filesystem::path cache = program_cache_folder();
    if (!cache.empty()) settings.cache_folder = cache / "upload";
    if (const char* server = std::getenv("KISTEL_UPLOAD_TEST_SERVER"))
        settings.test_server = server;
    settings.cancelled = [] { return stop_signal() != StopSignal::none; };
    settings.say = [](const std::string& line) {
        print(stderr, line + "\n");
        std::fflush(stderr);
    };
    ProgressThrottle throttle;
    bool shown = false;
    if (is_terminal(StandardStream::error)) {
        settings.progress = [&](upload::Service service, std::uint64_t sent, std::uint64_t total) {
            if (!throttle.due() && sent != total) return;
            print(stderr, "\r" + std::string(upload::service_title(service)) + ": " +
                              kilobytes(sent) + " / " + kilobytes(total) + " KB");
            std::fflush(stderr);
            shown = true;
        };
    }
    report = upload::upload_version(result.project_dir, result.version, settings);
    if (shown) print(stderr, "\n");
    if (!call.json) print(stderr, upload::upload_report_text(report));

    exit_code = report.ok ? 0 : exit_upload_failed;
    for (const upload::UploadOutcome& outcome : report.outcomes) {
        if (outcome.state == upload::UploadOutcome::State::cancelled) {
            exit_code = stop_signal() == StopSignal::terminate ? exit_terminated : exit_interrupted;
        }
    }
    return report;
}

std::string with_uploads(std::string result_json, const upload::UploadReport& report) {
    if (result_json.empty() || result_json.back() != '}') return result_json;
    result_json.pop_back();
    result_json += ",\"uploads\":" + upload::upload_report_json(report);
    if (!report.message.empty()) {
        result_json += ",\"upload_message\":\"" + json_escape(report.message) + "\"";
    }
    return result_json + "}";
}

}  // namespace kistel
