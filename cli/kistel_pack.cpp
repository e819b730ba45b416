// kistel-pack: the packing engine from a terminal or a build script.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/pack_arguments.h"
#include "cli/upload_command.h"
#include "engine/check_project.h"
#include "engine/pack_project.h"
#include "findings/messages.h"
#include "history/history_line.h"
#include "kistel_version.h"
#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/stop_signals.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "report/progress.h"
#include "report/result_json.h"
#include "report/summary.h"

namespace kistel {
namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_not_ready = 3;  // with --strict or --check
// As a shell reports a program ended by the signal: 128 + its number.
constexpr int exit_hung_up = 129;      // SIGHUP, the terminal closed
constexpr int exit_interrupted = 130;  // SIGINT, Ctrl+C
constexpr int exit_terminated = 143;   // SIGTERM

// Written by the signal handler itself the moment a stop is asked for, however long the
// run takes to get to it.
constexpr std::string_view stopping_notice = "Wird abgebrochen …\n";

constexpr std::string_view help_hint = "Weitere Hilfe: kistel-pack --help\n";

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The progress of the run on one line of standard error, written over with "\r" at most
// ten times a second and ended with a line feed when the run is over.
class ProgressLine {
  public:
    // Once a stop is asked for, the notice has ended the line and no new one begins.
    void update(const PackProgress& progress) {
        latest_ = progress;
        if (stop_signal() == StopSignal::none && throttle_.due()) show();
    }
    // The last state, so that the line ends on the totals the run reached.
    void finish() {
        if (!shown_ || stop_signal() != StopSignal::none) return;
        show();
        print(stderr, "\n");
    }

  private:
    void show() {
        print(stderr, "\r" + progress_text(latest_));
        std::fflush(stderr);
        shown_ = true;
    }

    ProgressThrottle throttle_;
    PackProgress latest_;
    bool shown_ = false;
};

std::optional<std::uint64_t> archive_size(const std::filesystem::path& zip) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(zip, error);
    if (error) return std::nullopt;
    return size;
}

// One JSON object on one line for an answer that is no run: "usage" marks a wrong call.
std::string answer_json(bool ok, std::string_view message, bool usage) {
    std::string json = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"message\":\"" +
                       json_escape(message) + "\"";
    if (usage) json += ",\"usage\":true";
    return json + "}\n";
}

// The answer to a call that packs nothing (`parsed` is anything but Parsed::run): help,
// the version, or what is wrong with the call. With JSON asked for, standard output holds
// only the object, whose message is the text otherwise printed; a wrong call still
// explains itself on standard error.
int answer_without_packing(Parsed parsed, const std::string& error, bool json) {
    std::string text;
    switch (parsed) {
        case Parsed::help:
            text = usage_text() + help_text();
            print(stdout, json ? answer_json(true, text, false) : text);
            return exit_success;
        case Parsed::version:
            text = "kistel-pack " KISTEL_VERSION;
            print(stdout, json ? answer_json(true, text, false) : text + "\n");
            return exit_success;
        case Parsed::bad:
        case Parsed::run:
            break;
    }
    if (json) print(stdout, answer_json(false, error, true));
    print(stderr, error + "\n");
    print(stderr, usage_text());
    print(stderr, help_hint);
    return exit_usage;
}

// The run sanitises the name itself. Empty source and project fields are not refused
// here: the run's own checks report them like every other failure.
PackOptions pack_options(Request& request, ProgressLine& progress_line) {
    PackOptions options = std::move(request.options);
    options.source_dir = path_from_utf8(request.source);
    options.project_name = request.project;
    options.archive_root =
        request.root.empty() ? default_archive_root() : path_from_utf8(request.root);
    options.offline_way = "--offline";

    // Progress only for a person watching; a log or a pipe gets none.
    if (is_terminal(StandardStream::error)) {
        options.observer.progress = [&progress_line](const PackProgress& progress) {
            progress_line.update(progress);
        };
        options.observer.fetching = [](const std::string& line) {
            print(stderr, line + "\n");
            std::fflush(stderr);
        };
    }
    options.observer.waiting = [](const std::string& message) {
        print(stderr, message + "\n");
        std::fflush(stderr);
    };
    // Ctrl+C, SIGTERM and SIGHUP stop the run as the window's Abbrechen does: within a
    // part of the file being copied, with the part file removed and nothing logged.
    options.observer.cancelled = [] { return stop_signal() != StopSignal::none; };
    return options;
}

