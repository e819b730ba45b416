#include "app/form_rules.h"

#include <exception>
#include <system_error>

#include "base/project_names.h"
#include "history/history_file.h"
#include "history/versions.h"

namespace kistel {

RunSwitches start_switches() {
    RunSwitches switches;
    switches.exclude_vcs = true;
    switches.exclude_editor_temp = true;
    switches.exclude_caches = true;
    switches.extra_patterns = std::vector<std::string>{};
    switches.apply_keywords = false;
    switches.use_package_file = true;
    switches.fetch_externals = true;
    return switches;
}

RunSwitches switches_or_start(const RunSwitches& recorded) {
    RunSwitches switches = start_switches();
    const auto take = [](auto& into, const auto& from) {
        if (from) into = from;
    };
    take(switches.exclude_vcs, recorded.exclude_vcs);
    take(switches.exclude_editor_temp, recorded.exclude_editor_temp);
    take(switches.exclude_caches, recorded.exclude_caches);
    take(switches.extra_patterns, recorded.extra_patterns);
    take(switches.apply_keywords, recorded.apply_keywords);
    take(switches.use_package_file, recorded.use_package_file);
    take(switches.fetch_externals, recorded.fetch_externals);
    return switches;
}

ProjectDestination project_destination(const std::filesystem::path& root,
                                       const std::string& project_name) {
    ProjectDestination destination;
    destination.project = sanitize_project_name(project_name);
    destination.switches = start_switches();
    if (destination.project.empty() || root.empty()) return destination;
    try {
        const std::filesystem::path folder = root / destination.project;
        std::error_code error;
        // A link in the project's place is not followed here either: the run refuses it.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
            return destination;
        }
        destination.known = true;
        destination.next_version = next_version(folder, destination.project);
        const std::string line = last_history_line(folder / history_file_name);
        if (!line.empty()) {
            destination.switches = switches_or_start(parse_history_line(line).switches);
            destination.switches_from_history = true;
        }
    } catch (const std::exception&) {
        // A name that cannot become a path here: the run will say so.
        destination.known = false;
    }
    return destination;
}

std::string destination_text(const std::string& folder, const ProjectDestination& destination,
                             bool typed_name_kept) {
    std::string text = "Quellordner: " + folder + "\n";
    if (destination.project.empty()) {
        return text + "Bitte einen Projektnamen angeben; aus dem Ordner ließ sich keiner bilden.";
    }
    const std::string version = "v" + format_version(destination.next_version);
    if (destination.known) {
        text += "Wird als " + version + " des vorhandenen Projekts \u201e" + destination.project +
                "\u201c gespeichert.";
    } else {
        text += "Wird als neues Projekt \u201e" + destination.project + "\u201c gespeichert (" +
                version + ").";
    }
    if (typed_name_kept) {
        text +=
            "\nDer eingegebene Projektname bleibt; für ein eigenes Projekt dieses Ordners "
            "das Feld leeren.";
    } else if (!destination.switches_kept) {
        text += destination.switches_from_history ? " Die Schalter stammen aus dessen letztem Lauf."
                                                  : " Die Schalter stehen wie beim Start.";
    }
    return text;
}

}  // namespace kistel
