#include "plan/archive_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

// "dir/" stands for a folder entry, everything else for a file.
FileList files_of(const std::vector<std::string>& paths) {
    FileList files(path_from_utf8("/src"));
    for (std::string path : paths) {
        const bool is_dir = path.ends_with("/");
        if (is_dir) path.pop_back();
        files.add(path, is_dir);
    }
    files.sort();
    return files;
}

std::vector<std::string> names_of(const ArchivePlan& plan) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) names.push_back(plan.name_of(i).text());
    return names;
}

struct PlanCase {
    const char* label;
    std::string source;
    std::string project;
    std::vector<std::string> files;
    const PackageDescription* description;
    std::vector<std::string> names;  // every entry, in writing order
    std::vector<std::string> findings;
};

TEST(ArchivePlan, EntriesAndNamesPerLayout) {
    PackageDescription described;
    described.file_name = ".pkgmeta";
    described.package_as = "Grid";
    described.moves = {{"Grid/Modules/Raid", "Grid_Raid"}, {"Grid/Modules/Gone", "Grid_Gone"}};
    for (const char* path : {"Libs/LibStub", "Libs/Held"}) {
        ExternalLibrary library;
        library.path = path;
        described.externals.push_back(library);
    }

    const std::vector<PlanCase> cases = {
        {"a plain project lies below the project's name and keeps its packaging files",
         "/src/tool",
         "Werkzeug",
         {"build.sh", "src/", "src/main.c"},
         nullptr,
         {"Werkzeug/", "Werkzeug/build.sh", "Werkzeug/src/", "Werkzeug/src/main.c"},
         {}},
        {"an addon lies below the source folder's name and leaves packaging files out",
         "/src/MyAddon",
         "Projekt",
         {"MyAddon.toc", "build.sh", "core.lua", "libs/", "libs/package.json"},
         nullptr,
         {"MyAddon/", "MyAddon/MyAddon.toc", "MyAddon/core.lua", "MyAddon/libs/",
          "MyAddon/libs/package.json"},
         {}},
        {"a package file renames, moves folders out and names what the source lacks",
         "/src/repo",
         "Grid",
         {"Grid.toc", "Libs/", "Libs/Held/", "Libs/Held/Held.lua", "Modules/", "Modules/Raid/",
          "Modules/Raid/Raid.toc", "Modules/Raid/raid.lua", "package.json"},
         &described,
         {"Grid/", "Grid/Grid.toc", "Grid/Libs/", "Grid/Libs/Held/", "Grid/Libs/Held/Held.lua",
          "Grid_Raid/", "Grid_Raid/Raid.toc", "Grid_Raid/raid.lua"},
         // What makes the archive not ready comes first.
         {"Externe Bibliothek fehlt im Quellordner: Libs/LibStub",
          "Ordner aus move-folders fehlt im Quellordner: Grid/Modules/Gone"}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.label);
        PackOptions options;
        options.source_dir = path_from_utf8(c.source);
        options.project_name = c.project;
        ArchivePlan plan;
        plan.name = c.project;
        plan.files = files_of(c.files);
        Findings findings;
        std::string message;
        ASSERT_TRUE(lay_out_files(options, c.description, plan, findings, message)) << message;
        EXPECT_EQ(names_of(plan), c.names);
        EXPECT_EQ(findings.warnings(), c.findings);
        EXPECT_EQ(findings.ready(), c.findings.empty());
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            const std::string name = plan.name_of(i).text();
            EXPECT_EQ(plan.name_of(i).size(), name.size()) << name;
            EXPECT_EQ(name.ends_with('/'), plan.is_dir(plan.entries[i])) << name;
        }
    }
}

TEST(ArchivePlan, NamesEqualIgnoringCaseAreFoundAcrossFilesAndFolders) {
    const std::vector<EntryName> names = {
        {"Addon", {}, true},          {"Addon", "Media", true},     {"Addon", "media", false},
        {"Addon", "Über.lua", false}, {"Addon", "über.lua", false},  // only ASCII letters fold
        {"Addon-Extra", "a", false},   // '-' sorts before '/': no false match across the join
        {"Addon", "-Extra/a", false},  // nor does a folder name running on into the path
        {"addon", {}, true},
    };
    EXPECT_EQ(case_collision_warnings(names),
              (std::vector<std::string>{
                  "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim "
                  "Entpacken unter Windows ersetzt einer den anderen: Addon/ und addon/",
                  "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim "
                  "Entpacken unter Windows ersetzt einer den anderen: Addon/Media/ und "
                  "Addon/media"}));
}

}  // namespace
}  // namespace kistel
