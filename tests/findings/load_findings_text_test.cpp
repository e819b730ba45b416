#include "findings/load_findings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "findings/finding.h"

namespace kistel {
namespace {

// The words of every reader problem as the scanners report them by kind; each kind must
// keep words of its own.
TEST(LoadFindingsText, EveryReaderProblemHasItsWords) {
    using addon::XmlProblem;
    const std::vector<std::pair<XmlProblem, std::string>> xml = {
        {XmlProblem::none, ""},
        {XmlProblem::comment_open, "Kommentar wird nicht geschlossen"},
        {XmlProblem::cdata_open, "CDATA-Abschnitt wird nicht geschlossen"},
        {XmlProblem::processing_instruction_open, "Verarbeitungsanweisung wird nicht geschlossen"},
        {XmlProblem::declaration_open, "Deklaration wird nicht geschlossen"},
        {XmlProblem::tag_open, "Tag wird nicht geschlossen"},
        {XmlProblem::quote_open, "Anführungszeichen wird nicht geschlossen"},
    };
    for (const auto& [problem, text] : xml) EXPECT_EQ(xml_problem_text(problem), text);

    using addon::TocLineProblem;
    EXPECT_EQ(toc_line_problem_text(TocLineProblem::none), "");
    EXPECT_EQ(toc_line_problem_text(TocLineProblem::unmatched_bracket),
              "eckige Klammer ohne Gegenstück");
    EXPECT_EQ(toc_line_problem_text(TocLineProblem::condition_without_name),
              "Ladebedingung ohne Dateinamen");
}

TEST(LoadFindingsText, AnXmlProblemNamesItsFileAndLine) {
    const addon::LoadFinding finding{.kind = addon::LoadFinding::Kind::xml_problem,
                                     .file = "UI/Frames.xml",
                                     .line = 12,
                                     .xml_problem = addon::XmlProblem::declaration_open};
    EXPECT_EQ(load_finding_text(finding),
              "XML-Datei UI/Frames.xml, Zeile 12: Deklaration wird nicht geschlossen; was "
              "danach steht, wurde nicht geprüft.");
}

// Each way block markers fail to pair up names the marker at fault, its line and the file,
// and that the file goes into the archive as in the source.
TEST(LoadFindingsText, UnpairedBlocksNameTheMarkerAndItsLine) {
    using addon::BlockFaultKind;
    const std::vector<std::pair<addon::BlockFault, std::string>> cases = {
        {{BlockFaultKind::unclosed, "--@debug@", 12},
         "Release-Build: Block --@debug@ in Zeile 12 wird nicht geschlossen; die Datei kommt "
         "unverändert ins Archiv: Addon/Core.lua"},
        {{BlockFaultKind::crossed, "--@end-debug@", 14, "--@alpha@", 13},
         "Release-Build: --@end-debug@ in Zeile 14 schließt seinen Block, bevor der darin "
         "geöffnete Block --@alpha@ aus Zeile 13 geschlossen ist; die Datei kommt unverändert "
         "ins Archiv: Addon/Core.lua"},
        {{BlockFaultKind::stray_end, "--@end-debug@", 3},
         "Release-Build: --@end-debug@ in Zeile 3 schließt einen Block, der nicht geöffnet ist; "
         "die Datei kommt unverändert ins Archiv: Addon/Core.lua"},
    };
    for (const auto& [fault, text] : cases) {
        const addon::LoadFinding finding{.kind = addon::LoadFinding::Kind::unpaired_block,
                                         .file = "Addon/Core.lua",
                                         .blocks = fault};
        EXPECT_EQ(load_finding_text(finding), text);
    }
    EXPECT_EQ(kind_name(kind_of(addon::LoadFinding::Kind::unpaired_block)), "unpaired_block");
}

}  // namespace
}  // namespace kistel