// The line for a run stopped by a signal, and the exit code a shell expects for it.
int report_stopped(const PackResult& result, const Request& request) {
    if (request.json) print(stdout, result_json(result, std::nullopt) + "\n");
    const char* name = "SIGINT";
    int code = exit_interrupted;
    switch (stop_signal()) {
        case StopSignal::terminate:
            name = "SIGTERM";
            code = exit_terminated;
            break;
        case StopSignal::hangup:
            name = "SIGHUP";
            code = exit_hung_up;
            break;
        case StopSignal::interrupt:
        case StopSignal::none:
            break;
    }
    print(stderr, std::string("Verpacken durch ") + name +
                      " abgebrochen; es wurde kein Archiv gespeichert.\n");
    return code;
}

// "    1234  Addon/file.lua", folders without a size, in archive order.
std::string entry_list(const std::vector<CheckedEntry>& entries) {
    std::string text = "Inhalt des Archivs (Größe in Bytes):\n";
    for (const CheckedEntry& entry : entries) {
        std::string size = entry.is_dir ? std::string() : std::to_string(entry.size);
        if (size.size() < 12) size.insert(0, 12 - size.size(), ' ');
        text += size + "  " + entry.name + "\n";
    }
    return text;
}

// A check reports as a run does, with the entry list before the summary, and fails the
// call (3) when the archive would not be ready.
int report_check(const CheckResult& check, const Request& request) {
    const PackResult& result = check.result;
    if (result.cancelled) return report_stopped(result, request);
    if (request.json) print(stdout, check_json(check) + "\n");
    if (!result.ok) {
        print(stderr, failure_text(result.message) + "\n");
        return exit_failure;
    }
    if (!request.json)
        print(stdout, entry_list(check.entries) + "\n" + success_summary(result) + "\n");
    if (!result.curseforge_ready) {
        print(stderr, "Das Archiv wäre nicht bereit für CurseForge (--check).\n");
        return exit_not_ready;
    }
    return exit_success;
}

// With --json the object goes to standard output in every case, the failure text to
// standard error as well; without it only a success prints its summary there.
int report(const PackResult& result, const Request& request) {
    if (result.cancelled) return report_stopped(result, request);
    if (request.json) {
        const std::optional<std::uint64_t> size =
            result.ok ? archive_size(result.zip_path) : std::nullopt;
        print(stdout, result_json(result, size) + "\n");
    }
    if (!result.ok) {
        print(stderr, failure_text(result.message) + "\n");
        return exit_failure;
    }
    if (!request.json) print(stdout, success_summary(result) + "\n");
    if (request.strict && !result.curseforge_ready) {
        print(stderr, "Das Archiv ist nicht bereit für CurseForge (--strict).\n");
        return exit_not_ready;
    }
    return exit_success;
}

// A stored archive, then its upload: the summary first, the upload's lines after it, and
// with --json one object holding both.
int report_with_upload(const PackResult& result, const Request& request) {
    if (!request.json) print(stdout, success_summary(result) + "\n");
    std::fflush(stdout);
    int exit_code = exit_success;
    const upload::UploadReport uploads = upload_run_archive(
        result, UploadCall{request.upload_services, request.check, request.json}, exit_code);
    if (request.json) {
        print(stdout,
              with_uploads(result_json(result, archive_size(result.zip_path)), uploads) + "\n");
    }
    return exit_code;
}

int run(const std::vector<std::string>& args) {
    Request request;
    std::string error;
    Parsed parsed = parse_arguments(args, request, error);
    if (parsed == Parsed::run && request.upload &&
        !check_upload_services(request.upload_services, error)) {
        parsed = Parsed::bad;
    }
    if (parsed != Parsed::run) return answer_without_packing(parsed, error, asks_for_json(args));

    const std::string renamed = renamed_project_text(request.project);
    if (!renamed.empty()) print(stderr, renamed + "\n");

    // On a terminal the notice begins a line of its own, after the progress line or "^C".
    const bool terminal = is_terminal(StandardStream::error);
    catch_stop_signals(terminal ? "\n" + std::string(stopping_notice) : stopping_notice);
    ProgressLine progress_line;
    PackOptions options = pack_options(request, progress_line);
    // With --upload, --check is the upload's: the archive is stored as by every run, and
    // what each service would get is shown instead of sent.
    if (request.check && !request.upload) {
        options.observer.progress = nullptr;  // nothing is written, so nothing to show
        return report_check(check_project_guarded(std::move(options)), request);
    }
    const PackResult result = pack_project_guarded(std::move(options));
    progress_line.finish();
    if (request.upload && result.ok && !result.cancelled)
        return report_with_upload(result, request);
    return report(result, request);
}

}  // namespace
}  // namespace kistel

int main(int argc, char** argv) {
    // The system's reasons for a failure in the user's language: "Keine Berechtigung".
    kistel::use_system_message_language();
    // A full disk or a file-size limit ends the run with its message and no part file.
    kistel::let_oversized_writes_fail();
    kistel::reserve_open_file_slots();
    return kistel::run(kistel::command_line_arguments(argc, argv));
}
