// Packing runs over sources that carry a package description: each small tree is packed
// and its archive compared entry by entry with the listing the description asks for.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/pack_project.h"
#include "platform/utf8.h"
#include "report/summary.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::central_names;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

// A TOC file the load checks find nothing wrong with.
const std::string toc = "## Interface: 110000\n";

const std::string no_toc_here =
    "Keine .toc-Datei direkt im obersten Quellordner gefunden. Für einen CurseForge/WoW-Upload "
    "muss dort mindestens eine Addon-TOC-Datei liegen.";

const std::string case_warning =
    "Zwei Einträge unterscheiden sich nur in der Groß- und Kleinschreibung; beim Entpacken "
    "unter Windows ersetzt einer den anderen: ";

struct Case {
    std::string what = {};
    std::string folder = {};   // the source folder's own name
    std::string project = {};  // the project name the run is given
    // Paths below the source folder and their bytes; a path ending in "/" is an empty folder.
    std::vector<std::pair<std::string, std::string>> files = {};
    Names archive = {};  // every entry of the archive, in its order
    Names roots = {};
    Names warnings = {};
    bool ready = true;
    bool keep_vcs = false;
    bool use_package_file = true;
    std::string error = {};  // a failed run's message; "{file}" stands for the package file's path
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {.what = "package-as names the top folder, the archive file keeps the project name",
         .folder = "Details-Damage-Meter",
         .project = "DetailsRelease",
         .files = {{".pkgmeta", "package-as: Details\n"}, {"Details.toc", toc}, {"core.lua", "x"}},
         .archive = {"Details/", "Details/Details.toc", "Details/core.lua"},
         .roots = {"Details"},
         .warnings = {"Projektname und Addon-Ordner unterscheiden sich. Die ZIP-Datei heißt wie "
                      "das Projekt, der Addon-Wurzelordner im ZIP bleibt aber korrekt "
                      "'Details'."}},
        {.what = "ignore: whole paths, stars across folders, folders, quoted entries",
         .folder = "MyAddon",
         .project = "MyAddon",
         .files = {{".pkgmeta",
                    "ignore:\n  - Libs/Foo/*.md\n  - Tests\n  - \"*.txt\"\n  - 'docs/'\n"},
                   {"MyAddon.toc", toc},
                   {"a.lua", "a"},
                   {"README.md", "r"},
                   {"notes.txt", "n"},
                   {"Libs/Foo/x.md", "x"},
                   {"Libs/Foo/deep/y.md", "y"},
                   {"Libs/Foo/keep.lua", "k"},
                   {"Libs/Bar/y.md", "y"},
                   {"Libs/Bar/z.txt", "z"},
                   {"Tests/t.lua", "t"},
                   {"docs/guide.html", "g"},
                   {"src/Tests/u.lua", "u"}},
         .archive = {"MyAddon/", "MyAddon/Libs/", "MyAddon/Libs/Bar/", "MyAddon/Libs/Bar/y.md",
                     "MyAddon/Libs/Foo/", "MyAddon/Libs/Foo/deep/", "MyAddon/Libs/Foo/keep.lua",
                     "MyAddon/MyAddon.toc", "MyAddon/README.md", "MyAddon/a.lua", "MyAddon/src/",
                     "MyAddon/src/Tests/", "MyAddon/src/Tests/u.lua"},
         .roots = {"MyAddon"}},
        {.what = "names beginning with a period go at any depth, also with VCS files kept",
         .folder = "MyAddon",
         .project = "MyAddon",
         .files = {{".pkgmeta", "# nichts weiter\n"},
                   {"MyAddon.toc", toc},
                   {".luacheckrc", "l"},
                   {".github/workflows/release.yml", "w"},
                   {"Libs/.git/HEAD", "h"},
                   {"Libs/A/.hidden", "h"},
                   {"Libs/A/a.lua", "a"},
                   {"package.json", "{}"},
                   {"tools/build.sh", "s"}},
         .archive = {"MyAddon/", "MyAddon/Libs/", "MyAddon/Libs/A/", "MyAddon/Libs/A/a.lua",
                     "MyAddon/MyAddon.toc", "MyAddon/tools/"},
         .roots = {"MyAddon"},
         .keep_vcs = true},
        {.what = "with a package file, packaging files stay out even without a top TOC file",
         .folder = "Werkzeug",
         .project = "Werkzeug",
         .files = {{"pkgmeta.yaml", "package-as: Werkzeug\n"},
                   {"package.json", "{}"},
                   {"readme.txt", "r"}},
         .archive = {"Werkzeug/", "Werkzeug/readme.txt"},
         .roots = {"Werkzeug"},
         .warnings = {no_toc_here},
         .ready = false},
        {.what = "move-folders: each moved folder a top folder, emptied parents gone",
         .folder = "pack-repo",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "package-as: Pack\n"
                    "move-folders:\n"
                    "  Pack/Modules/Alpha: Pack_Alpha\n"
                    "  Pack/Modules/Beta/: Pack_Beta\n"},
                   {"Pack.toc", toc},
                   {"core.lua", "c"},
                   {"Modules/Alpha/Pack_Alpha.toc", toc},
                   {"Modules/Alpha/a.lua", "a"},
                   {"Modules/Beta/Pack_Beta_Mainline.toc", toc},
                   {"Modules/Beta/sub/b.lua", "b"},
                   {"Modules/Beta/empty/", ""}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack/core.lua", "Pack_Alpha/",
                     "Pack_Alpha/Pack_Alpha.toc", "Pack_Alpha/a.lua", "Pack_Beta/",
                     "Pack_Beta/Pack_Beta_Mainline.toc", "Pack_Beta/empty/", "Pack_Beta/sub/",
                     "Pack_Beta/sub/b.lua"},
         .roots = {"Pack", "Pack_Alpha", "Pack_Beta"}},
        {.what = "a parent of a moved folder that holds more stays; the inner move first",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "move-folders:\n"
                    "  Pack/Modules/Inner: Pack_Inner\n"
                    "  Pack/Modules: Pack_Modules\n"},
                   {"Pack.toc", toc},
                   {"Modules/Pack_Modules.toc", toc},
                   {"Modules/Inner/Pack_Inner.toc", toc}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack_Inner/", "Pack_Inner/Pack_Inner.toc",
                     "Pack_Modules/", "Pack_Modules/Pack_Modules.toc"},
         .roots = {"Pack", "Pack_Inner", "Pack_Modules"}},
        {.what = "an empty folder whose name only begins like a moved folder's parent stays",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/Modules/Alpha: Pack_Alpha\n"},
                   {"Pack.toc", toc},
                   {"Mod/", ""},
                   {"Modules/Alph/", ""},
                   {"Modules/Alpha/Pack_Alpha.toc", toc}},
         .archive = {"Pack/", "Pack/Mod/", "Pack/Modules/", "Pack/Modules/Alph/", "Pack/Pack.toc",
                     "Pack_Alpha/", "Pack_Alpha/Pack_Alpha.toc"},
         .roots = {"Pack", "Pack_Alpha"}},
        {.what = "a folder that only led to a moved folder goes beside one named like it",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/Modules/Alpha: Pack_Alpha\n"},
                   {"Pack.toc", toc},
                   {"Modules_Extra/", ""},
                   {"Modules/Alpha/Pack_Alpha.toc", toc}},
         .archive = {"Pack/", "Pack/Modules_Extra/", "Pack/Pack.toc", "Pack_Alpha/",
                     "Pack_Alpha/Pack_Alpha.toc"},
         .roots = {"Pack", "Pack_Alpha"}},
        {.what = "moves apply in file order, each to the archive the earlier ones left",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "move-folders:\n"
                    "  Pack/Modules: Pack_Modules\n"
                    "  Pack/Modules/Inner: Pack_Gone\n"
                    "  Pack_Modules/Inner: Pack_Inner\n"},
                   {"Pack.toc", toc},
                   {"Modules/Pack_Modules.toc", toc},
                   {"Modules/Inner/Pack_Inner.toc", toc}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack_Inner/", "Pack_Inner/Pack_Inner.toc",
                     "Pack_Modules/", "Pack_Modules/Pack_Modules.toc"},
         .roots = {"Pack", "Pack_Inner", "Pack_Modules"},
         // The second move finds nothing: its folder went with the first. A note only.
         .warnings = {"Ordner aus move-folders fehlt im Quellordner: Pack/Modules/Inner"}},
        {.what = "a library flattened in place inside a moved folder, as WeakAuras ships",
         .folder = "repo",
         .project = "WA",
         .files = {{".pkgmeta",
                    "package-as: WA\n"
                    "ignore:\n"
                    "  - *.md\n"
                    "plain-copy:\n"
                    "  - *Paths/*.lua\n"
                    "move-folders:\n"
                    "  WA/WA: WA\n"
                    "  WA/WAOptions: WAOptions\n"
                    "  WA/Libs/LRC-3.0/LRC-3.0: WA/Libs/LRC-3.0\n"
                    "  WAOptions/Libs/Auto/Auto: WAOptions/Libs/Auto\n"},
                   {"README.md", "r"},
                   {"LICENSE", "l"},
                   {"WA/WA.toc", toc + "Libs\\LRC-3.0\\LRC-3.0.lua\n"},
                   {"WA/Libs/LRC-3.0/LRC-3.0/LRC-3.0.lua", "lib"},
                   {"WA/Libs/LRC-3.0/LRC-3.0/LRC-3.0.toc", toc},
                   {"WA/Libs/LRC-3.0/README.txt", "r"},
                   {"WAOptions/WAOptions.toc", toc}},
         .archive = {"WA/", "WA/LICENSE", "WA/Libs/", "WA/Libs/LRC-3.0/",
                     "WA/Libs/LRC-3.0/LRC-3.0.lua", "WA/Libs/LRC-3.0/LRC-3.0.toc",
                     "WA/Libs/LRC-3.0/README.txt", "WA/WA.toc", "WAOptions/",
                     "WAOptions/WAOptions.toc"},
         .roots = {"WA", "WAOptions"},
         .warnings = {"Ordner aus move-folders fehlt im Quellordner: WAOptions/Libs/Auto/Auto"}},
        {.what = "a parent of a moved folder keeps what else lies in it; emptied chains go",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "move-folders:\n"
                    "  Pack/Modules/Alpha: Pack_Alpha\n"
                    "  Pack/Lib/a/b: Pack_B\n"},
                   {"Pack.toc", toc},
                   {"Modules-notes.txt", "n"},
                   {"Modules/keep.lua", "k"},
                   {"Modules/Alpha/Pack_Alpha.toc", toc},
                   {"Lib/a/b/Pack_B.toc", toc}},
         .archive = {"Pack/", "Pack/Modules/", "Pack/Modules-notes.txt", "Pack/Modules/keep.lua",
                     "Pack/Pack.toc", "Pack_Alpha/", "Pack_Alpha/Pack_Alpha.toc", "Pack_B/",
                     "Pack_B/Pack_B.toc"},
         .roots = {"Pack", "Pack_Alpha", "Pack_B"}},
        {.what = "a move onto the package name meets the rest in one folder",
         .folder = "repo",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "package-as: Pack\n"
                    "move-folders:\n"
                    "  Pack/Core: Pack\n"
                    "  Pack/Opt: Pack_Options\n"},
                   {"readme.txt", "r"},
                   {"Libs/l.lua", "l"},
                   {"Core/Pack.toc", toc},
                   {"Core/core.lua", "c"},
                   {"Core/Libs/c.lua", "c"},
                   {"Opt/Pack_Options.toc", toc}},
         .archive = {"Pack/", "Pack/Libs/", "Pack/Libs/c.lua", "Pack/Libs/l.lua", "Pack/Pack.toc",
                     "Pack/core.lua", "Pack/readme.txt", "Pack_Options/",
                     "Pack_Options/Pack_Options.toc"},
         .roots = {"Pack", "Pack_Options"}},
        {.what = "names equal ignoring case are found where moved folders meet",
         .folder = "repo",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "package-as: Pack\n"
                    "move-folders:\n"
                    "  Pack/Core: Pack\n"
                    "  Pack/Opt: Pack_Opt\n"
                    "  Pack/opt2: pack_opt\n"},
                   {"util.lua", "u"},
                   {"Core/Pack.toc", toc},
                   {"Core/Util.lua", "U"},
                   {"Opt/Pack_Opt.toc", toc},
                   {"opt2/pack_opt.toc", toc}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack/Util.lua", "Pack/util.lua", "Pack_Opt/",
                     "Pack_Opt/Pack_Opt.toc", "pack_opt/", "pack_opt/pack_opt.toc"},
         .roots = {"Pack", "Pack_Opt", "pack_opt"},
         .warnings = {case_warning + "Pack/Util.lua und Pack/util.lua",
                      case_warning + "Pack_Opt/ und pack_opt/",
                      case_warning + "Pack_Opt/Pack_Opt.toc und pack_opt/pack_opt.toc"},
         .ready = false},
        {.what = "pkgmeta.yaml wins over .pkgmeta, and neither goes into the archive",
         .folder = "Yaml",
         .project = "Yaml",
         .files = {{".pkgmeta", "package-as: Punkt\n"},
                   {"pkgmeta.yaml", "package-as: Yaml\nignore:\n  - x.lua\n"},
                   {"Yaml.toc", toc},
                   {"x.lua", "x"}},
         .archive = {"Yaml/", "Yaml/Yaml.toc"},
         .roots = {"Yaml"}},
        {.what = "each top folder is checked on its own and named in its findings",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "move-folders:\n"
                    "  Pack/Extra: Pack_Extra\n"
                    "  Pack/Other: Pack_Other\n"},
                   {"Pack.toc", toc},
                   {"Extra/e.lua", "e"},
                   {"Other/Wrong.toc", toc},
                   {"Other/pack_other/x.lua", "x"}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack_Extra/", "Pack_Extra/e.lua", "Pack_Other/",
                     "Pack_Other/Wrong.toc", "Pack_Other/pack_other/",
                     "Pack_Other/pack_other/x.lua"},
         .roots = {"Pack", "Pack_Extra", "Pack_Other"},
         .warnings = {"Keine .toc-Datei direkt im Ordner 'Pack_Extra' gefunden. Für einen "
                      "CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei liegen.",
                      "Die TOC-Datei passt nicht zum ZIP-Wurzelordner 'Pack_Other'. Erwartet wird "
                      "z. B. Pack_Other.toc oder eine Flavor-Variante wie Pack_Other_Vanilla.toc.",
                      "Pack_Other: Im Addon liegt ein weiterer Ordner mit demselben Namen. Das "
                      "kann eine doppelte Verschachtelung bedeuten; bitte vor dem Upload prüfen."},
         .ready = false},
        {.what = "load checks per top folder: a moved sub-addon is no longer nested",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/plugins/Pack_Stats: Pack_Stats\n"},
                   {"Pack.toc", toc + "core.lua\n"},
                   {"core.lua", "c"},
                   {"plugins/Pack_Stats/Pack_Stats.toc", toc + "stats.lua\nGone.lua\n"},
                   {"plugins/Pack_Stats/stats.lua", "s"},
                   {"plugins/Pack_Extra/Pack_Extra.toc", toc + "extra.lua\n"},
                   {"plugins/Pack_Extra/extra.lua", "e"}},
         .archive = {"Pack/", "Pack/Pack.toc", "Pack/core.lua", "Pack/plugins/",
                     "Pack/plugins/Pack_Extra/", "Pack/plugins/Pack_Extra/Pack_Extra.toc",
                     "Pack/plugins/Pack_Extra/extra.lua", "Pack_Stats/",
                     "Pack_Stats/Pack_Stats.toc", "Pack_Stats/stats.lua"},
         .roots = {"Pack", "Pack_Stats"},
         // Both make the archive not ready; the folder found first comes first.
         .warnings = {"Unterordner plugins/Pack_Extra enthält Pack_Extra.toc, wird aber nicht "
                      "geladen. Das Spiel liest TOC-Dateien nur in den obersten Ordnern des "
                      "Archivs; dieses Addon gehört als eigener oberster Ordner ins Archiv, zum "
                      "Beispiel über move-folders in der Paketbeschreibung (.pkgmeta).",
                      "Datei fehlt im Archiv: Gone.lua (geladen von Pack_Stats.toc)"},
         .ready = false},
        {.what = "a repository top that its package file sorts out is not named as several addons",
         .folder = "repo",
         .project = "Big",
         .files = {{".pkgmeta",
                    "package-as: Big\nmove-folders:\n  Big/Big: Big\n"
                    "  Big/Big_Config: Big_Config\n"},
                   {"Big/Big.toc", toc},
                   {"Big_Config/Big_Config.toc", toc}},
         .archive = {"Big/", "Big/Big.toc", "Big_Config/", "Big_Config/Big_Config.toc"},
         .roots = {"Big", "Big_Config"}},
        {.what = "the same repository top without its package file is named as several addons",
         .folder = "repo",
         .project = "Big",
         .files = {{".pkgmeta",
                    "package-as: Big\nmove-folders:\n  Big/Big: Big\n"
                    "  Big/Big_Config: Big_Config\n"},
                   {"Big/Big.toc", toc},
                   {"Big_Config/Big_Config.toc", toc}},
         .archive = {"Big/", "Big/.pkgmeta", "Big/Big/", "Big/Big/Big.toc", "Big/Big_Config/",
                     "Big/Big_Config/Big_Config.toc"},
         .roots = {"Big"},
         .warnings = {no_toc_here,
                      "Der Quellordner enthält mehrere Addons (Big, Big_Config); bitte jedes "
                      "einzeln verpacken oder eine Paketbeschreibung (.pkgmeta) anlegen."},
         .ready = false,
         .use_package_file = false},
        {.what = "moved folders the source lacks and missing externals are warnings",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta",
                    "move-folders:\n"
                    "  Pack/Libs/Fetched: Fetched\n"
                    "  Other/Thing: Thing\n"
                    "externals:\n"
                    "  Libs/LibStub: https://repos.example/libstub\n"
                    "  Libs/Empty:\n"
                    "    url: https://repos.example/empty\n"
                    "    tag: v1\n"
                    "  Libs/Present: https://repos.example/present\n"
                    "  Libs/OnlyFolders: https://repos.example/folders\n"},
                   {"Pack.toc", toc},
                   {"Libs/Present/p.lua", "p"},
                   {"Libs/Empty/", ""},
                   {"Libs/OnlyFolders/sub/", ""}},
         .archive = {"Pack/", "Pack/Libs/", "Pack/Libs/Empty/", "Pack/Libs/OnlyFolders/",
                     "Pack/Libs/OnlyFolders/sub/", "Pack/Libs/Present/", "Pack/Libs/Present/p.lua",
                     "Pack/Pack.toc"},
         .roots = {"Pack"},
         .warnings = {"Externe Bibliothek fehlt im Quellordner: Libs/LibStub",
                      "Externe Bibliothek fehlt im Quellordner: Libs/Empty",
                      "Externe Bibliothek fehlt im Quellordner: Libs/OnlyFolders",
                      "Ordner aus move-folders fehlt im Quellordner: Pack/Libs/Fetched",
                      "Ordner aus move-folders fehlt im Quellordner: Other/Thing"},
         .ready = false},
        {.what = "switched off, the package file counts for nothing",
         .folder = "MyAddon",
         .project = "MyAddon",
         .files = {{".pkgmeta", "package-as: Other\nignore:\n  - \"*.lua\"\n"},
                   {"MyAddon.toc", toc},
                   {".luacheckrc", "l"},
                   {"a.lua", "a"}},
         .archive = {"MyAddon/", "MyAddon/.luacheckrc", "MyAddon/MyAddon.toc", "MyAddon/a.lua"},
         .roots = {"MyAddon"},
         .use_package_file = false},
        {.what = "two files on one archive path",
         .folder = "repo",
         .project = "Pack",
         .files = {{".pkgmeta", "package-as: Pack\nmove-folders:\n  Pack/Core: Pack\n"},
                   {"Pack.toc", toc},
                   {"a.lua", "top"},
                   {"Core/a.lua", "core"}},
         .error = "Zwei Dateien landen im Archiv am selben Ort: Pack/a.lua (aus Core/a.lua und "
                  "a.lua)"},
        {.what = "a file meeting a folder on one archive path",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/Core: Pack_Core\n  Pack/More: Pack_Core\n"},
                   {"Core/x/y.lua", "y"},
                   {"More/x", "file"}},
         .error = "Zwei Dateien landen im Archiv am selben Ort: Pack_Core/x (aus Core/x und "
                  "More/x)"},
        {.what = "a target inside its own source",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/Core: Pack/Core/Sub\n"},
                   {"Core/a.lua", "a"}},
         .error = "Ungültiges Ziel in move-folders: Pack/Core/Sub (liegt in Pack/Core)"},
        {.what = "a target that leaves the archive",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "move-folders:\n  Pack/Core: ../Core\n"}, {"Core/a.lua", "a"}},
         .error = "Ungültiges Ziel in move-folders: ../Core"},
        {.what = "a package file that cannot be read",
         .folder = "Pack",
         .project = "Pack",
         .files = {{".pkgmeta", "ignore:\n  - a\n  b: c\n"}, {"Pack.toc", toc}},
         .error = "Paketbeschreibung kann nicht gelesen werden: {file}, Zeile 3: "},
    };
    return table;
}

