#include "cli/pack_arguments.h"

#include <optional>
#include <utility>

#include "selection/patterns.h"

namespace kistel {

namespace {

using Kind = CommandOption::Kind;

constexpr CommandOption options_table[] = {
    {.name = "--root",
     .value = "ORDNER",
     .description = "Archiv-Stammordner (Standard: Kistel-Archiv im Benutzerordner)",
     .apply = [](Request& request, const std::string& value) { request.root = value; }},
    {.name = "--keep-vcs",
     .description = "Git/VCS-Dateien nicht ausschließen",
     .apply = [](Request& request, const std::string&) { request.options.exclude_vcs = false; }},
    {.name = "--keep-editor",
     .description = "Editor- und Temp-Dateien nicht ausschließen",
     .apply = [](Request& request,
                 const std::string&) { request.options.exclude_editor_temp = false; }},
    {.name = "--keep-caches",
     .description = "Cache-Ordner nicht ausschließen",
     .apply = [](Request& request, const std::string&) { request.options.exclude_caches = false; }},
    {.name = "--exclude",
     .value = "MUSTER",
     .repeats = true,
     .description = "zusätzliche Ausschlussmuster; Komma, Semikolon oder\n"
                    "zeilengetrennt; * und ? sind erlaubt; mehrfach möglich",
     .apply =
         [](Request& request, const std::string& value) {
             for (std::string& pattern : parse_patterns(value)) {
                 request.options.extra_patterns.push_back(std::move(pattern));
             }
         }},
    {.name = "--no-pkgmeta",
     .description = "Paketbeschreibung (.pkgmeta, pkgmeta.yaml) nicht beachten",
     .apply = [](Request& request,
                 const std::string&) { request.options.use_package_file = false; }},
    {.name = "--no-externals",
     .description = "externe Bibliotheken der Paketbeschreibung nicht holen\n"
                    "(sie fehlen dann, das Archiv ist nicht bereit)",
     .apply = [](Request& request,
                 const std::string&) { request.options.fetch_externals = false; }},
    {.name = "--offline",
     .description = "nie das Netz fragen: externe Bibliotheken nur aus dem\n"
                    "Zwischenspeicher",
     .apply = [](Request& request, const std::string&) { request.options.offline = true; }},
    {.name = "--allow-local-externals",
     .description = "externe Bibliotheken auch von file://-Adressen (Repositorys\n"
                    "auf diesem Rechner) holen",
     .apply = [](Request& request,
                 const std::string&) { request.options.allow_local_externals = true; }},
    {.name = "--release",
     .older_name = "--apply-keywords",
     .description = "Release-Build wie der Build-Dienst: .lua-, .xml- und\n"
                    "TOC-Dateien kommen wie bei einem Release ins Archiv\n"
                    "(@project-version@ und Datum ersetzt, do-not-package-,\n"
                    "debug- und Versionsblöcke umgesetzt, mit enable-toc-creation\n"
                    "eine TOC-Datei je Spielversion); die Quelldateien bleiben\n"
                    "unverändert (früher: --apply-keywords, gilt weiter)",
     .apply = [](Request& request, const std::string&) { request.options.apply_keywords = true; }},
    {.name = "--compress",
     .description = "ZIP komprimieren: Dateien mit Deflate packen, wo es sie\n"
                    "kleiner macht (sonst bleiben sie gespeichert)",
     .apply = [](Request& request, const std::string&) { request.options.compress = true; }},
    {.name = "--strict",
     .description = "Exit-Code 3, wenn das Archiv erstellt wurde, aber nicht\n"
                    "bereit für CurseForge ist",
     .apply = [](Request& request, const std::string&) { request.strict = true; }},
    {.name = "--json",
     .description = "das Ergebnis als ein JSON-Objekt auf der Standardausgabe\n"
                    "statt der Zusammenfassung, auch bei einem Fehler",
     .apply = [](Request& request, const std::string&) { request.json = true; }},
    {.name = "--check",
     .description = "nur prüfen, nichts schreiben: Dateiliste, Hinweise und\n"
                    "Urteil; Exit-Code 3, wenn das Archiv nicht bereit für\n"
                    "CurseForge wäre",
     .apply = [](Request& request, const std::string&) { request.check = true; }},
    {.name = "--upload",
     .value = "DIENSTE",
     .value_optional = true,
     .description = "das fertige Archiv danach hochladen: zu jedem Dienst, den\n"
                    "seine TOC-Dateien nennen, oder nur zu den genannten\n"
                    "(curseforge,wago,wowinterface); Tokens aus CF_API_KEY,\n"
                    "WAGO_API_TOKEN, WOWI_API_TOKEN; mit --check nur zeigen,\n"
                    "was gesendet würde",
     .apply =
         [](Request& request, const std::string& value) {
             request.upload = true;
             request.upload_services = value;
         }},
    {.kind = Kind::help,
     .name = "--help",
     .short_name = "-h",
     .description = "diese Hilfe anzeigen (kurz: -h)"},
    {.kind = Kind::version, .name = "--version", .description = "Versionsnummer anzeigen"},
    {.kind = Kind::end_of_options,
     .name = "--",
     .description = "alles Weitere ist QUELLE und PROJEKT, auch mit - am Anfang"},
};

constexpr std::string_view program = "kistel-pack";
constexpr std::string_view usage_start = "Aufruf: ";
constexpr std::size_t usage_width = 80;
// Where an option's description begins in the help.
constexpr std::size_t description_column = 21;

constexpr std::string_view help_start =
    "\n"
    "Verpackt den Ordner QUELLE als neue Version des Projekts PROJEKT in ein\n"
    "unkomprimiertes ZIP-Archiv (mit --compress: komprimiert) im\n"
    "Archiv-Stammordner.\n"
    "\n";

constexpr std::string_view help_end =
    "\n"
    "Optionen mit Wert gehen auch als --root=ORDNER und --exclude=MUSTER.\n"
    "Auf einem Terminal zeigt die Standardfehlerausgabe den Fortschritt.\n"
    "Strg+C (SIGINT), SIGTERM oder SIGHUP bricht den Lauf ab, ohne etwas zu speichern.\n"
    "\n"
    "Rückgabewerte: 0 Erfolg, 1 Fehler beim Verpacken, 2 falscher Aufruf,\n"
    "3 mit --strict: Archiv erstellt, aber nicht bereit für CurseForge.\n"
    "  mit --check: das Archiv wäre nicht bereit für CurseForge;\n"
    "  mit --upload: Archiv erstellt, aber nicht bereit, nicht hochgeladen.\n"
    "4 mit --upload: ein Dienst hat abgelehnt oder der Upload ist gescheitert.\n"
    "129, 130 und 143: abgebrochen durch SIGHUP, SIGINT und SIGTERM.\n";

// The option of that name, of that short name or of that older name.
const CommandOption* find_option(std::string_view name) {
    for (const CommandOption& option : options_table) {
        if (option.name == name || (!option.short_name.empty() && option.short_name == name) ||
            (!option.older_name.empty() && option.older_name == name)) {
            return &option;
        }
    }
    return nullptr;
}

const CommandOption* find_setting(std::string_view name) {
    const CommandOption* option = find_option(name);
    return option != nullptr && option->kind == Kind::setting ? option : nullptr;
}

bool takes_value(std::string_view name) {
    const CommandOption* option = find_setting(name);
    return option != nullptr && !option->value.empty();
}

// A value that follows as the next argument, not only joined with "=".
bool takes_next_value(std::string_view name) {
    const CommandOption* option = find_setting(name);
    return takes_value(name) && !option->value_optional;
}

// "--upload[=DIENSTE]", "--root ORDNER", "--keep-vcs".
std::string named_with_value(const CommandOption& option) {
    std::string form(option.name);
    if (option.value.empty()) return form;
    if (option.value_optional) return form + "[=" + std::string(option.value) + "]";
    return form + " " + std::string(option.value);
}

// An option that refuses "--name=value": an answer, or a setting without a value. A short
// name is no "--name" and is refused as unknown.
bool takes_no_value(std::string_view name) {
    const CommandOption* option = find_option(name);
    if (option == nullptr || option->short_name == name) return false;
    return option->kind == Kind::help || option->kind == Kind::version ||
           (option->kind == Kind::setting && option->value.empty());
}

Parsed refuse(std::string& error, std::string message) {
    error = std::move(message);
    return Parsed::bad;
}

// A lone "-" is an operand, not an option.
bool is_option(const std::string& arg) {
    return !arg.empty() && arg[0] == '-' && arg != "-";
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

Parsed take_operands(const std::vector<std::string>& operands, Request& request,
                     std::string& error) {
    if (operands.empty()) return refuse(error, "Quellordner fehlt");
    if (operands.size() == 1) return refuse(error, "Projektname fehlt");
    if (operands.size() > 2) return refuse(error, "überzähliges Argument: " + operands[2]);
    request.source = operands[0];
    request.project = operands[1];
    return Parsed::run;
}

// `items` after `start`, each after a space, a new line begun with `indent` spaces
// before an item that would pass the width.
std::string wrapped(std::string start, const std::vector<std::string>& items, std::size_t indent) {
    std::string text;
    std::string line = std::move(start);
    bool line_empty = line.empty();
    for (const std::string& item : items) {
        if (!line_empty && line.size() + 1 + item.size() > usage_width) {
            text += line + "\n";
            line = std::string(indent, ' ');
            line_empty = true;
        }
        if (!line_empty) line += ' ';
        line += item;
        line_empty = false;
    }
    return text + line + "\n";
}

}  // namespace

std::span<const CommandOption> command_options() {
    return options_table;
}

std::string synopsis_form(const CommandOption& option) {
    switch (option.kind) {
        case Kind::help:
        case Kind::version: {
            std::string form(option.name);
            if (!option.short_name.empty()) form += " | " + std::string(option.short_name);
            return form;
        }
        case Kind::end_of_options:
        case Kind::setting:
            break;
    }
    std::string form = "[" + named_with_value(option) + "]";
    if (option.repeats) form += "...";
    return form;
}

std::string usage_text() {
    std::vector<std::string> run_form;
    std::vector<std::string> answers;
    for (const CommandOption& option : options_table) {
        if (option.kind == Kind::setting) run_form.push_back(synopsis_form(option));
    }
    // The operands stay together, with the "[--]" before them, on the last line.
    std::string operands;
    for (const CommandOption& option : options_table) {
        if (option.kind == Kind::end_of_options) operands = synopsis_form(option) + " ";
        if (option.kind == Kind::help || option.kind == Kind::version) {
            answers.push_back(synopsis_form(option));
        }
    }
    run_form.push_back(operands + "QUELLE PROJEKT");
    const std::string first = std::string(usage_start) + std::string(program);
    std::string text = wrapped(first, run_form, first.size() + 1);
    for (const std::string& answer : answers) {
        text += std::string(usage_start.size(), ' ') + std::string(program) + " " + answer + "\n";
    }
    return text;
}

std::string help_text() {
    std::string text(help_start);
    const std::string indent(description_column, ' ');
    for (const CommandOption& option : options_table) {
        std::string left = "  " + named_with_value(option);
        // A name too long for its column stands on a line of its own.
        if (left.size() + 1 > description_column) {
            text += left + "\n";
            left = indent;
        }
        left.resize(description_column, ' ');
        std::string_view lines = option.description;
        for (bool first = true; !lines.empty(); first = false) {
            const std::size_t end = lines.find('\n');
            text += (first ? left : indent) + std::string(lines.substr(0, end)) + "\n";
            lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        }
    }
    return text + std::string(help_end);
}

Parsed parse_arguments(const std::vector<std::string>& args, Request& request, std::string& error) {
    if (args.empty()) return refuse(error, "ein Argument ist kein gültiger Unicode-Text");
    std::vector<std::string> operands;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || !is_option(arg)) {
            operands.push_back(arg);
            continue;
        }
        if (const CommandOption* option = find_option(arg)) {
            switch (option->kind) {
                case Kind::end_of_options:
                    options_done = true;
                    continue;
                case Kind::help:
                    return Parsed::help;
                case Kind::version:
                    return Parsed::version;
                case Kind::setting:
                    break;
            }
            if (option->value.empty() || option->value_optional) {
                option->apply(request, {});
                continue;
            }
            if (i + 1 >= args.size()) return refuse(error, "Option " + arg + " braucht einen Wert");
            option->apply(request, args[++i]);
            continue;
        }
        const std::optional<Joined> joined = split_joined(arg);
        if (joined && takes_value(joined->name)) {
            find_setting(joined->name)->apply(request, joined->value);
        } else if (joined && takes_no_value(joined->name)) {
            return refuse(error, "Option " + joined->name + " nimmt keinen Wert an");
        } else {
            return refuse(error, "unbekannte Option: " + arg);
        }
    }
    return take_operands(operands, request, error);
}

bool asks_for_json(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
        if (takes_next_value(arg)) ++i;
    }
    return false;
}

}  // namespace kistel
