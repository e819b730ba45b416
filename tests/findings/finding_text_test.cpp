#include "findings/finding_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace kistel {
namespace {

using K = FindingKind;
using LoadKind = addon::LoadFinding::Kind;

auto as_tuple(const ReportedFinding& f) {
    return std::tie(f.kind, f.file, f.detail, f.text, f.blocking);
}

struct Row {
    Finding finding;
    ReportedFinding reported;
};

MissingLoads two_files() {
    return {2, "Pack/Libs/X/X.lua", "Pack.toc"};
}

// Every kind once (a few twice), with the words, the kind's name, the file and the detail
// the result gives it; a program and the tests of whole runs rely on each byte of these.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {{.kind = K::no_toc, .folder = "Pack_Extra", .among_several = true},
         {"no_toc", "Pack_Extra", "",
          "Keine .toc-Datei direkt im Ordner 'Pack_Extra' gefunden. Für einen CurseForge/WoW-"
          "Upload muss dort mindestens eine Addon-TOC-Datei liegen.",
          true}},
        {{.kind = K::no_toc, .folder = "Plain"},
         {"no_toc", "Plain", "",
          "Keine .toc-Datei direkt im obersten Quellordner gefunden. Für einen CurseForge/WoW-"
          "Upload muss dort mindestens eine Addon-TOC-Datei liegen.",
          true}},
        {{.kind = K::toc_mismatch, .folder = "MyAddon"},
         {"toc_mismatch", "MyAddon", "",
          "Die TOC-Datei passt nicht zum ZIP-Wurzelordner 'MyAddon'. Erwartet wird z. B. "
          "MyAddon.toc oder eine Flavor-Variante wie MyAddon_Vanilla.toc.",
          true}},
        {{.kind = K::nested_folder, .folder = "Pack", .among_several = true},
         {"nested_folder", "Pack", "",
          "Pack: Im Addon liegt ein weiterer Ordner mit demselben Namen. Das kann eine doppelte "
          "Verschachtelung bedeuten; bitte vor dem Upload prüfen.",
          true}},
        {{.kind = K::name_differs, .folder = "Pack", .other = "Mein Projekt"},
         {"name_differs", "Pack", "Mein Projekt",
          "Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie das "
          "Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt 'Pack'.",
          false}},
        {{.kind = K::unreadable_key, .path = ".pkgmeta", .other = "license-output (Zeile 4)"},
         {"unreadable_key", ".pkgmeta", "license-output (Zeile 4)",
          "Schlüssel der Paketbeschreibung nicht lesbar, nicht ausgewertet: license-output "
          "(Zeile 4)",
          false}},
        {{.kind = K::missing_move, .path = "Pack/Modules/Gone"},
         {"missing_move", "Pack/Modules/Gone", "",
          "Ordner aus move-folders fehlt im Quellordner: Pack/Modules/Gone", false}},
        {{.kind = K::missing_move,
          .path = "Pack/Libs/X/Sub",
          .comes_with = AbsentLibrary{"Libs/X", K::external_not_checked}},
         {"missing_move", "Pack/Libs/X/Sub", "",
          "Ordner aus move-folders fehlt im Quellordner: Pack/Libs/X/Sub \u2013 er k\u00e4me "
          "mit der externen Bibliothek Libs/X, die nicht geprüft wurde",
          false}},
        {{.kind = K::missing_move,
          .path = "Pack/Libs/M/Sub",
          .comes_with = AbsentLibrary{"Libs/M", K::missing_external}},
         {"missing_move", "Pack/Libs/M/Sub", "",
          "Ordner aus move-folders fehlt im Quellordner: Pack/Libs/M/Sub \u2013 er k\u00e4me "
          "mit der externen Bibliothek Libs/M, die fehlt",
          false}},
        {{.kind = K::missing_move,
          .path = "Pack/Libs/L/Sub",
          .comes_with = AbsentLibrary{"Libs/L", K::external_local}},
         {"missing_move", "Pack/Libs/L/Sub", "",
          "Ordner aus move-folders fehlt im Quellordner: Pack/Libs/L/Sub \u2013 er k\u00e4me "
          "mit der externen Bibliothek Libs/L, die nicht geholt wurde",
          false}},
        {{.kind = K::missing_external,
          .path = "Libs/LibStub",
          .other = "Pack/Libs/LibStub",
          .missing = {1, "Pack/Libs/LibStub/LibStub.lua", "Pack.toc"}},
         {"missing_external", "Libs/LibStub", "Pack/Libs/LibStub",
          "Externe Bibliothek fehlt im Quellordner: Libs/LibStub \u2013 deshalb fehlt "
          "Pack/Libs/LibStub/LibStub.lua (geladen von Pack.toc)",
          true}},
        {{.kind = K::external_not_fetched,
          .path = "Libs/X",
          .reason = "git meldet: kaputt",
          .missing = two_files()},
         {"external_not_fetched", "Libs/X", "git meldet: kaputt",
          "Externe Bibliothek Libs/X nicht geholt: git meldet: kaputt \u2013 deshalb fehlen 2 "
          "Dateien, die geladen werden (z. B. Pack/Libs/X/X.lua, geladen von Pack.toc)",
          true}},
        {{.kind = K::external_local, .path = "Libs/L", .reason = "lokale Adresse"},
         {"external_local", "Libs/L", "lokale Adresse",
          "Externe Bibliothek Libs/L nicht geholt: lokale Adresse", true}},
        {{.kind = K::external_not_checked,
          .path = "Libs/N",
          .reason = "nicht im Zwischenspeicher",
          .missing = {1, "Pack/Libs/N/N.lua", ""}},
         {"external_not_checked", "Libs/N", "nicht im Zwischenspeicher",
          "Externe Bibliothek Libs/N nicht geprüft: nicht im Zwischenspeicher (eine Prüfung "
          "holt keine Bibliotheken) \u2013 deshalb fehlt Pack/Libs/N/N.lua",
          true}},
        {{.kind = K::external_note, .path = "Libs/A", .reason = "ältere Revision"},
         {"external_note", "Libs/A", "ältere Revision",
          "Externe Bibliothek Libs/A: ältere Revision", false}},
        {{.kind = K::nolib_note,
          .path = "Pack-v0007-nolib.zip",
          .reason = "Datei fehlt im Archiv: Libs/A/A.lua"},
         {"nolib_note", "Pack-v0007-nolib.zip", "Datei fehlt im Archiv: Libs/A/A.lua",
          "Archiv ohne Bibliotheken Pack-v0007-nolib.zip: Datei fehlt im Archiv: Libs/A/A.lua",
          false}},
        {{.kind = K::hosts_unreachable,
          .other = "github.com, repos.example.org",
          .reason = "--offline"},
         {"hosts_unreachable", "", "github.com, repos.example.org",
          "Keine Verbindung zu github.com, repos.example.org (kein Netz?): von dort kommt nur, "
          "was der Zwischenspeicher schon hat; mit --offline wird ohne Nachfrage aus ihm gepackt",
          true}},
        {{.kind = K::case_collision, .path = "Pack/Util.lua", .other = "Pack/util.lua"},
         {"case_collision", "", "",
          "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim "
          "Entpacken unter Windows ersetzt einer den anderen: Pack/Util.lua und Pack/util.lua",
          true}},
        {{.kind = K::windows_name,
          .path = "a:b.lua",
          .windows = {WindowsNameFault::Kind::forbidden_character, ':'}},
         {"windows_name", "", "",
          "Der Name a:b.lua enthält das unter Windows verbotene Zeichen :; unter Windows lässt "
          "er sich nicht entpacken.",
          true}},
        {{.kind = K::windows_name,
          .path = "caf\u00e9.lua",
          .other = "cafe\u0301.lua",
          .windows = {WindowsNameFault::Kind::folds_together}},
         {"windows_name", "", "",
          "Zwei Einträge unterscheiden sich nur in Groß- und Kleinschreibung oder in der "
          "Unicode-Schreibweise ihrer Zeichen; beim Entpacken ersetzt einer den anderen: "
          "caf\u00e9.lua und cafe\u0301.lua",
          true}},
        {{.kind = K::linked_folder, .path = "Libs", .other = "/src/Pack/Libs"},
         {"linked_folder", "Libs", "",
          "Verknüpfter Ordner ausgelassen; seine Dateien fehlen im Archiv: /src/Pack/Libs", true}},
        {{.kind = K::link_left_out, .path = "link.lua", .other = "/src/Pack/link\xff.lua"},
         {"link_left_out", "link.lua", "", "Verknüpfung ausgelassen: /src/Pack/link\\xFF.lua",
          false}},
        {{.kind = K::special_file_left_out, .path = "fifo", .other = "/src/Pack/fifo"},
         {"special_file_left_out", "fifo", "",
          "Sonderdatei (Gerät, Pipe oder Socket) ausgelassen: /src/Pack/fifo", false}},
        {{.kind = K::skipped_version,
          .skipped = {SkippedVersion::Source::archive_name, 0, "Demo-v2147483648.zip",
                      "2147483648"}},
         {"versions", "", "",
          "Die Datei Demo-v2147483648.zip trägt eine Versionsnummer, die kein Lauf vergeben "
          "kann; sie wurde übersprungen.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::toc_unreadable, .file = "Pack.toc"}),
         {"toc_unreadable", "Pack/Pack.toc", "", "TOC-Datei Pack.toc kann nicht gelesen werden.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::toc_line,
                                     .file = "Pack.toc",
                                     .line = 4,
                                     .toc_problem = addon::TocLineProblem::unmatched_bracket}),
         {"toc_line", "Pack/Pack.toc", "",
          "TOC-Datei Pack.toc, Zeile 4: eckige Klammer ohne Gegenstück; die Zeile wurde nicht "
          "geprüft.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::xml_unreadable, .file = "ui.xml"}),
         {"xml_unreadable", "Pack/ui.xml", "", "XML-Datei ui.xml kann nicht gelesen werden.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::xml_problem,
                                     .file = "ui.xml",
                                     .line = 2,
                                     .xml_problem = addon::XmlProblem::comment_open}),
         {"xml_problem", "Pack/ui.xml", "",
          "XML-Datei ui.xml, Zeile 2: Kommentar wird nicht geschlossen; was danach steht, wurde "
          "nicht geprüft.",
          false}},
        {load_check_finding(
             "Pack", {.kind = LoadKind::missing_file, .file = "missing.lua", .other = "Pack.toc"}),
         {"missing_file", "Pack/missing.lua", "Pack.toc",
          "Datei fehlt im Archiv: missing.lua (geladen von Pack.toc)", true}},
        {load_check_finding("Pack", {.kind = LoadKind::missing_file,
                                     .file = "dev/a.lua",
                                     .other = "Pack.toc",
                                     .block = "debug"}),
         {"missing_file", "Pack/dev/a.lua", "Pack.toc #@debug@",
          "Datei fehlt im Archiv: dev/a.lua (geladen von Pack.toc, aus einem #@debug@-Block; "
          "ein Release-Build (wie der Build-Dienst) lässt diese Zeile weg)",
          true}},
        {load_check_finding("Pack", {.kind = LoadKind::missing_file,
                                     .file = "dev/a.lua",
                                     .other = "Pack.toc",
                                     .block = "debug",
                                     .block_file = "ui/dev.xml"}),
         {"missing_file", "Pack/dev/a.lua", "Pack.toc <!--@debug@--> ui/dev.xml",
          "Datei fehlt im Archiv: dev/a.lua (geladen von Pack.toc, aus einem <!--@debug@-->-Block "
          "in ui/dev.xml; ein Release-Build (wie der Build-Dienst) lässt diese Zeile weg)",
          true}},
        {load_check_finding(
             "Pack",
             {.kind = LoadKind::nested_addon, .file = "Plugins/Stats", .other = "Pack_Stats.toc"}),
         {"nested_addon", "Pack/Plugins/Stats", "Pack_Stats.toc",
          "Unterordner Plugins/Stats enthält Pack_Stats.toc, wird aber nicht geladen. Das Spiel "
          "liest TOC-Dateien nur in den obersten Ordnern des Archivs; dieses Addon gehört als "
          "eigener oberster Ordner ins Archiv, zum Beispiel über move-folders in der "
          "Paketbeschreibung (.pkgmeta).",
          true}},
        {load_check_finding("Pack", {.kind = LoadKind::placeholders,
                                     .file = "Pack.toc",
                                     .names = {"@project-version@", "@project-author@"}}),
         {"placeholders", "Pack/Pack.toc", "",
          "TOC-Datei Pack.toc enthält noch die Platzhalter @project-version@, @project-author@; "
          "das Spiel zeigt sie so an.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::kept_blocks, .file = "Pack.toc"}),
         {"kept_blocks", "Pack/Pack.toc", "",
          "TOC-Datei Pack.toc enthält Packager-Blöcke (#@...@); Kistel übernimmt sie "
          "unverändert.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::no_interface, .file = "Pack_Cata.toc"}),
         {"no_interface", "Pack/Pack_Cata.toc", "",
          "TOC-Datei Pack_Cata.toc hat kein ## Interface:-Feld.", false}},
        {load_check_finding("Pack", {.kind = LoadKind::flavour_interfaces_only,
                                     .file = "Pack.toc",
                                     .names = {"Interface-Mainline", "Interface-Cata"}}),
         {"flavour_interfaces_only", "Pack/Pack.toc", "Interface-Mainline, Interface-Cata",
          "TOC-Datei Pack.toc hat kein ## Interface:-Feld, nur ## Interface-Mainline:, "
          "## Interface-Cata:; so liest kein Spielclient eine Spielversion daraus, und das Addon "
          "gilt als veraltet. Abhilfe: Release-Build (wie der Build-Dienst) mit "
          "enable-toc-creation: yes in der Paketbeschreibung, der je Spielversion eine "
          "TOC-Datei mit ## Interface: anlegt, oder eine ## Interface:-Zeile in der TOC-Datei.",
          true}},
        {load_check_finding("Split", {.kind = LoadKind::toc_split,
                                      .file = "Split.toc",
                                      .count = 1,
                                      .names = {"Split_Vanilla.toc", "Split_Cata.toc"}}),
         {"toc_split", "Split/Split.toc", "",
          "TOC-Datei Split.toc wird nach Spielversionen aufgeteilt (enable-toc-creation): "
          "Split_Vanilla.toc, Split_Cata.toc; sie selbst hat kein ## Interface:-Feld und kommt "
          "nicht ins Archiv.",
          false}},
        {load_check_finding("Pack", {.kind = LoadKind::unpaired_block,
                                     .file = "Pack.toc",
                                     .blocks = {addon::BlockFaultKind::unclosed, "#@debug@", 3}}),
         {"unpaired_block", "Pack/Pack.toc", "#@debug@",
          "Release-Build: Block #@debug@ in Zeile 3 wird nicht geschlossen; die Datei kommt "
          "unverändert ins Archiv: Pack/Pack.toc",
          true}},
        {load_check_finding({}, {.kind = LoadKind::keywords_left,
                                 .file = "Pack/core.lua",
                                 .keywords = {{"@debug@", addon::KeywordFill::release}}}),
         {"keywords_left", "Pack/core.lua", "",
          "Datei Pack/core.lua enthält noch Packager-Schlüsselwörter – ein Release-Build "
          "(wie der Build-Dienst) setzt ein: @debug@.",
          false}},
        {{.kind = K::several_addons, .names = {"A", "B"}},
         {"several_addons", "", "",
          "Der Quellordner enthält mehrere Addons (A, B); bitte jedes einzeln verpacken oder "
          "eine Paketbeschreibung (.pkgmeta) anlegen.",
          false}},
        {{.kind = K::block_files,
          .folder = "Pack",
          .load = {.kind = LoadKind::missing_file,
                   .file = "Core/A.lua",
                   .other = "Pack.toc",
                   .block = "do-not-package"},
          .missing = {.count = 2}},
         {"block_files", "Pack/Core/A.lua", "Pack.toc #@do-not-package@",
          "2 Dateien fehlen im Archiv, die Zeilen in einem #@do-not-package@-Block von Pack.toc "
          "laden (z. B. Pack/Core/A.lua); ein Release-Build (wie der Build-Dienst) lässt "
          "diese Zeilen weg.",
          true}},
        {{.kind = K::block_files,
          .folder = "Pack",
          .load = {.kind = LoadKind::missing_file,
                   .file = "Debug/A.lua",
                   .other = "Pack.toc",
                   .block = "debug",
                   .block_file = "Pack.xml"},
          .missing = {.count = 3}},
         {"block_files", "Pack/Debug/A.lua", "Pack.toc <!--@debug@--> Pack.xml",
          "3 Dateien fehlen im Archiv, die Zeilen in einem <!--@debug@-->-Block von Pack.xml "
          "laden (z. B. Pack/Debug/A.lua); ein Release-Build (wie der Build-Dienst) lässt "
          "diese Zeilen weg.",
          true}},
        {{.kind = K::moved_away,
          .path = "Pack/Other",
          .other = "Pack_Other",
          .missing = {1, "Pack/Other/C.lua", "Pack.toc"}},
         {"moved_away", "Pack/Other", "Pack_Other",
          "Ordner Pack/Other wurde per move-folders nach Pack_Other verschoben \u2013 deshalb "
          "fehlt Pack/Other/C.lua (geladen von Pack.toc)",
          true}},
        {{.kind = K::changed_while_read, .path = "/src/Pack/log.txt"},
         {"changed_while_read", "/src/Pack/log.txt", "",
          "Datei hat sich beim Lesen geändert: /src/Pack/log.txt", false}},
        {{.kind = K::history, .path = "history.jsonl", .reason = "Der Verlauf wurde nicht …"},
         {"history", "history.jsonl", "", "Der Verlauf wurde nicht …", false}},
    };
    return table;
}

