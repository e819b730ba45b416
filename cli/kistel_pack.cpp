// kistel-pack: the packing engine from a terminal or a build script.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/check_project.h"
#include "engine/messages.h"
#include "engine/pack_project.h"
#include "engine/progress.h"
#include "engine/result_json.h"
#include "engine/summary.h"
#include "history/history_line.h"
#include "kistel_version.h"
#include "platform/command_line.h"
#include "platform/stop_signals.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "selection/patterns.h"

namespace kistel {
namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_not_ready = 3;  // with --strict or --check
// As a shell reports a program ended by the signal: 128 + its number.
constexpr int exit_interrupted = 130;  // SIGINT, Ctrl+C
constexpr int exit_terminated = 143;   // SIGTERM

constexpr std::string_view usage_text =
    "Aufruf: kistel-pack [--root ORDNER] [--keep-vcs] [--keep-editor] [--keep-caches]\n"
    "                    [--exclude MUSTER]... [--no-pkgmeta] [--apply-keywords] [--strict]\n"
    "                    [--json] [--check] QUELLE PROJEKT\n";

constexpr std::string_view help_hint = "Weitere Hilfe: kistel-pack --help\n";

constexpr std::string_view help_text =
    "\n"
    "Verpackt den Ordner QUELLE als neue Version des Projekts PROJEKT in ein\n"
    "unkomprimiertes ZIP-Archiv im Archiv-Stammordner.\n"
    "\n"
    "  --root ORDNER      Archiv-Stammordner (Standard: Kistel-Archiv im Benutzerordner)\n"
    "  --keep-vcs         Git/VCS-Dateien nicht ausschließen\n"
    "  --keep-editor      Editor- und Temp-Dateien nicht ausschließen\n"
    "  --keep-caches      Cache-Ordner nicht ausschließen\n"
    "  --exclude MUSTER   zusätzliche Ausschlussmuster; Komma, Semikolon oder\n"
    "                     zeilengetrennt; * und ? sind erlaubt; mehrfach möglich\n"
    "  --no-pkgmeta       Paketbeschreibung (.pkgmeta, pkgmeta.yaml) nicht beachten\n"
    "  --no-externals     externe Bibliotheken der Paketbeschreibung nicht holen\n"
    "                     (sie fehlen dann, das Archiv ist nicht bereit)\n"
    "  --offline          nie das Netz fragen: externe Bibliotheken nur aus dem\n"
    "                     Zwischenspeicher\n"
    "  --allow-local-externals\n"
    "                     externe Bibliotheken auch von file://-Adressen (Repositorys\n"
    "                     auf diesem Rechner) holen\n"
    "  --apply-keywords   Packager-Schlüsselwörter anwenden: .lua-, .xml- und\n"
    "                     TOC-Dateien kommen wie bei einem Release ins Archiv\n"
    "                     (@project-version@ und Datum ersetzt, do-not-package-,\n"
    "                     debug- und Versionsblöcke umgesetzt, mit enable-toc-creation\n"
    "                     eine TOC-Datei je Spielversion); die Quelldateien bleiben\n"
    "                     unverändert\n"
    "  --strict           Exit-Code 3, wenn das Archiv erstellt wurde, aber nicht\n"
    "                     bereit für CurseForge ist\n"
    "  --json             das Ergebnis als ein JSON-Objekt auf der Standardausgabe\n"
    "                     statt der Zusammenfassung, auch bei einem Fehler\n"
    "  --check            nur prüfen, nichts schreiben: Dateiliste, Hinweise und\n"
    "                     Urteil; Exit-Code 3, wenn das Archiv nicht bereit für\n"
    "                     CurseForge wäre\n"
    "  --help             diese Hilfe anzeigen (kurz: -h)\n"
    "  --version          Versionsnummer anzeigen\n"
    "  --                 alles Weitere ist QUELLE und PROJEKT, auch mit - am Anfang\n"
    "\n"
    "Optionen mit Wert gehen auch als --root=ORDNER und --exclude=MUSTER.\n"
    "Auf einem Terminal zeigt die Standardfehlerausgabe den Fortschritt.\n"
    "Strg+C (SIGINT) oder SIGTERM bricht den Lauf ab, ohne etwas zu speichern.\n"
    "\n"
    "Rückgabewerte: 0 Erfolg, 1 Fehler beim Verpacken, 2 falscher Aufruf,\n"
    "3 mit --strict: Archiv erstellt, aber nicht bereit für CurseForge.\n"
    "  mit --check: das Archiv wäre nicht bereit für CurseForge.\n"
    "130 und 143: abgebrochen durch SIGINT und SIGTERM.\n";

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

struct Request {
    std::string source;
    std::string project;
    std::string root;
    bool strict = false;
    bool json = false;
    bool check = false;  // everything but the writing
    PackOptions options;
};

// The progress of the run on one line of standard error, written over with "\r" at most
// ten times a second and ended with a line feed when the run is over.
class ProgressLine {
  public:
    void update(const PackProgress& progress) {
        latest_ = progress;
        if (throttle_.due()) show();
    }
    // The last state, so that the line ends on the totals the run reached.
    void finish() {
        if (!shown_) return;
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

enum class Parsed { run, help, version, bad };

Parsed refuse(std::string& error, std::string message) {
    error = std::move(message);
    return Parsed::bad;
}

// A lone "-" is an operand, not an option.
bool is_option(const std::string& arg) {
    return !arg.empty() && arg[0] == '-' && arg != "-";
}

// The options that take no value, each with what it turns on or off.
struct Switch {
    std::string_view name;
    void (*set)(Request& request);
};

constexpr Switch switches[] = {
    {"--keep-vcs", [](Request& request) { request.options.exclude_vcs = false; }},
    {"--keep-editor", [](Request& request) { request.options.exclude_editor_temp = false; }},
    {"--keep-caches", [](Request& request) { request.options.exclude_caches = false; }},
    {"--no-pkgmeta", [](Request& request) { request.options.use_package_file = false; }},
    {"--no-externals", [](Request& request) { request.options.fetch_externals = false; }},
    {"--offline", [](Request& request) { request.options.offline = true; }},
    {"--allow-local-externals",
     [](Request& request) { request.options.allow_local_externals = true; }},
    {"--apply-keywords", [](Request& request) { request.options.apply_keywords = true; }},
    {"--strict", [](Request& request) { request.strict = true; }},
    {"--json", [](Request& request) { request.json = true; }},
    {"--check", [](Request& request) { request.check = true; }},
};

// False when `arg` is no option without a value.
bool apply_switch(const std::string& arg, Request& request) {
    for (const Switch& option : switches) {
        if (option.name != arg) continue;
        option.set(request);
        return true;
    }
    return false;
}

bool takes_value(std::string_view name) {
    return name == "--root" || name == "--exclude";
}

bool takes_no_value(std::string_view name) {
    if (name == "--help" || name == "--version") return true;
    for (const Switch& option : switches) {
        if (option.name == name) return true;
    }
    return false;
}

// "--root=DIR" as one argument: the name before the first "=", the value after it.
struct Joined {
    std::string name;
    std::string value;
};

std::optional<Joined> split_joined(const std::string& arg) {
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return std::nullopt;
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return Joined{arg.substr(0, equals), arg.substr(equals + 1)};
}

// Whether the call asks for JSON, looked up on its own so that even a call that is wrong
// further on answers in JSON. Values of options and operands are skipped as the parser
// skips them, so "--exclude --json" asks for nothing.
bool asks_for_json(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
        if (takes_value(arg)) ++i;
    }
    return false;
}

// --exclude may be given more than once; each adds its patterns to those before.
void apply_value(const std::string& option, const std::string& value, Request& request) {
    if (option == "--root") {
        request.root = value;
        return;
    }
    for (std::string& pattern : parse_patterns(value)) {
        request.options.extra_patterns.push_back(std::move(pattern));
    }
}

Parsed take_operands(const std::vector<std::string>& operands, Request& request,
                     std::string& error) {
    if (operands.empty()) return refuse(error, "Quellordner fehlt");
    if (operands.size() == 1) return refuse(error, "Projektname fehlt");
    if (operands.size() > 2) return refuse(error, "überzähliges Argument: " + operands[2]);
    request.source = operands[0];
    request.project = operands[1];
    return Parsed::run;
}

// On Parsed::bad, `error` says in one line what is wrong with the call. The arguments are
// taken in order, so --help or --version answers unless a wrong option comes before it.
Parsed parse_arguments(const std::vector<std::string>& args, Request& request, std::string& error) {
    if (args.empty()) return refuse(error, "ein Argument ist kein gültiger Unicode-Text");
    std::vector<std::string> operands;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || !is_option(arg)) {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            return Parsed::help;
        } else if (arg == "--version") {
            return Parsed::version;
        } else if (apply_switch(arg, request)) {
            continue;
        } else if (const std::optional<Joined> joined = split_joined(arg)) {
            if (takes_value(joined->name)) {
                apply_value(joined->name, joined->value, request);
            } else if (takes_no_value(joined->name)) {
                return refuse(error, "Option " + joined->name + " nimmt keinen Wert an");
            } else {
                return refuse(error, "unbekannte Option: " + arg);
            }
        } else {
            if (!takes_value(arg)) return refuse(error, "unbekannte Option: " + arg);
            if (i + 1 >= args.size()) return refuse(error, "Option " + arg + " braucht einen Wert");
            apply_value(arg, args[++i], request);
        }
    }
    return take_operands(operands, request, error);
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
            text = std::string(usage_text) + std::string(help_text);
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
    print(stderr, usage_text);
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
    // Ctrl+C and SIGTERM stop the run as the window's Abbrechen does: before its next
    // file, with the part file removed and nothing logged.
    options.observer.cancelled = [] { return stop_signal() != StopSignal::none; };
    return options;
}

