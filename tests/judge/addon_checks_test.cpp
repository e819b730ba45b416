#include "judge/addon_checks.h"

#include "base/project_names.h"
#include "findings/finding_text.h"
#include "plan/archive_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace kistel {
namespace {

// "dir/" stands for a folder entry, everything else for a file.
FileList entries_of(const std::vector<std::string>& paths) {
    FileList entries(path_from_utf8("/src"));
    for (std::string path : paths) {
        const bool is_dir = path.ends_with("/");
        if (is_dir) path.pop_back();
        entries.add(path, is_dir);
    }
    return entries;
}

std::vector<std::string> paths_of(const FileList& entries) {
    std::vector<std::string> paths;
    for (const FileEntry& entry : entries) {
        paths.push_back(std::string(entry.relative_name()) + (entry.is_dir() ? "/" : ""));
    }
    return paths;
}

std::string toc_warning(const std::string& root) {
    return "Die TOC-Datei passt nicht zum ZIP-Wurzelordner '" + root + "'. Erwartet wird z. B. " +
           root + ".toc oder eine Flavor-Variante wie " + root + "_Vanilla.toc.";
}

const std::string nested_warning =
    "Im Addon liegt ein weiterer Ordner mit demselben Namen. Das kann eine doppelte "
    "Verschachtelung bedeuten; bitte vor dem Upload prüfen.";

std::string differ_warning(const std::string& root) {
    return "Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie das "
           "Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt '" +
           root + "'.";
}

const std::string no_toc_warning =
    "Keine .toc-Datei direkt im obersten Quellordner gefunden. Für einen CurseForge/WoW-Upload "
    "muss dort mindestens eine Addon-TOC-Datei liegen.";

// A one-folder plan of `entries` as a run without a package file makes it.
ArchivePlan plan_of(FileList& entries, const std::string& source, const std::string& name) {
    PackOptions options;
    options.source_dir = path_from_utf8(source);
    options.project_name = name;
    ArchivePlan plan;
    plan.name = sanitize_project_name(name);
    plan.files = std::move(entries);
    Findings findings;
    std::string message;
    EXPECT_TRUE(lay_out_files(options, nullptr, plan, findings, message)) << message;
    entries = plan.files;
    return plan;
}

struct Checked {
    std::vector<std::string> toc_files;
    bool wow_addon = false;
    std::string zip_root;
    bool curseforge_ready = false;
    std::vector<std::string> warnings;
};

Checked run_checks(FileList& entries, const std::string& source, const std::string& name) {
    const ArchivePlan plan = plan_of(entries, source, name);
    StructureCheck check =
        check_top_folders(plan.files, plan.folders, plan.name, plan.package_name);
    std::vector<std::string> warnings;
    for (const Finding& finding : check.findings) warnings.push_back(finding_text(finding));
    return Checked{check.toc_files, !check.toc_files.empty(), plan.folders.front().name,
                   check.ready, warnings};
}

TEST(AddonChecks, WarningTextsAreExact) {
    EXPECT_EQ(toc_warning("MyAddon"),
              "Die TOC-Datei passt nicht zum ZIP-Wurzelordner 'MyAddon'. Erwartet wird z. B. "
              "MyAddon.toc oder eine Flavor-Variante wie MyAddon_Vanilla.toc.");
    FileList entries = entries_of({"MyAddon/", "core.lua", "myaddon.toc"});
    const Checked result = run_checks(entries, "/src/MyAddon", "Projekt");
    // With a TOC that does not fit, the folder is not called correct as well.
    EXPECT_EQ(result.warnings, (std::vector<std::string>{toc_warning("MyAddon"), nested_warning}));
    FileList fitting = entries_of({"MyAddon.toc", "core.lua"});
    EXPECT_EQ(run_checks(fitting, "/src/MyAddon", "Projekt").warnings,
              std::vector<std::string>{differ_warning("MyAddon")});
    FileList plain = entries_of({"readme.md"});
    EXPECT_EQ(run_checks(plain, "/src/Tool", "Tool").warnings,
              std::vector<std::string>{no_toc_warning});
}

struct AddonCase {
    const char* label;
    std::string source;
    std::string name;
    std::vector<std::string> entries;
    std::vector<std::string> toc_files;
    std::string zip_root;
    bool ready;
    std::vector<std::string> warnings;
};

TEST(AddonChecks, FindingsPerLayout) {
    const std::vector<AddonCase> cases = {
        {"matching toc",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon.toc", "core.lua"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {}},
        {"vanilla flavour",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon_Vanilla.toc"},
         {"MyAddon_Vanilla.toc"},
         "MyAddon",
         true,
         {}},
        {"mainline flavour",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon_Mainline.toc"},
         {"MyAddon_Mainline.toc"},
         "MyAddon",
         true,
         {}},
        {"the older hyphen flavours, which the game still reads",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon-BCC.toc", "MyAddon-Classic.toc", "MyAddon-mainline.toc"},
         {"MyAddon-BCC.toc", "MyAddon-Classic.toc", "MyAddon-mainline.toc"},
         "MyAddon",
         true,
         {}},
        {"a hyphen before any other word is no flavour",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon-Extra.toc"},
         {"MyAddon-Extra.toc"},
         "MyAddon",
         false,
         {toc_warning("MyAddon")}},
        {"lower-case toc name",
         "/src/MyAddon",
         "MyAddon",
         {"myaddon.toc"},
         {"myaddon.toc"},
         "MyAddon",
         false,
         {toc_warning("MyAddon")}},
        {"upper-case extension",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon.TOC"},
         {"MyAddon.TOC"},
         "MyAddon",
         false,
         {toc_warning("MyAddon")}},
        {"several tocs, one fits",
         "/src/MyAddon",
         "MyAddon",
         {"Alpha.toc", "MyAddon_Cata.toc", "sub/", "sub/MyAddon.toc", "zeta.Toc"},
         {"Alpha.toc", "MyAddon_Cata.toc", "zeta.Toc"},
         "MyAddon",
         true,
         {}},
        {"toc only in a subfolder",
         "/src/MyAddon",
         "MyAddon",
         {"sub/", "sub/MyAddon.toc"},
         {},
         "MyAddon",
         false,
         {no_toc_warning}},
        {"folder named like a toc",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon.toc/", "a.lua"},
         {},
         "MyAddon",
         false,
         {no_toc_warning}},
        {"ordinary project keeps its name as root",
         "/src/Werkzeug",
         "Mein Projekt",
         {"main.cpp"},
         {},
         "Mein Projekt",
         false,
         {no_toc_warning}},
        {"project named differently",
         "/src/MyAddon",
         "MyAddon Release",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {differ_warning("MyAddon")}},
        {"project differs in case only",
         "/src/MyAddon",
         "myaddon",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {}},
        {"nested folder",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon/", "MyAddon/x.lua", "MyAddon.toc"},
         {"MyAddon.toc"},
         "MyAddon",
         false,
         {nested_warning}},
        {"nested folder in other case",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon.toc", "myaddon/"},
         {"MyAddon.toc"},
         "MyAddon",
         false,
         {nested_warning}},
        {"same name deeper down",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon.toc", "libs/", "libs/MyAddon/"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {}},
        {"file named like the folder",
         "/src/MyAddon",
         "MyAddon",
         {"MyAddon", "MyAddon.toc"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {}},
        {"trailing separator",
         "/src/MyAddon/",
         "Projekt",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "Projekt",
         false,
         {toc_warning("Projekt")}},
        {"trailing dot component",
         "/src/MyAddon/.",
         "Projekt",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "Projekt",
         false,
         {toc_warning("Projekt")}},
        {"dot-dot resolved lexically",
         "/src/Other/../MyAddon",
         "Projekt",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "MyAddon",
         true,
         {differ_warning("MyAddon")}},
        // Normalising leaves "/src/MyAddon/", whose last component is empty.
        {"trailing dot-dot",
         "/src/MyAddon/libs/..",
         "Projekt",
         {"MyAddon.toc"},
         {"MyAddon.toc"},
         "Projekt",
         false,
         {toc_warning("Projekt")}},
        {"file-system root", "/", "Projekt", {"Projekt.toc"}, {"Projekt.toc"}, "Projekt", true, {}},
        {"folder name sanitised",
         "/src/ My:Addon. ",
         "My_Addon",
         {"My_Addon.toc"},
         {"My_Addon.toc"},
         "My_Addon",
         true,
         {}},
        {"folder name sanitises to nothing",
         "/src/...",
         "Projekt",
         {"Projekt.toc"},
         {"Projekt.toc"},
         "Projekt",
         true,
         {}},
        {"umlaut folder",
         "/src/Grüße",
         "Grüße",
         {"Grüße_Vanilla.toc"},
         {"Grüße_Vanilla.toc"},
         "Grüße",
         true,
         {}},
        {"empty root matches nothing",
         "/",
         "",
         {".toc", "_x.toc"},
         {".toc", "_x.toc"},
         "",
         false,
         {toc_warning("")}},
    };
    for (const AddonCase& c : cases) {
        SCOPED_TRACE(c.label);
        FileList entries = entries_of(c.entries);
        const Checked result = run_checks(entries, c.source, c.name);
        EXPECT_EQ(result.toc_files, c.toc_files);
        EXPECT_EQ(result.wow_addon, !c.toc_files.empty());
        EXPECT_EQ(result.zip_root, c.zip_root);
        EXPECT_EQ(result.curseforge_ready, c.ready);
        EXPECT_EQ(result.warnings, c.warnings);
    }
}

TEST(AddonChecks, RelativeSourceTakesTheFolderName) {
    FileList entries = entries_of({"MyAddon.toc"});
    EXPECT_EQ(plan_of(entries, "work/../MyAddon", "Projekt").package_name, "MyAddon");
}

TEST(AddonChecks, AddonLosesPackagingFilesOnly) {
    FileList entries =
        entries_of({"MyAddon.toc", "Package.JSON", "build.SH", "core.lua", "libs/",
                    "libs/package.json", "package.json/", "tools/", "tools/release.ps1",
                    "tools/build.bat", "yarn.lock", ".pkgmeta"});
    plan_of(entries, "/src/MyAddon", "MyAddon");
    EXPECT_EQ(paths_of(entries),
              (std::vector<std::string>{"MyAddon.toc", "core.lua", "libs/", "libs/package.json",
                                        "package.json/", "tools/"}));
}

TEST(AddonChecks, OrdinaryProjectKeepsPackagingFiles) {
    const std::vector<std::string> paths = {"build.sh",     "package.json", "src/",
                                            "src/main.cpp", "sub/",         "sub/MyAddon.toc"};
    FileList entries = entries_of(paths);
    const ArchivePlan plan = plan_of(entries, "/src/MyAddon", "MyAddon");
    EXPECT_FALSE(plan.top_has_toc);
    EXPECT_EQ(plan.package_name, "MyAddon");
    EXPECT_EQ(paths_of(entries), paths);
}

}  // namespace
}  // namespace kistel