TEST(FindingText, EachKindHasItsWordsNameFileAndDetail) {
    for (const Row& row : rows()) {
        const ReportedFinding reported = reported_finding(row.finding);
        EXPECT_EQ(as_tuple(reported), as_tuple(row.reported)) << row.reported.text;
        EXPECT_EQ(finding_text(row.finding), row.reported.text);
    }
}

// The words for unreachable hosts name the way out of the front end that shows them, and
// none where it names none; the kind and the detail stay the same.
TEST(FindingText, UnreachableHostsNameTheFrontEndsWayToTheCache) {
    const std::string hosts =
        "Keine Verbindung zu github.com (kein Netz?): von dort kommt nur, "
        "was der Zwischenspeicher schon hat";
    const struct {
        std::string way;
        std::string text;
    } ways[] = {
        {"--offline", hosts + "; mit --offline wird ohne Nachfrage aus ihm gepackt"},
        {"\u201eNur aus dem Zwischenspeicher (offline)\u201c",
         hosts + "; mit \u201eNur aus dem Zwischenspeicher (offline)\u201c wird ohne Nachfrage aus "
                 "ihm gepackt"},
        {"", hosts},
    };
    for (const auto& row : ways) {
        SCOPED_TRACE(row.way);
        const Finding finding{
            .kind = K::hosts_unreachable, .other = "github.com", .reason = row.way};
        EXPECT_EQ(finding_text(finding), row.text);
        const ReportedFinding reported = reported_finding(finding);
        EXPECT_EQ(reported.kind, "hosts_unreachable");
        EXPECT_EQ(reported.detail, "github.com");
        EXPECT_EQ(reported.text, row.text);
    }
}