// The line for a run stopped by a signal, and the exit code a shell expects for it.
int report_stopped(const PackResult& result, const Request& request) {
    if (request.json) print(stdout, result_json(result, std::nullopt) + "\n");
    const bool terminated = stop_signal() == StopSignal::terminate;
    print(stderr, std::string("Verpacken durch ") + (terminated ? "SIGTERM" : "SIGINT") +
                      " abgebrochen; es wurde kein Archiv gespeichert.\n");
    return terminated ? exit_terminated : exit_interrupted;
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

int run(const std::vector<std::string>& args) {
    Request request;
    std::string error;
    const Parsed parsed = parse_arguments(args, request, error);
    if (parsed != Parsed::run) return answer_without_packing(parsed, error, asks_for_json(args));

    const std::string renamed = renamed_project_text(request.project);
    if (!renamed.empty()) print(stderr, renamed + "\n");

    catch_stop_signals();
    ProgressLine progress_line;
    PackOptions options = pack_options(request, progress_line);
    if (request.check) {
        options.observer.progress = nullptr;  // nothing is written, so nothing to show
        return report_check(check_project_guarded(std::move(options)), request);
    }
    const PackResult result = pack_project_guarded(std::move(options));
    progress_line.finish();
    return report(result, request);
}

}  // namespace
}  // namespace kistel

int main(int argc, char** argv) {
    // A full disk or a file-size limit ends the run with its message and no part file.
    kistel::let_oversized_writes_fail();
    kistel::reserve_open_file_slots();
    return kistel::run(kistel::command_line_arguments(argc, argv));
}
