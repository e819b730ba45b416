#include "engine/summary.h"

#include "base/project_names.h"
#include "platform/utf8.h"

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

}  // namespace

std::string success_summary(const PackResult& result) {
    std::string text = result.message + "\n\n";
    text += "ZIP: " + path_to_utf8(result.zip_path) + "\n";
    text += "Archivordner: " + path_to_utf8(result.project_dir) + "\n";
    text += "Version: v" + format_version(result.version) + "\n";
    const bool described = !result.package_file.empty();
    text += described ? described_folders(result) : "ZIP-Wurzelordner: " + result.zip_root + "\n";
    text += "Dateien: " + std::to_string(result.file_count) + "\n";
    text += "Unkomprimierte Größe: " + std::to_string(result.total_bytes) + " Bytes\n";
    text += "WoW/CurseForge: " + wow_state(result);
    if (!described && !result.toc_files.empty()) {
        text += "\nTOC-Dateien: " + joined(result.toc_files);
    }
    for (const TocInterface& toc : result.toc_interfaces) {
        if (!toc.values.empty()) {
            text += "\nInterface (" + toc.toc_file + "): " + joined(toc.values);
        }
    }
    if (!result.rewritten_files.empty()) {
        text +=
            "\nIm Archiv angepasst (Packager-Schlüsselwörter): " + joined(result.rewritten_files);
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