// Every kind has a row above and a name of its own, which leads back to it; each of the load
// checks' kinds is the run's kind of the same name.
TEST(FindingText, TheTableCoversEveryKindAndEachNameOnce) {
    std::set<FindingKind> covered;
    for (const Row& row : rows()) covered.insert(row.finding.kind);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(K::history); ++i) {
        const auto kind = static_cast<FindingKind>(i);
        EXPECT_TRUE(names.insert(kind_name(kind)).second) << kind_name(kind);
        EXPECT_EQ(kind_named(kind_name(kind)), kind) << kind_name(kind);
        EXPECT_EQ(covered.count(kind), 1u) << kind_name(kind);
    }
    EXPECT_EQ(kind_named("no_such_kind"), std::nullopt);
    const std::vector<std::pair<LoadKind, std::string_view>> loads = {
        {LoadKind::toc_unreadable, "toc_unreadable"},
        {LoadKind::toc_line, "toc_line"},
        {LoadKind::xml_unreadable, "xml_unreadable"},
        {LoadKind::xml_problem, "xml_problem"},
        {LoadKind::missing_file, "missing_file"},
        {LoadKind::nested_addon, "nested_addon"},
        {LoadKind::placeholders, "placeholders"},
        {LoadKind::kept_blocks, "kept_blocks"},
        {LoadKind::no_interface, "no_interface"},
        {LoadKind::toc_split, "toc_split"},
        {LoadKind::flavour_interfaces_only, "flavour_interfaces_only"},
        {LoadKind::keywords_left, "keywords_left"},
        {LoadKind::unpaired_block, "unpaired_block"},
    };
    for (const auto& [load, name] : loads) EXPECT_EQ(kind_name(kind_of(load)), name);
}

