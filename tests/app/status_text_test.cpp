#include <gtest/gtest.h>

#include "app/status_text.h"

#include <string>
#include <string_view>

namespace kistel {
namespace {

// The style letters of a text, one per line: the letter its line feed carries (or its
// last byte), checked to be the letter of every byte of that line.
std::string line_tones(const std::string& text) {
    const std::string styles = status_styles(text);
    EXPECT_EQ(styles.size(), text.size());
    std::string tones;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        for (std::size_t i = start; i <= end; ++i) {
            EXPECT_EQ(styles[i], styles[end]) << "byte " << i << " of " << text;
        }
        tones += styles[end];
        start = end + 1;
    }
    return tones;
}

TEST(StatusStyles, ReasonsNotesAndTheOkLineHaveTonesOfTheirOwn) {
    struct Case {
        const char* what;
        std::string text;
        std::string tones;  // A base, B blocking, C note, D ok, E neutral
    };
    const Case cases[] = {
        {"a ready addon",
         "Version v0003 wurde erstellt.\nWoW/CurseForge: OK \u2013 passt\n\nZIP: /a/b.zip\n"
         "Dateien: 3",
         "ADEEE"},
        {"reasons and notes",
         "Version v0004 wurde erstellt.\nWoW/CurseForge: Warnung \u2013 bitte prüfen\n"
         "Nicht bereit, weil:\n- keine TOC\n  noch mehr davon\n- zweiter Grund\n\nZIP: /z.zip\n"
         "\nHinweise:\n- Hinweis eins\n  weiter\n- zwei",
         "AEBBBBEEECCCC"},
        {"a blank line ends a list", "Kopf\nWoW/CurseForge: x\nHinweise:\n- a\n\n- b", "AECCEE"},
        {"a failure is all in its colour", "Fehler beim Verpacken:\nHinweise:\n- a", "AAA"},
        {"a plain text", "Bereit.\n\nWähle links einen Ordner.", "AAA"},
        {"an empty text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(line_tones(c.text), c.tones);
    }
}

// Every byte one unit wide: the widths below are counts of bytes.
double bytes(std::string_view text) {
    return static_cast<double>(text.size());
}

TEST(HangFindings, FurtherLinesOfAFindingStandUnderItsText) {
    struct Case {
        const char* what;
        std::string text;
        double width;
        std::string laid_out;
    };
    const Case cases[] = {
        {"a finding that fits", "- kurz\n", 10, "- kurz\n"},
        {"broken at blanks", "- eins zwei drei vier", 12, "- eins zwei\n  drei vier"},
        {"every further line indented", "- aa bb cc dd ee", 6, "- aa\n  bb\n  cc\n  dd\n  ee"},
        {"a word wider than the area stays whole", "- a Donaudampfschiff b", 8,
         "- a\n  Donaudampfschiff\n  b"},
        {"other lines are left to the display", "Archivordner: /sehr/langer/pfad/x\n- a b", 4,
         "Archivordner: /sehr/langer/pfad/x\n- a\n  b"},
        {"line feeds and blank lines stay", "Hinweise:\n\n- eins zwei\n\n", 7,
         "Hinweise:\n\n- eins\n  zwei\n\n"},
        {"no width known yet", "- eins zwei drei", 0, "- eins zwei drei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hang_findings(c.text, c.width, bytes), c.laid_out);
    }
}

TEST(HangFindings, ALaidOutResultKeepsItsTones) {
    const std::string text =
        "Kopf\nWoW/CurseForge: Warnung\nNicht bereit, weil:\n- eins zwei drei vier\n"
        "Hinweise:\n- fünf sechs sieben";
    EXPECT_EQ(line_tones(hang_findings(text, 12, bytes)), "AEBBBCCCC");
}

}  // namespace
}  // namespace kistel