TEST(PackageFileRun, ArchiveHoldsWhatTheDescriptionSays) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path source = tmp / "src" / c.folder;
        for (const auto& [path, bytes] : c.files) {
            if (path.ends_with('/')) {
                fs::create_directories(source / path_from_utf8(path));
            } else {
                write_file(source / path_from_utf8(path), bytes);
            }
        }
        PackOptions options;
        options.source_dir = source;
        options.project_name = c.project;
        options.archive_root = tmp / "Archiv";
        options.exclude_vcs = !c.keep_vcs;
        options.use_package_file = c.use_package_file;
        // The externals here are named as missing; fetching them is tested on its own.
        options.fetch_externals = false;
        const PackResult result = pack_project(options);

        if (!c.error.empty()) {
            std::string expected = c.error;
            const std::string placeholder = "{file}";
            if (const auto at = expected.find(placeholder); at != std::string::npos) {
                expected.replace(at, placeholder.size(), path_to_utf8(source / ".pkgmeta"));
                EXPECT_TRUE(result.message.starts_with(expected)) << result.message;
            } else {
                EXPECT_EQ(result.message, expected);
            }
            EXPECT_FALSE(result.ok);
            // Nothing written: the project folder holds neither an archive nor a history.
            const fs::path project_dir = tmp / "Archiv" / path_from_utf8(c.project);
            EXPECT_TRUE(!fs::exists(project_dir) || fs::is_empty(project_dir));
            continue;
        }

        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.zip_path.filename(), path_from_utf8(c.project + "-v0001.zip"));
        EXPECT_EQ(central_names(result.zip_path), c.archive);
        EXPECT_EQ(result.zip_roots, c.roots);
        EXPECT_EQ(result.zip_root, c.roots.front());
        EXPECT_EQ(result.warnings, c.warnings);
        EXPECT_EQ(result.curseforge_ready, c.ready);
        EXPECT_EQ(result.package_file.empty(), !c.use_package_file);

        std::uint64_t files = 0;
        for (const std::string& name : c.archive) files += name.ends_with('/') ? 0 : 1;
        EXPECT_EQ(result.file_count, files);
    }
}

