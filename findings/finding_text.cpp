#include "findings/finding_text.h"

#include "base/utf8.h"
#include "findings/load_findings_text.h"
#include "findings/messages.h"

namespace kistel {

namespace {

using Kind = FindingKind;

const std::string toc_needed =
    " gefunden. Für einen CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei "
    "liegen.";

std::string structure_text(const Finding& finding) {
    const std::string& folder = finding.folder;
    switch (finding.kind) {
        case Kind::no_toc:
            return (finding.among_several ? "Keine .toc-Datei direkt im Ordner '" + folder + "'"
                                          : std::string("Keine .toc-Datei direkt im obersten "
                                                        "Quellordner")) +
                   toc_needed;
        case Kind::toc_mismatch:
            return "Die TOC-Datei passt nicht zum ZIP-Wurzelordner '" + folder +
                   "'. Erwartet wird z. B. " + folder + ".toc oder eine Flavor-Variante wie " +
                   folder + "_Vanilla.toc.";
        case Kind::nested_folder:
            return (finding.among_several ? folder + ": " : "") +
                   "Im Addon liegt ein weiterer Ordner mit demselben Namen. Das kann eine "
                   "doppelte Verschachtelung bedeuten; bitte vor dem Upload prüfen.";
        case Kind::name_differs:
            return "Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie "
                   "das Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt '" +
                   folder + "'.";
        default:
            return {};
    }
}

// What a cause takes along, after the cause's own words.
std::string missing_loads_text(const MissingLoads& missing) {
    if (missing.count == 0) return {};
    const bool loaded_by = !missing.loaded_by.empty();
    if (missing.count == 1) {
        return " \u2013 deshalb fehlt " + missing.first +
               (loaded_by ? " (geladen von " + missing.loaded_by + ")" : "");
    }
    return " \u2013 deshalb fehlen " + std::to_string(missing.count) +
           " Dateien, die geladen werden (z. B. " + missing.first +
           (loaded_by ? ", geladen von " + missing.loaded_by : "") + ")";
}

std::string comes_with_text(const std::optional<AbsentLibrary>& library) {
    if (!library) return {};
    const char* state = library->kind == Kind::missing_external       ? ", die fehlt"
                        : library->kind == Kind::external_not_checked ? ", die nicht geprüft wurde"
                                                                      : ", die nicht geholt wurde";
    return " \u2013 er k\u00e4me mit der externen Bibliothek " + library->path + state;
}

std::string package_text(const Finding& finding) {
    const std::string library = "Externe Bibliothek " + finding.path;
    switch (finding.kind) {
        case Kind::unreadable_key:
            return "Schlüssel der Paketbeschreibung nicht lesbar, nicht ausgewertet: " +
                   finding.other;
        case Kind::missing_move:
            return "Ordner aus move-folders fehlt im Quellordner: " + finding.path +
                   comes_with_text(finding.comes_with);
        case Kind::missing_external:
            return "Externe Bibliothek fehlt im Quellordner: " + finding.path +
                   missing_loads_text(finding.missing);
        case Kind::external_not_fetched:
        case Kind::external_local:
            return library + " nicht geholt: " + finding.reason +
                   missing_loads_text(finding.missing);
        case Kind::external_not_checked:
            return library + " nicht geprüft: " + finding.reason +
                   " (eine Prüfung holt keine Bibliotheken)" + missing_loads_text(finding.missing);
        case Kind::external_note:
            return library + ": " + finding.reason;
        case Kind::nolib_note:
            return "Archiv ohne Bibliotheken " + finding.path + ": " + finding.reason;
        case Kind::hosts_unreachable:
            return "Keine Verbindung zu " + finding.other +
                   " (kein Netz?): von dort kommt nur, was der Zwischenspeicher schon hat" +
                   (finding.reason.empty()
                        ? std::string()
                        : "; mit " + finding.reason + " wird ohne Nachfrage aus ihm gepackt");
        default:
            return {};
    }
}

std::string windows_fault_text(const WindowsNameFault& fault) {
    using Fault = WindowsNameFault::Kind;
    switch (fault.kind) {
        case Fault::reserved_device_name:
            return "ist unter Windows ein reservierter Gerätename";
        case Fault::control_character:
            return "enthält ein Steuerzeichen";
        case Fault::forbidden_character:
            return std::string("enthält das unter Windows verbotene Zeichen ") + fault.character;
        case Fault::dot_or_space_at_end:
            return "endet auf einen Punkt oder ein Leerzeichen, die Windows entfernt";
        case Fault::folds_together:
            return {};
    }
    return {};
}

std::string names_text(const Finding& finding) {
    const std::string shown = printable_utf8(finding.other);
    switch (finding.kind) {
        case Kind::case_collision:
            return "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim "
                   "Entpacken unter Windows ersetzt einer den anderen: " +
                   finding.path + " und " + finding.other;
        case Kind::windows_name:
            if (finding.windows.kind == WindowsNameFault::Kind::folds_together) {
                return "Zwei Einträge unterscheiden sich nur in Groß- und Kleinschreibung oder in "
                       "der Unicode-Schreibweise ihrer Zeichen; beim Entpacken ersetzt einer den "
                       "anderen: " +
                       printable_utf8(finding.path) + " und " + shown;
            }
            return "Der Name " + printable_utf8(finding.path) + " " +
                   windows_fault_text(finding.windows) +
                   "; unter Windows lässt er sich nicht entpacken.";
        case Kind::linked_folder:
            return "Verknüpfter Ordner ausgelassen; seine Dateien fehlen im Archiv: " + shown;
        case Kind::link_left_out:
            return "Verknüpfung ausgelassen: " + shown;
        case Kind::special_file_left_out:
            return "Sonderdatei (Gerät, Pipe oder Socket) ausgelassen: " + shown;
        default:
            return {};
    }
}

std::string joined(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
}

// Keywords left in, with every file they stand in.
std::string keyword_files_text(const Finding& finding) {
    const std::size_t count = finding.files.size();
    const std::string files = joined(finding.files);
    if (finding.kind == Kind::placeholders) {
        const std::vector<std::string>& keywords = finding.load.names;
        const bool one = keywords.size() == 1;
        const std::string shown = joined(keywords);
        const std::string game =
            one ? "; das Spiel zeigt ihn so an" : "; das Spiel zeigt sie so an";
        if (count == 1) {
            return "TOC-Datei " + files + " enthält noch " +
                   (one ? "den Platzhalter " : "die Platzhalter ") + shown + game + ".";
        }
        return "Platzhalter " + shown + (one ? " steht" : " stehen") + " noch in " +
               std::to_string(count) + " TOC-Dateien" + game + ": " + files + ".";
    }
    const std::vector<addon::KeywordLeft>& keywords = finding.load.keywords;
    const bool one = keywords.size() == 1;
    std::vector<std::string> names;
    for (const addon::KeywordLeft& keyword : keywords) names.push_back(keyword.keyword);
    const std::string shown = joined(names);
    const std::string fill =
        std::string(keywords.front().fill == addon::KeywordFill::release
                        ? " \u2013 ein Release-Build (wie der Build-Dienst) setzt "
                        : " \u2013 nur der Build-Dienst von CurseForge setzt ") +
        (one ? "es um" : "sie um");
    if (count == 1) {
        return "Datei " + files + " enthält noch " +
               (one ? "das Packager-Schlüsselwort " : "die Packager-Schlüsselwörter ") + shown +
               fill + ".";
    }
    return (one ? "Packager-Schlüsselwort " : "Packager-Schlüsselwörter ") + shown +
           (one ? " steht" : " stehen") + " noch in " + std::to_string(count) + " Dateien" + fill +
           ": " + files + ".";
}

std::string loading_text(const Finding& finding) {
    if ((finding.kind == Kind::keywords_left || finding.kind == Kind::placeholders) &&
        !finding.files.empty()) {
        return keyword_files_text(finding);
    }
    switch (finding.kind) {
        case Kind::several_addons:
            return several_addons_warning(finding.names);
        case Kind::block_files:
            return std::to_string(finding.missing.count) +
                   " Dateien fehlen im Archiv, die Zeilen in einem " +
                   block_marker_text(finding.load) + "-Block von " +
                   (finding.load.block_file.empty() ? finding.load.other
                                                    : finding.load.block_file) +
                   " laden (z. B. " + archive_path_of(finding) +
                   "); ein Release-Build (wie der Build-Dienst) l\u00e4sst diese Zeilen weg.";
        case Kind::moved_away:
            return "Ordner " + finding.path + " wurde per move-folders nach " + finding.other +
                   " verschoben" + missing_loads_text(finding.missing);
        case Kind::unpaired_block: {
            // Named by its path in the archive, as the release build's other files are.
            addon::LoadFinding shown = finding.load;
            shown.file = archive_path_of(finding);
            return load_finding_text(shown);
        }
        default:
            return load_finding_text(finding.load);
    }
}

// More about it for a program: the TOC file that loads it (and the packager block its line
// is in), the marker that does not pair up, a second name, a lower layer's reason.
std::string finding_detail(const Finding& finding) {
    switch (finding.kind) {
        case Kind::name_differs:
        case Kind::unreadable_key:
        case Kind::missing_external:
        case Kind::moved_away:
        case Kind::hosts_unreachable:
            return finding.other;
        case Kind::external_not_fetched:
        case Kind::external_local:
        case Kind::external_not_checked:
        case Kind::external_note:
        case Kind::nolib_note:
            return finding.reason;
        default:
            break;
    }
    if (section_of(finding.kind) != FindingSection::loading) return {};
    const addon::LoadFinding& load = finding.load;
    if (!finding.files.empty() && finding.kind == Kind::placeholders) return joined(load.names);
    if (!finding.files.empty() && finding.kind == Kind::keywords_left) {
        std::vector<std::string> names;
        for (const addon::KeywordLeft& keyword : load.keywords) names.push_back(keyword.keyword);
        return joined(names);
    }
    if (finding.kind == Kind::flavour_interfaces_only) {
        std::string fields;
        for (const std::string& field : load.names) fields += (fields.empty() ? "" : ", ") + field;
        return fields;
    }
    std::string detail = finding.kind == Kind::unpaired_block ? load.blocks.marker : load.other;
    if (!load.block.empty()) detail += (detail.empty() ? "" : " ") + block_marker_text(load);
    if (!load.block_file.empty()) detail += " " + load.block_file;
    return detail;
}

// The file (or package-file entry) it is about, as an archive path where it is in the
// archive; empty for the names that come in pairs and for skipped versions.
std::string finding_file(const Finding& finding) {
    switch (section_of(finding.kind)) {
        case FindingSection::structure:
            return finding.folder;
        case FindingSection::loading:
            return finding.kind == Kind::several_addons || finding.kind == Kind::moved_away
                       ? finding.path
                       : archive_path_of(finding);
        case FindingSection::versions:
            return {};
        default:
            return finding.kind == Kind::case_collision || finding.kind == Kind::windows_name
                       ? std::string()
                       : finding.path;
    }
}

}  // namespace

std::string finding_text(const Finding& finding) {
    switch (section_of(finding.kind)) {
        case FindingSection::structure:
            return structure_text(finding);
        case FindingSection::package:
            return package_text(finding);
        case FindingSection::names:
            return names_text(finding);
        case FindingSection::versions:
            return skipped_version_text(finding.skipped);
        case FindingSection::loading:
            return loading_text(finding);
        case FindingSection::writing:
            return "Datei hat sich beim Lesen geändert: " + finding.path;
        case FindingSection::history:
            return finding.reason;
    }
    return {};
}

ReportedFinding reported_finding(const Finding& finding) {
    return ReportedFinding{std::string(kind_name(finding.kind)),
                           finding_file(finding),
                           finding_detail(finding),
                           finding_text(finding),
                           blocks_upload(finding.kind),
                           finding.files};
}

std::vector<ReportedFinding> reported_findings(const std::vector<Finding>& findings) {
    std::vector<ReportedFinding> reported;
    reported.reserve(findings.size());
    for (const Finding& finding : findings) reported.push_back(reported_finding(finding));
    return reported;
}

std::string several_findings_text(FindingKind kind, std::size_t count) {
    const std::string n = std::to_string(count);
    switch (kind) {
        case Kind::missing_external:
            return n + " externe Bibliotheken fehlen im Quellordner";
        case Kind::external_not_fetched:
            return n + " externe Bibliotheken nicht geholt";
        case Kind::external_local:
            return n + " externe Bibliotheken mit lokaler Adresse nicht geholt";
        case Kind::external_not_checked:
            return n + " externe Bibliotheken nicht geprüft (nicht im Zwischenspeicher)";
        case Kind::missing_file:
            return n + " Dateien, die geladen werden, fehlen im Archiv";
        case Kind::block_files:
            return n +
                   " Packager-Bl\u00f6cke laden Dateien, die im Archiv fehlen (ein Release-Build "
                   "l\u00e4sst diese Zeilen weg)";
        case Kind::moved_away:
            return n + " Ordner, aus denen geladen wird, wurden per move-folders verschoben";
        case Kind::toc_mismatch:
            return n + " ZIP-Wurzelordner ohne passende TOC-Datei";
        case Kind::no_toc:
            return n + " ZIP-Wurzelordner ohne .toc-Datei";
        case Kind::nested_folder:
            return n + " ZIP-Wurzelordner enthalten einen weiteren Ordner mit demselben Namen";
        case Kind::nested_addon:
            return n + " Addons liegen in Unterordnern, die das Spiel nicht liest";
        case Kind::flavour_interfaces_only:
            return n +
                   " TOC-Dateien nur mit ## Interface-Typ:-Zeilen, ohne ## Interface: "
                   "(Release-Build mit enable-toc-creation legt sie je Spielversion an)";
        case Kind::windows_name:
            return n + " Namen, die Windows nicht anlegen kann oder zusammenlegt";
        case Kind::linked_folder:
            return n + " verknüpfte Ordner ausgelassen";
        case Kind::case_collision:
            return n + " Namenspaare unterscheiden sich nur in der Groß- und Kleinschreibung";
        default:
            return {};
    }
}

}  // namespace kistel
