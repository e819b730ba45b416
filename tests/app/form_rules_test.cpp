#include <gtest/gtest.h>

#include "app/form_rules.h"

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::TempDir;

TEST(ProjectNameOrigin, OnlyTheNameTheFormFilledFollowsANewFolder) {
    struct Case {
        const char* what;
        const char* filled;  // what the form last put into the field; "" for nothing yet
        const char* field;   // what the field holds now
        bool typed;
    };
    const Case cases[] = {
        {"an empty field", "", "", false},
        {"blanks typed into an empty field", "", "  ", true},
        {"a name typed into an empty field", "", "Big", true},
        {"the name the form filled", "Big", "Big", false},
        {"the filled name edited", "Big", "Big2", true},
        {"the filled name cleared", "Big", "", false},
        {"another letter case counts as typed", "Big", "big", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectNameOrigin origin;
        if (*c.filled != '\0') origin.filled(c.filled);
        EXPECT_EQ(origin.typed(c.field), c.typed);
    }
}

TEST(StartSwitches, RecordedOnesWinAndTheRestAreTheStartValues) {
    const RunSwitches start = start_switches();
    EXPECT_EQ(start.exclude_vcs, true);
    EXPECT_EQ(start.exclude_editor_temp, true);
    EXPECT_EQ(start.exclude_caches, true);
    EXPECT_EQ(start.apply_keywords, false);
    EXPECT_EQ(start.use_package_file, true);
    EXPECT_EQ(start.fetch_externals, true);
    EXPECT_EQ(start.extra_patterns, std::vector<std::string>{});

    EXPECT_EQ(switches_or_start(RunSwitches{}), start);
    RunSwitches recorded;
    recorded.exclude_caches = false;
    recorded.apply_keywords = true;
    recorded.extra_patterns = std::vector<std::string>{"*.psd"};
    RunSwitches expected = start;
    expected.exclude_caches = false;
    expected.apply_keywords = true;
    expected.extra_patterns = std::vector<std::string>{"*.psd"};
    EXPECT_EQ(switches_or_start(recorded), expected);
}

TEST(ProjectDestination, ReadsTheProjectsFolderBelowTheRoot) {
    const TempDir root;
    std::filesystem::create_directories(root / "Big");
    test::write_file(root / "Big/Big-v0002.zip", "");
    test::write_file(root / "Big/history.jsonl",
                     "{\"version\":1,\"exclude_vcs\":true}\n"
                     "{\"version\":2,\"exclude_caches\":false,\"apply_keywords\":true}\n\n");
    std::filesystem::create_directories(root / "Bare");

    const ProjectDestination big = project_destination(root.path(), "Big");
    EXPECT_TRUE(big.known);
    EXPECT_EQ(big.next_version, 3);
    EXPECT_TRUE(big.switches_from_history);
    // Only the last line counts, and what it lacks is the start value.
    EXPECT_EQ(big.switches.exclude_caches, false);
    EXPECT_EQ(big.switches.apply_keywords, true);
    EXPECT_EQ(big.switches.exclude_vcs, true);

    const ProjectDestination bare = project_destination(root.path(), "Bare");
    EXPECT_TRUE(bare.known);
    EXPECT_EQ(bare.next_version, 1);
    EXPECT_FALSE(bare.switches_from_history);
    EXPECT_EQ(bare.switches, start_switches());

    // The name as the run makes it: blanks and forbidden characters do not reach a
    // different folder than the run would.
    const ProjectDestination sanitised = project_destination(root.path(), "  Big  ");
    EXPECT_EQ(sanitised.project, "Big");
    EXPECT_TRUE(sanitised.known);

    const ProjectDestination unknown = project_destination(root.path(), "WeakAuras");
    EXPECT_FALSE(unknown.known);
    EXPECT_EQ(unknown.next_version, 1);
    EXPECT_EQ(unknown.switches, start_switches());

    EXPECT_FALSE(project_destination(root.path(), " / ").known);
    EXPECT_FALSE(project_destination({}, "Big").known);
}

TEST(ProjectDestination, ALinkInTheProjectsPlaceIsNoKnownProject) {
    const TempDir root;
    const TempDir elsewhere;
    test::write_file(elsewhere / "history.jsonl", "{\"version\":7,\"apply_keywords\":true}\n");
    std::error_code error;
    std::filesystem::create_directory_symlink(elsewhere.path(), root / "Linked", error);
    if (error) GTEST_SKIP() << "no links here: " << error.message();
    const ProjectDestination linked = project_destination(root.path(), "Linked");
    EXPECT_FALSE(linked.known);
    EXPECT_EQ(linked.switches, start_switches());
}

TEST(DestinationText, SaysWhichProjectAndWhereTheSwitchesCameFrom) {
    ProjectDestination known;
    known.project = "Big";
    known.known = true;
    known.next_version = 3;
    known.switches_from_history = true;
    ProjectDestination fresh;
    fresh.project = "WeakAuras";
    struct Case {
        const char* what;
        const ProjectDestination* destination;
        bool kept;
        std::string text;
    };
    const Case cases[] = {
        {"a known project", &known, false,
         "Quellordner: /src/Big\nWird als v0003 des vorhandenen Projekts \u201eBig\u201c "
         "gespeichert. Die Schalter stammen aus dessen letztem Lauf."},
        {"a new project", &fresh, false,
         "Quellordner: /src/Big\nWird als neues Projekt \u201eWeakAuras\u201c gespeichert "
         "(v0001). Die Schalter stehen wie beim Start."},
        {"a typed name kept", &known, true,
         "Quellordner: /src/Big\nWird als v0003 des vorhandenen Projekts \u201eBig\u201c "
         "gespeichert.\nDer eingegebene Projektname bleibt; für ein eigenes Projekt dieses "
         "Ordners das Feld leeren."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(destination_text("/src/Big", *c.destination, c.kept), c.text);
    }
    // Switches the form kept are not spoken of.
    ProjectDestination kept = known;
    kept.switches_kept = true;
    EXPECT_EQ(destination_text("/src/Big", kept, false),
              "Quellordner: /src/Big\nWird als v0003 des vorhandenen Projekts \u201eBig\u201c "
              "gespeichert.");
    EXPECT_NE(destination_text("/", ProjectDestination{}, false).find("Projektnamen angeben"),
              std::string::npos);
}

}  // namespace
}  // namespace kistel
