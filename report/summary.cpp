#include "report/summary.h"

#include <optional>
#include <string>
#include <vector>

#include "base/project_names.h"
#include "findings/finding_text.h"
#include "platform/utf8.h"
#include "report/progress.h"

namespace kistel {

namespace {

std::string wow_state(const PackResult& result) {
    if (result.curseforge_ready) return "OK \u2013 Addon-Ordner und TOC-Struktur passen";
    if (result.wow_addon) return "Warnung \u2013 bitte Hinweise prüfen";
    return "keine WoW-TOC-Datei gefunden";
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// With a package file: the file, then one line per top-level folder with its TOC files.
std::string described_folders(const PackResult& result) {
    std::string text = "Paketbeschreibung: " + result.package_file;
    if (!result.unread_keys.empty()) {
        text += " (nicht ausgewertet: " + joined(result.unread_keys) + ")";
    }
    text += "\n";
    for (const TopFolderInfo& folder : result.top_folders) {
        text += "ZIP-Wurzelordner: " + folder.name;
        text += folder.toc_files.empty() ? " (keine TOC-Datei)"
                                         : " (TOC-Dateien: " + joined(folder.toc_files) + ")";
        text += "\n";
    }
    return text;
}

// One line per kind of reason the archive is not ready, in the order of the findings.
std::vector<std::string> reasons_not_ready(const std::vector<ReportedFinding>& findings) {
    std::vector<std::string> kinds;
    std::vector<std::size_t> counts;
    std::vector<const ReportedFinding*> firsts;
    for (const ReportedFinding& finding : findings) {
        if (!finding.blocking) continue;
        std::size_t i = 0;
        while (i < kinds.size() && kinds[i] != finding.kind) ++i;
        if (i == kinds.size()) {
            kinds.push_back(finding.kind);
            counts.push_back(0);
            firsts.push_back(&finding);
        }
        ++counts[i];
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (counts[i] == 1) {
            lines.push_back(firsts[i]->text);
            continue;
        }
        const std::optional<FindingKind> kind = kind_named(kinds[i]);
        std::string phrase = kind ? several_findings_text(*kind, counts[i]) : std::string();
        if (phrase.empty()) {
            phrase =
                firsts[i]->text + " (und " + std::to_string(counts[i] - 1) + " weitere dieser Art)";
        }
        lines.push_back(std::move(phrase));
    }
    return lines;
}

// The game versions, once per distinct set of values, with the TOC files claiming it.
std::string interface_lines(const std::vector<TocInterface>& interfaces) {
    std::vector<const std::vector<std::string>*> sets;
    std::vector<std::vector<std::string>> tocs;
    for (const TocInterface& toc : interfaces) {
        if (toc.values.empty()) continue;
        std::size_t i = 0;
        while (i < sets.size() && *sets[i] != toc.values) ++i;
        if (i == sets.size()) {
            sets.push_back(&toc.values);
            tocs.emplace_back();
        }
        tocs[i].push_back(toc.toc_file);
    }
    std::string text;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        text += "\nInterface (" + joined(tocs[i]) + "): " + joined(*sets[i]);
    }
    return text;
}

}  // namespace

std::string success_summary(const PackResult& result) {
    // What the user must know first: the version, whether it is ready, and why not.
    std::string text = result.message + "\n";
    text += "WoW/CurseForge: " + wow_state(result);
    // A folder that is no addon at all has no reasons to give; its findings follow below.
    if (!result.curseforge_ready && result.wow_addon) {
        const std::vector<std::string> reasons = reasons_not_ready(result.findings);
        if (!reasons.empty()) {
            text += "\nNicht bereit, weil:";
            for (const std::string& reason : reasons) text += "\n- " + reason;
        }
    }
    text += "\n\n";
    text += "ZIP: " + path_to_utf8(result.zip_path) + "\n";
    text += "Archivordner: " + path_to_utf8(result.project_dir) + "\n";
    text += "Version: v" + format_version(result.version) + "\n";
    if (!result.release_version.empty()) {
        text += "Release-Build: " + result.release_version + " (" + result.release_type + ")\n";
    }
    if (!result.nolib_zip_path.empty()) {
        text += "ZIP ohne Bibliotheken: " + path_to_utf8(result.nolib_zip_path) + "\n";
    }
    if (!result.changelog_markup.empty()) {
        text += "Changelog: " +
                (result.changelog_file.empty() ? std::string("nicht im Archiv")
                                               : result.changelog_file) +
                " (" + result.changelog_markup + ")\n";
    }
    const bool described = !result.package_file.empty();
    text += described ? described_folders(result) : "ZIP-Wurzelordner: " + result.zip_root + "\n";
    if (!described && !result.toc_files.empty()) {
        text += "TOC-Dateien: " + joined(result.toc_files) + "\n";
    }
    text += "Dateien: " + std::to_string(result.file_count) + "\n";
    text += "Unkomprimierte Größe: " + size_text(result.total_bytes);
    text += interface_lines(result.toc_interfaces);
    if (!result.rewritten_files.empty()) {
        text += "\nIm Archiv angepasst (Release-Build): " + joined(result.rewritten_files);
    }
    for (const PackedExternal& library : result.externals) {
        text += "\nExterne Bibliothek: " + library.path + " \u2013 " + library.url + " @ " +
                library.revision;
        if (library.from_cache) text += " (aus dem Zwischenspeicher)";
    }
    if (!result.warnings.empty()) {
        text += "\n\nHinweise:";
        for (const std::string& warning : result.warnings) text += "\n- " + warning;
    }
    return text;
}

std::string failure_text(const std::string& message) {
    return "Fehler beim Verpacken:\n" + message;
}

}  // namespace kistel