// The README lists every kind a program may meet, in the order of the kinds, each once.
TEST(FindingText, TheReadmeListsEveryKind) {
    const std::string readme = test::read_file(KISTEL_README);
    if (readme.empty()) GTEST_SKIP() << "the README cannot be read here: " << KISTEL_README;
    const std::string heading = "### What `findings` names\n";
    std::size_t at = readme.find(heading);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = readme.find("\n###", at + heading.size());
    std::vector<std::string> listed;
    while ((at = readme.find("\n- `", at)) < end) {
        at += 4;
        listed.push_back(readme.substr(at, readme.find('`', at) - at));
    }
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(K::history); ++i) {
        kinds.emplace_back(kind_name(static_cast<FindingKind>(i)));
    }
    EXPECT_EQ(listed, kinds);
}

// The summary's line for several reasons of one kind, where the kind has one.
TEST(FindingText, SeveralOfAKindHaveTheirOwnLine) {
    EXPECT_EQ(several_findings_text(K::missing_external, 3),
              "3 externe Bibliotheken fehlen im Quellordner");
    EXPECT_EQ(several_findings_text(K::block_files, 2),
              "2 Packager-Bl\u00f6cke laden Dateien, die im Archiv fehlen (ein Release-Build "
              "l\u00e4sst diese Zeilen weg)");
    EXPECT_EQ(several_findings_text(K::unpaired_block, 2), "");
}

}  // namespace
}  // namespace kistel