TEST(PackageFileRun, SummaryNamesTheFileEveryTopFolderAndUnreadKeys) {
    TempDir tmp;
    const fs::path source = tmp / "Pack";
    write_file(source / ".pkgmeta",
               "enable-nolib-creation: no\n"
               "move-folders:\n  Pack/Opt: Pack_Options\n"
               "manual-changelog: CHANGES.md\n"
               "wowi-archive-previous: no\n");
    write_file(source / "Pack.toc", toc);
    write_file(source / "Pack_Vanilla.toc", toc);
    write_file(source / "Opt/x.lua", "x");
    PackOptions options;
    options.source_dir = source;
    options.project_name = "Pack";
    options.archive_root = tmp / "Archiv";
    const PackResult result = pack_project(options);
    ASSERT_TRUE(result.ok) << result.message;

    EXPECT_EQ(result.toc_files, (Names{"Pack/Pack.toc", "Pack/Pack_Vanilla.toc"}));
    EXPECT_TRUE(result.wow_addon);
    EXPECT_EQ(success_summary(result),
              "Version v0001 wurde erstellt.\n"
              "WoW/CurseForge: Warnung – bitte Hinweise prüfen\n"
              "Nicht bereit, weil:\n"
              "- Keine .toc-Datei direkt im Ordner 'Pack_Options' gefunden. Für einen "
              "CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei liegen.\n\n"
              "ZIP: " +
                  path_to_utf8(result.zip_path) +
                  "\n"
                  "Archivordner: " +
                  path_to_utf8(result.project_dir) +
                  "\n"
                  "Version: v0001\n"
                  "Paketbeschreibung: .pkgmeta (nicht ausgewertet: wowi-archive-previous)\n"
                  "ZIP-Wurzelordner: Pack (TOC-Dateien: Pack.toc, Pack_Vanilla.toc)\n"
                  "ZIP-Wurzelordner: Pack_Options (keine TOC-Datei)\n"
                  "Dateien: 3\n"
                  "Unkomprimierte Größe: 43 Bytes\n"
                  "Interface (Pack.toc, Pack_Vanilla.toc): 110000\n\n"
                  "Hinweise:\n"
                  "- Keine .toc-Datei direkt im Ordner 'Pack_Options' gefunden. Für einen "
                  "CurseForge/WoW-Upload muss dort mindestens eine Addon-TOC-Datei liegen.");

    const std::string line = test::read_file(result.project_dir / "history.jsonl");
    EXPECT_NE(line.find(",\"zip_root\":\"Pack\",\"zip_roots\":[\"Pack\",\"Pack_Options\"],"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace kistel
