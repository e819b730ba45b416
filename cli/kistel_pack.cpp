// kistel-pack: the packing engine from a terminal or a build script.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pack_project.h"
#include "engine/progress.h"
#include "engine/result_json.h"
#include "engine/summary.h"
#include "kistel_version.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "selection/patterns.h"

namespace kistel {
namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_not_ready = 3;  // only with --strict

constexpr std::string_view usage_text =
    "Aufruf: kistel-pack [--root ORDNER] [--keep-vcs] [--keep-editor] [--keep-caches]\n"
    "                    [--exclude MUSTER]... [--no-pkgmeta] [--apply-keywords] [--strict]\n"
    "                    [--json] QUELLE PROJEKT\n";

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
    "  --apply-keywords   Packager-Schlüsselwörter anwenden: TOC-Dateien kommen wie\n"
    "                     bei einem Release ins Archiv (@project-version@ ersetzt,\n"
    "                     #@do-not-package@-, #@debug@- und #@non-debug@-Blöcke\n"
    "                     umgesetzt); die Quelldateien bleiben unverändert\n"
    "  --strict           Exit-Code 3, wenn das Archiv erstellt wurde, aber nicht\n"
    "                     bereit für CurseForge ist\n"
    "  --json             das Ergebnis als ein JSON-Objekt auf der Standardausgabe\n"
    "                     statt der Zusammenfassung, auch bei einem Fehler\n"
    "  --help             diese Hilfe anzeigen\n"
    "  --version          Versionsnummer anzeigen\n"
    "  --                 alles Weitere ist QUELLE und PROJEKT, auch mit - am Anfang\n"
    "\n"
    "Auf einem Terminal zeigt die Standardfehlerausgabe den Fortschritt.\n"
    "\n"
    "Rückgabewerte: 0 Erfolg, 1 Fehler beim Verpacken, 2 falscher Aufruf,\n"
    "3 mit --strict: Archiv erstellt, aber nicht bereit für CurseForge.\n";

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

struct Request {
    std::string source;
    std::string project;
    std::string root;
    bool strict = false;
    bool json = false;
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
    {"--apply-keywords", [](Request& request) { request.options.apply_keywords = true; }},
    {"--strict", [](Request& request) { request.strict = true; }},
    {"--json", [](Request& request) { request.json = true; }},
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

bool takes_value(const std::string& arg) {
    return arg == "--root" || arg == "--exclude";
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
        } else if (arg == "--help") {
            return Parsed::help;
        } else if (arg == "--version") {
            return Parsed::version;
        } else if (!apply_switch(arg, request)) {
            if (!takes_value(arg)) return refuse(error, "unbekannte Option: " + arg);
            if (i + 1 >= args.size()) return refuse(error, "Option " + arg + " braucht einen Wert");
            apply_value(arg, args[++i], request);
        }
    }
    return take_operands(operands, request, error);
}

// The answer to a call that packs nothing (`parsed` is anything but Parsed::run): help,
// the version, or what is wrong with the call.
int answer_without_packing(Parsed parsed, const std::string& error) {
    switch (parsed) {
        case Parsed::help:
            print(stdout, usage_text);
            print(stdout, help_text);
            return exit_success;
        case Parsed::version:
            print(stdout, "kistel-pack " KISTEL_VERSION "\n");
            return exit_success;
        case Parsed::bad:
        case Parsed::run:
            break;
    }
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
    return options;
}

// With --json the object goes to standard output in every case, the failure text to
// standard error as well; without it only a success prints its summary there.
int report(const PackResult& result, const Request& request) {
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
    if (parsed != Parsed::run) return answer_without_packing(parsed, error);

    ProgressLine progress_line;
    const PackResult result = pack_project_guarded(pack_options(request, progress_line));
    progress_line.finish();
    return report(result, request);
}

}  // namespace
}  // namespace kistel

int main(int argc, char** argv) {
    // A full disk or a file-size limit ends the run with its message and no part file.
    kistel::let_oversized_writes_fail();
    return kistel::run(kistel::command_line_arguments(argc, argv));
}
