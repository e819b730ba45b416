// kistel-pack: the packing engine from a terminal or a build script.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "browser/archive_root.h"
#include "base/project_names.h"
#include "engine/pack_project.h"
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

constexpr std::string_view usage_text =
    "Aufruf: kistel-pack [--root ORDNER] [--keep-vcs] [--keep-editor] [--keep-caches]\n"
    "                    [--exclude MUSTER]... QUELLE PROJEKT\n"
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
    "  --help             diese Hilfe anzeigen\n"
    "  --version          Versionsnummer anzeigen\n";

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

struct Request {
    std::string source;
    std::string project;
    std::string root;
    PackOptions options;
};

enum class Parsed { run, help, version, bad };

Parsed parse_arguments(const std::vector<std::string>& args, Request& request) {
    std::vector<std::string> operands;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            return Parsed::help;
        } else if (arg == "--version") {
            return Parsed::version;
        } else if (arg == "--keep-vcs") {
            request.options.exclude_vcs = false;
        } else if (arg == "--keep-editor") {
            request.options.exclude_editor_temp = false;
        } else if (arg == "--keep-caches") {
            request.options.exclude_caches = false;
        } else if (arg == "--root" || arg == "--exclude") {
            if (i + 1 >= args.size()) return Parsed::bad;
            const std::string& value = args[++i];
            if (arg == "--root") {
                request.root = value;
            } else {
                for (std::string& pattern : parse_patterns(value)) {
                    request.options.extra_patterns.push_back(std::move(pattern));
                }
            }
        } else {
            return Parsed::bad;
        }
    }
    if (operands.size() != 2) return Parsed::bad;
    request.source = operands[0];
    request.project = operands[1];
    return Parsed::run;
}

int run(const std::vector<std::string>& args) {
    Request request;
    switch (parse_arguments(args, request)) {
        case Parsed::help:
            print(stdout, usage_text);
            return exit_success;
        case Parsed::version:
            print(stdout, "kistel-pack " KISTEL_VERSION "\n");
            return exit_success;
        case Parsed::bad:
            print(stderr, usage_text);
            return exit_usage;
        case Parsed::run:
            break;
    }

    // The same checks, in the same order, as the window's form.
    const std::string project = sanitize_project_name(request.project);
    if (request.source.empty()) {
        print(stderr, "Bitte einen Quellordner angeben.\n");
        return exit_failure;
    }
    if (project.empty()) {
        print(stderr, "Bitte einen Projektname angeben.\n");
        return exit_failure;
    }

    PackOptions& options = request.options;
    options.source_dir = path_from_utf8(request.source);
    options.project_name = project;
    options.archive_root =
        request.root.empty() ? default_archive_root() : path_from_utf8(request.root);

    const PackResult result = pack_project_guarded(std::move(options));
    if (!result.ok) {
        print(stderr, failure_text(result.message) + "\n");
        return exit_failure;
    }
    print(stdout, success_summary(result) + "\n");
    return exit_success;
}

}  // namespace
}  // namespace kistel

int main(int argc, char** argv) {
    return kistel::run(kistel::command_line_arguments(argc, argv));
}
