#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace kistel {
namespace {

PackResult addon_result() {
    PackResult result;
    result.ok = true;
    result.message = "Version v0007 wurde erstellt.";
    result.zip_path = path_from_utf8("/home/anna/Archiv/MyAddon/MyAddon-v0007.zip");
    result.project_dir = path_from_utf8("/home/anna/Archiv/MyAddon");
    result.version = 7;
    result.file_count = 1234567;
    result.total_bytes = 9876543210;
    result.zip_root = "MyAddon";
    result.wow_addon = true;
    result.curseforge_ready = true;
    result.toc_files = {"MyAddon.toc"};
    return result;
}

TEST(SuccessSummary, ReadyAddonWithoutWarnings) {
    EXPECT_EQ(success_summary(addon_result()),
              "Version v0007 wurde erstellt.\n"
              "WoW/CurseForge: OK \xe2\x80\x93 Addon-Ordner und TOC-Struktur passen\n\n"
              "ZIP: /home/anna/Archiv/MyAddon/MyAddon-v0007.zip\n"
              "Archivordner: /home/anna/Archiv/MyAddon\n"
              "Version: v0007\n"
              "ZIP-Wurzelordner: MyAddon\n"
              "TOC-Dateien: MyAddon.toc\n"
              "Dateien: 1234567\n"
              "Unkomprimierte Gr\xc3\xb6\xc3\x9f"
              "e: 9,2 GB");
}

TEST(SuccessSummary, AddonWithWarningsListsTocsAndHints) {
    PackResult result = addon_result();
    result.version = 12345;
    result.message = "Version v12345 wurde erstellt.";
    result.curseforge_ready = false;
    result.toc_files = {"MyAddon-Classic.toc", "Other.toc", "x.TOC"};
    result.warnings = {"Erster Hinweis.", "Zweiter Hinweis."};
    EXPECT_EQ(success_summary(result),
              "Version v12345 wurde erstellt.\n"
              "WoW/CurseForge: Warnung \xe2\x80\x93 bitte Hinweise pr\xc3\xbc"
              "fen\n\n"
              "ZIP: /home/anna/Archiv/MyAddon/MyAddon-v0007.zip\n"
              "Archivordner: /home/anna/Archiv/MyAddon\n"
              "Version: v12345\n"
              "ZIP-Wurzelordner: MyAddon\n"
              "TOC-Dateien: MyAddon-Classic.toc, Other.toc, x.TOC\n"
              "Dateien: 1234567\n"
              "Unkomprimierte Gr\xc3\xb6\xc3\x9f"
              "e: 9,2 GB\n\n"
              "Hinweise:\n- Erster Hinweis.\n- Zweiter Hinweis.");
}

// Right below the verdict, one line per kind of reason: the reason itself when there is one
// of its kind, else how many; the findings follow in full at the end.
TEST(SuccessSummary, TheReasonsNotReadyComeRightAfterTheVerdict) {
    PackResult result = addon_result();
    result.curseforge_ready = false;
    auto finding = [](std::string kind, std::string text, bool blocking) {
        return ReportedFinding{std::move(kind), {}, {}, std::move(text), blocking};
    };
    result.findings = {
        finding("missing_external", "Externe Bibliothek fehlt: A", true),
        finding("missing_external", "Externe Bibliothek fehlt: B", true),
        finding("toc_mismatch", "Die TOC-Datei passt nicht.", true),
        finding("some_other_kind", "Name unter Windows: aux.lua", true),
        finding("some_other_kind", "Name unter Windows: CON", true),
        finding("name_differs", "Projektname und Ordner unterscheiden sich.", false)};
    for (const ReportedFinding& f : result.findings) result.warnings.push_back(f.text);
    const std::string text = success_summary(result);
    EXPECT_TRUE(
        text.starts_with("Version v0007 wurde erstellt.\n"
                         "WoW/CurseForge: Warnung \u2013 bitte Hinweise prüfen\n"
                         "Nicht bereit, weil:\n"
                         "- 2 externe Bibliotheken fehlen im Quellordner\n"
                         "- Die TOC-Datei passt nicht.\n"
                         "- Name unter Windows: aux.lua (und 1 weitere dieser Art)\n\n"
                         "ZIP: "))
        << text;
    EXPECT_TRUE(
        text.ends_with("Hinweise:\n- Externe Bibliothek fehlt: A\n"
                       "- Externe Bibliothek fehlt: B\n- Die TOC-Datei passt nicht.\n"
                       "- Name unter Windows: aux.lua\n- Name unter Windows: CON\n"
                       "- Projektname und Ordner unterscheiden sich."))
        << text;
}

TEST(SuccessSummary, InterfacesOncePerSetOfValuesAndRewrittenFiles) {
    PackResult result = addon_result();
    result.toc_files = {"MyAddon.toc", "MyAddon_Cata.toc", "MyAddon_Vanilla.toc"};
    result.toc_interfaces = {{"MyAddon.toc", {"110002", "40400"}},
                             {"MyAddon_Cata.toc", {}},
                             {"MyAddon_Vanilla.toc", {"11507"}},
                             {"Other/Other.toc", {"110002", "40400"}}};
    result.rewritten_files = {"MyAddon/MyAddon.toc", "MyAddon/MyAddon_Vanilla.toc"};
    result.warnings = {"TOC-Datei MyAddon_Cata.toc hat kein ## Interface:-Feld."};
    EXPECT_TRUE(success_summary(result).ends_with(
        "Unkomprimierte Größe: 9,2 GB\n"
        "Interface (MyAddon.toc, Other/Other.toc): 110002, 40400\n"
        "Interface (MyAddon_Vanilla.toc): 11507\n"
        "Im Archiv angepasst (Release-Build): MyAddon/MyAddon.toc, "
        "MyAddon/MyAddon_Vanilla.toc\n\n"
        "Hinweise:\n- TOC-Datei MyAddon_Cata.toc hat kein ## Interface:-Feld."))
        << success_summary(result);
}

TEST(SuccessSummary, OrdinaryProjectHasNoTocLine) {
    PackResult result;
    result.ok = true;
    result.message = "Version v0001 wurde erstellt.";
    result.zip_path = path_from_utf8("Archiv/Grüße/Grüße-v0001.zip");
    result.project_dir = path_from_utf8("Archiv/Grüße");
    result.version = 1;
    result.file_count = 0;
    result.total_bytes = 0;
    result.zip_root = "Grüße";
    result.warnings = {"Keine .toc-Datei."};
    EXPECT_EQ(success_summary(result),
              "Version v0001 wurde erstellt.\n"
              "WoW/CurseForge: keine WoW-TOC-Datei gefunden\n\n"
              "ZIP: Archiv/Grüße/Grüße-v0001.zip\n"
              "Archivordner: Archiv/Grüße\n"
              "Version: v0001\n"
              "ZIP-Wurzelordner: Grüße\n"
              "Dateien: 0\n"
              "Unkomprimierte Größe: 0 Bytes\n\n"
              "Hinweise:\n- Keine .toc-Datei.");
}

TEST(SuccessSummary, ReadyWinsOverAddonFlagAndNeverEndsInLineFeed) {
    struct State {
        bool wow_addon;
        bool ready;
        std::string line;
    };
    const std::vector<State> states = {
        {true, true, "WoW/CurseForge: OK \u2013 Addon-Ordner und TOC-Struktur passen"},
        {false, true, "WoW/CurseForge: OK \u2013 Addon-Ordner und TOC-Struktur passen"},
        {true, false, "WoW/CurseForge: Warnung \u2013 bitte Hinweise prüfen"},
        {false, false, "WoW/CurseForge: keine WoW-TOC-Datei gefunden"},
    };
    for (const State& state : states) {
        PackResult result = addon_result();
        result.toc_files.clear();
        result.wow_addon = state.wow_addon;
        result.curseforge_ready = state.ready;
        const std::string text = success_summary(result);
        EXPECT_TRUE(text.starts_with(result.message + "\n" + state.line + "\n\n")) << text;
        // Only an addon has reasons not to be ready.
        result.findings = {{"no_toc", {}, {}, "Keine .toc-Datei.", true}};
        EXPECT_EQ(success_summary(result).find("Nicht bereit") != std::string::npos,
                  state.wow_addon && !state.ready)
            << state.line;
        EXPECT_FALSE(text.ends_with("\n")) << text;
    }
}

TEST(FailureText, PutsTheMessageOnTheNextLine) {
    EXPECT_EQ(failure_text("Quellordner existiert nicht: /x"),
              "Fehler beim Verpacken:\nQuellordner existiert nicht: /x");
}

}  // namespace
}  // namespace kistel
