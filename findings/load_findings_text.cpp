#include "findings/load_findings_text.h"

#include <utility>

#include "platform/error_text.h"

namespace kistel {

namespace {

using Kind = addon::LoadFinding::Kind;

// " (reason)" for a file that could not be read, where the system gave one.
std::string cause_text(const addon::LoadFinding& finding) {
    return finding.cause ? " (" + error_text(finding.cause) + ")" : std::string();
}

std::string joined_list(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
}

std::string placeholders_text(const std::string& toc_name,
                              const std::vector<std::string>& keywords) {
    if (keywords.size() == 1) {
        return "TOC-Datei " + toc_name + " enthält noch den Platzhalter " + keywords.front() +
               "; das Spiel zeigt ihn so an.";
    }
    return "TOC-Datei " + toc_name + " enthält noch die Platzhalter " + joined_list(keywords) +
           "; das Spiel zeigt sie so an.";
}

// The keywords grouped by who fills them in, each group with its own words.
std::string keywords_left_text(const std::string& file,
                               const std::vector<addon::KeywordLeft>& keywords) {
    using addon::KeywordFill;
    const std::pair<KeywordFill, const char*> groups[] = {
        {KeywordFill::release, "ein Release-Build (wie der Build-Dienst) setzt ein: "},
        {KeywordFill::service, "nur der Build-Dienst von CurseForge setzt ein: "},
        {KeywordFill::unknown, "dem Build-Dienst unbekannt, bleibt so: "},
    };
    std::string text = "Datei " + file + " enthält noch Packager-Schlüsselwörter";
    const char* separator = " – ";
    for (const auto& [fill, words] : groups) {
        std::vector<std::string> names;
        for (const addon::KeywordLeft& keyword : keywords) {
            if (keyword.fill == fill) names.push_back(keyword.keyword);
        }
        if (names.empty()) continue;
        text += separator;
        text += words + joined_list(names);
        separator = "; ";
    }
    return text + ".";
}

// Where the markers fail to pair up; the file goes into the archive as in the source.
std::string unpaired_block_text(const std::string& file, const addon::BlockFault& fault) {
    const std::string line = " in Zeile " + std::to_string(fault.line);
    std::string text = "Release-Build: ";
    switch (fault.kind) {
        case addon::BlockFaultKind::unclosed:
            text += "Block " + fault.marker + line + " wird nicht geschlossen";
            break;
        case addon::BlockFaultKind::crossed:
            text += fault.marker + line +
                    " schließt seinen Block, bevor der darin geöffnete Block " + fault.inner +
                    " aus Zeile " + std::to_string(fault.inner_line) + " geschlossen ist";
            break;
        case addon::BlockFaultKind::stray_end:
            text += fault.marker + line + " schließt einen Block, der nicht geöffnet ist";
            break;
    }
    return text + "; die Datei kommt unverändert ins Archiv: " + file;
}

// A TOC with game versions per flavour only: the way out is the release build's split.
std::string flavour_interfaces_only_text(const std::string& toc_name,
                                         const std::vector<std::string>& fields) {
    std::string named;
    for (const std::string& field : fields)
        named += (named.empty() ? "## " : ", ## ") + field + ":";
    return "TOC-Datei " + toc_name + " hat kein ## Interface:-Feld, nur " + named +
           "; so liest kein Spielclient eine Spielversion daraus, und das Addon gilt als "
           "veraltet. Abhilfe: Release-Build (wie der Build-Dienst) mit enable-toc-creation: "
           "yes in der Paketbeschreibung, der je Spielversion eine TOC-Datei mit ## Interface: "
           "anlegt, oder eine ## Interface:-Zeile in der TOC-Datei.";
}

std::string nested_addon_text(const std::string& folder, const std::string& toc_name) {
    return "Unterordner " + folder + " enthält " + toc_name +
           ", wird aber nicht geladen. Das Spiel liest TOC-Dateien nur in den obersten "
           "Ordnern des Archivs; dieses Addon gehört als eigener oberster Ordner ins Archiv, "
           "zum Beispiel über move-folders in der Paketbeschreibung (.pkgmeta).";
}

}  // namespace

std::string toc_line_problem_text(addon::TocLineProblem problem) {
    switch (problem) {
        case addon::TocLineProblem::none:
            return "";
        case addon::TocLineProblem::unmatched_bracket:
            return "eckige Klammer ohne Gegenstück";
        case addon::TocLineProblem::condition_without_name:
            return "Ladebedingung ohne Dateinamen";
    }
    return "";
}

std::string xml_problem_text(addon::XmlProblem problem) {
    switch (problem) {
        case addon::XmlProblem::none:
            return "";
        case addon::XmlProblem::comment_open:
            return "Kommentar wird nicht geschlossen";
        case addon::XmlProblem::cdata_open:
            return "CDATA-Abschnitt wird nicht geschlossen";
        case addon::XmlProblem::processing_instruction_open:
            return "Verarbeitungsanweisung wird nicht geschlossen";
        case addon::XmlProblem::declaration_open:
            return "Deklaration wird nicht geschlossen";
        case addon::XmlProblem::tag_open:
            return "Tag wird nicht geschlossen";
        case addon::XmlProblem::quote_open:
            return "Anführungszeichen wird nicht geschlossen";
    }
    return "";
}

std::string block_marker_text(const addon::LoadFinding& finding) {
    if (finding.block.empty()) return {};
    return finding.block_file.empty() ? "#@" + finding.block + "@"
                                      : "<!--@" + finding.block + "@-->";
}

std::string load_finding_text(const addon::LoadFinding& finding) {
    const std::string& file = finding.file;
    switch (finding.kind) {
        case Kind::toc_unreadable:
            return "TOC-Datei " + file + " kann nicht gelesen werden" + cause_text(finding) + ".";
        case Kind::toc_line:
            return "TOC-Datei " + file + ", Zeile " + std::to_string(finding.line) + ": " +
                   toc_line_problem_text(finding.toc_problem) + "; die Zeile wurde nicht geprüft.";
        case Kind::xml_unreadable:
            return "XML-Datei " + file + " kann nicht gelesen werden" + cause_text(finding) + ".";
        case Kind::xml_problem:
            return "XML-Datei " + file + ", Zeile " + std::to_string(finding.line) + ": " +
                   xml_problem_text(finding.xml_problem) +
                   "; was danach steht, wurde nicht geprüft.";
        case Kind::missing_file:
            if (!finding.block.empty()) {
                return "Datei fehlt im Archiv: " + file + " (geladen von " + finding.other +
                       ", aus einem " + block_marker_text(finding) + "-Block" +
                       (finding.block_file.empty() ? "" : " in " + finding.block_file) +
                       "; ein Release-Build (wie der Build-Dienst) lässt diese Zeile weg)";
            }
            return "Datei fehlt im Archiv: " + file + " (geladen von " + finding.other + ")";
        case Kind::nested_addon:
            return nested_addon_text(file, finding.other);
        case Kind::placeholders:
            return placeholders_text(file, finding.names);
        case Kind::kept_blocks:
            return "TOC-Datei " + file +
                   " enthält Packager-Blöcke (#@...@); Kistel übernimmt sie unverändert.";
        case Kind::no_interface:
            return "TOC-Datei " + file + " hat kein ## Interface:-Feld.";
        case Kind::flavour_interfaces_only:
            return flavour_interfaces_only_text(file, finding.names);
        case Kind::toc_split:
            return "TOC-Datei " + file +
                   " wird nach Spielversionen aufgeteilt (enable-toc-creation): " +
                   joined_list(finding.names) +
                   (finding.count == 1
                        ? "; sie selbst hat kein ## Interface:-Feld und kommt nicht ins Archiv."
                        : ".");
        case Kind::keywords_left:
            return keywords_left_text(file, finding.keywords);
        case Kind::unpaired_block:
            return unpaired_block_text(file, finding.blocks);
    }
    return "";
}

std::string several_addons_warning(const std::vector<std::string>& folders) {
    return "Der Quellordner enthält mehrere Addons (" + joined_list(folders) +
           "); bitte jedes einzeln verpacken oder eine Paketbeschreibung (.pkgmeta) anlegen.";
}

}  // namespace kistel
