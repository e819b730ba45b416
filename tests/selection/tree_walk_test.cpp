#include "selection/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error_text.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

SelectionOptions all_switches(bool on) {
    SelectionOptions options;
    options.exclude_vcs = on;
    options.exclude_editor_temp = on;
    options.exclude_caches = on;
    return options;
}

// The walk's result in its own order; folders carry a trailing "/".
Names names_of(const FileList& entries) {
    Names names;
    for (const FileEntry& entry : entries) {
        names.push_back(std::string(entry.relative_name()) + (entry.is_dir() ? "/" : ""));
    }
    return names;
}

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class TreeWalk : public ::testing::Test {
  protected:
    fs::path source() const { return temp_ / "src"; }
    fs::path in_source(std::string_view relative) const {
        return source() / path_from_utf8(relative);
    }
    void file(std::string_view relative) { write_file(in_source(relative), "data"); }
    void folder(std::string_view relative) { fs::create_directories(in_source(relative)); }

    FileList walk_entries(const SelectionOptions& options, const fs::path& root) {
        FileList entries;
        WalkFailure failure;
        EXPECT_TRUE(walk_source_tree(source(), root, options, entries, failure)) << failure.folder;
        return entries;
    }
    Names walk(const SelectionOptions& options, const fs::path& root) {
        return sorted(names_of(walk_entries(options, root)));
    }
    Names walk(const SelectionOptions& options) { return walk(options, temp_ / "Archiv"); }

    TempDir temp_;
};

TEST_F(TreeWalk, BuiltInNameSetsFollowTheirSwitch) {
    struct Case {
        std::string name;
        bool is_dir;
        bool SelectionOptions::*switch_field;
    };
    const Case cases[] = {
        {".GIT", true, &SelectionOptions::exclude_vcs},
        {".github", true, &SelectionOptions::exclude_vcs},
        {".svn", true, &SelectionOptions::exclude_vcs},
        {".hg", true, &SelectionOptions::exclude_vcs},
        {".bzr", true, &SelectionOptions::exclude_vcs},
        {".GitIgnore", false, &SelectionOptions::exclude_vcs},
        {".gitattributes", false, &SelectionOptions::exclude_vcs},
        {".gitmodules", false, &SelectionOptions::exclude_vcs},
        {".idea", true, &SelectionOptions::exclude_editor_temp},
        {".VSCode", true, &SelectionOptions::exclude_editor_temp},
        {".vs", true, &SelectionOptions::exclude_editor_temp},
        {".DS_Store", false, &SelectionOptions::exclude_editor_temp},
        {"Thumbs.db", false, &SelectionOptions::exclude_editor_temp},
        {"desktop.ini", false, &SelectionOptions::exclude_editor_temp},
        {"old.TMP", false, &SelectionOptions::exclude_editor_temp},
        {".tmp", true, &SelectionOptions::exclude_editor_temp},
        {"notes~", false, &SelectionOptions::exclude_editor_temp},
        {"main.lua.swp", false, &SelectionOptions::exclude_editor_temp},
        {"main.lua.SWO", false, &SelectionOptions::exclude_editor_temp},
        {"node_modules", true, &SelectionOptions::exclude_caches},
        {"__pycache__", true, &SelectionOptions::exclude_caches},
        {".cache", true, &SelectionOptions::exclude_caches},
        {".cache", false, &SelectionOptions::exclude_caches},
        {".Parcel-Cache", true, &SelectionOptions::exclude_caches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.is_dir ? " (folder)" : " (file)"));
        fs::remove_all(source());
        file("keep.lua");
        const std::string nested = "lib/" + c.name;
        if (c.is_dir) {
            file(nested + "/inner.lua");
        } else {
            file(nested);
        }
        const std::string listed = nested + (c.is_dir ? "/" : "");

        SelectionOptions only_this = all_switches(false);
        only_this.*c.switch_field = true;
        EXPECT_EQ(walk(only_this), (Names{"keep.lua", "lib/"}));

        SelectionOptions all_but_this = all_switches(true);
        all_but_this.*c.switch_field = false;
        const Names kept = walk(all_but_this);
        EXPECT_TRUE(contains(kept, listed));
        if (c.is_dir) {
            EXPECT_TRUE(contains(kept, nested + "/inner.lua"));
        }
    }
}

TEST_F(TreeWalk, NamesThatOnlyResembleBuiltInOnesStay) {
    for (const char* name : {".gitkeep", "x.swp.txt", "git", "tmp", "my.cache", "package.json",
                             "build.sh", "node_modules.txt", "~notes"}) {
        file(std::string("sub/") + name);
    }
    const Names kept = walk(all_switches(true));
    EXPECT_EQ(kept, (Names{"sub/", "sub/.gitkeep", "sub/build.sh", "sub/git", "sub/my.cache",
                           "sub/node_modules.txt", "sub/package.json", "sub/tmp", "sub/x.swp.txt",
                           "sub/~notes"}));
}

TEST_F(TreeWalk, ExcludedFolderIsNotEnteredAtAnyDepth) {
    file("a/b/node_modules/pkg/index.js");
    file("a/b/node_modules/pkg/deep/more.js");
    file("a/b/code.lua");
    EXPECT_EQ(walk(all_switches(true)), (Names{"a/", "a/b/", "a/b/code.lua"}));
}

TEST_F(TreeWalk, UserPatternsLeaveOutFoldersWithTheirContents) {
    file("docs/guide.md");
    file("docs/img/shot.png");
    file("src/README.MD");
    file("src/main.lua");
    SelectionOptions options = all_switches(true);
    options.extra_patterns = {"docs", "*.md"};
    EXPECT_EQ(walk(options), (Names{"src/", "src/main.lua"}));
}

TEST_F(TreeWalk, ArchiveRootInsideSourceIsLeftOut) {
    file("main.lua");
    file("Archiv/proj/proj-v0001.zip");
    file("Archiv2/kept.txt");
    const Names expected{"Archiv2/", "Archiv2/kept.txt", "main.lua"};
    EXPECT_EQ(walk(all_switches(true), in_source("Archiv")), expected);
    // The same folder written another way names the same ArchiveRoot.
    EXPECT_EQ(walk(all_switches(true), in_source("Archiv/")), expected);
    EXPECT_EQ(walk(all_switches(true), in_source("main.lua/../Archiv")), expected);
    EXPECT_EQ(walk(all_switches(true), in_source("x/../Archiv/")), expected);
}

TEST_F(TreeWalk, ArchiveRootThatDoesNotExistYetStillCounts) {
    // Its key is built from the part that exists plus the rest, like the entry keys.
    file("out/archives/old.zip");
    file("main.lua");
    EXPECT_EQ(walk(all_switches(true), in_source("out/missing/../archives")),
              (Names{"main.lua", "out/"}));
}

TEST_F(TreeWalk, SourceEqualToOrInsideArchiveRootYieldsNothing) {
    file("main.lua");
    file("sub/x.lua");
    EXPECT_EQ(walk(all_switches(true), source()), Names{});
    EXPECT_EQ(walk(all_switches(true), temp_.path()), Names{});
}

TEST_F(TreeWalk, ArchiveRootAtFileSystemRootOrEmptyLeavesNothingOut) {
    file("main.lua");
    file("sub/x.lua");
    const Names everything{"main.lua", "sub/", "sub/x.lua"};
    EXPECT_EQ(walk(all_switches(true), source().root_path()), everything);
    EXPECT_EQ(walk(all_switches(true), fs::path()), everything);
}

TEST_F(TreeWalk, EntriesKeepTheSourcePathAsGiven) {
    file("lib/core.lua");
    const fs::path roundabout = temp_ / "elsewhere" / ".." / "src";
    fs::create_directories(temp_ / "elsewhere");
    FileList entries;
    WalkFailure failure;
    ASSERT_TRUE(
        walk_source_tree(roundabout, temp_ / "Archiv", all_switches(true), entries, failure))
        << failure.folder;
    sort_entries(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source_path(), roundabout / "lib");
    EXPECT_EQ(entries[0].relative_path(), path_from_utf8("lib"));
    EXPECT_EQ(entries[0].name(), "lib");
    EXPECT_TRUE(entries[0].is_dir());
    EXPECT_TRUE(entries[0].at_top());
    EXPECT_EQ(entries[1].source_path(), roundabout / "lib" / "core.lua");
    EXPECT_EQ(entries[1].relative_path(), path_from_utf8("lib/core.lua"));
    EXPECT_EQ(entries[1].relative_name(), "lib/core.lua");
    EXPECT_EQ(entries[1].name(), "core.lua");
    EXPECT_FALSE(entries[1].is_dir());
    EXPECT_FALSE(entries[1].at_top());
}

TEST_F(TreeWalk, SymbolicLinksAreSkipped) {
    file("real/data.lua");
    file("top.lua");
    std::error_code ec;
    fs::create_symlink(in_source("top.lua"), in_source("link.lua"), ec);
    fs::create_directory_symlink(in_source("real"), in_source("linked_dir"), ec);
    fs::create_symlink(temp_ / "nowhere", in_source("dangling"), ec);
    // Windows grants the right to make links only to administrators or in developer mode.
    if (ec) GTEST_SKIP() << "cannot create symbolic links here: " << ec.message();
    EXPECT_EQ(walk(all_switches(true)), (Names{"real/", "real/data.lua", "top.lua"}));
}

TEST_F(TreeWalk, SpecialFilesAreSkipped) {
    file("main.lua");
    if (!test::make_fifo(in_source("pipe"))) GTEST_SKIP() << "no named pipes here";
    EXPECT_EQ(walk(all_switches(true)), Names{"main.lua"});
}

TEST_F(TreeWalk, EmptyFoldersKeepTheirEntry) {
    folder("empty");
    file("only_junk/.DS_Store");
    file("only_junk/.git/config");
    EXPECT_EQ(walk(all_switches(true)), (Names{"empty/", "only_junk/"}));
}

TEST_F(TreeWalk, FoldersComeBeforeTheirContents) {
    file("a/b/c/d.lua");
    file("a/b/e.lua");
    file("a/f/g.lua");
    file("h.lua");
    const FileList entries = walk_entries(all_switches(true), temp_ / "Archiv");
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fs::path parent = entries[i].relative_path().parent_path();
        if (parent.empty()) continue;
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const FileEntry& e) {
            return e.is_dir() && e.relative_path() == parent;
        });
        ASSERT_NE(at, entries.end()) << entries[i].relative_name();
        EXPECT_LT(at - entries.begin(), static_cast<std::ptrdiff_t>(i))
            << entries[i].relative_name();
    }
}

// A folder that goes into the archive empty would lose its files without a word.
TEST_F(TreeWalk, DeniedFolderStopsTheWalkNamingIt) {
    KISTEL_NEEDS_BINDING_PERMISSIONS();
    file("a/locked/secret.lua");
    file("open/x.lua");
    fs::permissions(in_source("a/locked"), fs::perms::none);
    FileList entries;
    WalkFailure failure;
    const bool walked =
        walk_source_tree(source(), temp_ / "Archiv", all_switches(true), entries, failure);
    fs::permissions(in_source("a/locked"), fs::perms::owner_all);
    EXPECT_FALSE(walked);
    EXPECT_EQ(failure.folder, path_to_utf8(in_source("a/locked")));
    EXPECT_EQ(error_text(failure.system),
              error_text(std::make_error_code(std::errc::permission_denied)));
}

TEST(TreeWalkErrors, FolderThatCannotBeOpenedStopsTheWalk) {
    TempDir temp;
    write_file(temp / "plain.txt", "x");
    struct Case {
        fs::path folder;
        std::errc reason;
    };
    const Case cases[] = {
        {temp / "does-not-exist", std::errc::no_such_file_or_directory},
        {temp / "plain.txt", std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        FileList entries;
        WalkFailure failure;
        EXPECT_FALSE(
            walk_source_tree(c.folder, temp / "Archiv", SelectionOptions{}, entries, failure));
        EXPECT_EQ(failure.folder, path_to_utf8(c.folder));
        // The system's own code; its text is the one the generic code has.
        EXPECT_EQ(error_text(failure.system), error_text(std::make_error_code(c.reason)));
        EXPECT_TRUE(entries.empty());
    }
}

TEST(SortEntries, OrdersByUnsignedBytesOfTheGenericPath) {
    const Names expected{"B.lua", "a", "a-b.txt", "a.txt", "a/x.lua", "b.lua"};
    const Names shuffled{"a/x.lua", "b.lua", "a.txt", "B.lua", "a", "a-b.txt"};
    FileList entries(path_from_utf8("/src"));
    for (const auto& name : shuffled) entries.add(name, name == "a");
    sort_entries(entries);
    Names order;
    for (const FileEntry& entry : entries) {
        order.push_back(std::string(entry.relative_name()));
        EXPECT_EQ(entry.source_path(), path_from_utf8("/src") / entry.relative_path());
        EXPECT_EQ(entry.is_dir(), order.back() == "a");
    }
    EXPECT_EQ(order, expected);
}

TEST(SortEntries, NonAsciiNamesComeAfterAllAscii) {
    FileList entries;
    for (const char* name : {"\xc3\xa4.lua", "z.lua", "Z.lua", "~x", "a/\xc3\xa9", "a/z"}) {
        entries.add(name, false);
    }
    sort_entries(entries);
    EXPECT_EQ(names_of(entries),
              (Names{"Z.lua", "a/z", "a/\xc3\xa9", "z.lua", "~x", "\xc3\xa4.lua"}));
}

TEST(IsPackagingFile, ScriptsAnywherePackagingFilesOnlyAtTop) {
    struct Case {
        std::string relative;
        bool packaging;
    };
    const Case cases[] = {
        {"build.SH", true},          {"tools/release.ps1", true},  {"a/b/run.bat", true},
        {"setup.Cmd", true},         {"Package.JSON", true},       {".pkgmeta", true},
        {"pkgmeta.yaml", true},      {"package-lock.json", true},  {"yarn.lock", true},
        {"pnpm-lock.yaml", true},    {"libs/package.json", false}, {"libs/.pkgmeta", false},
        {"readme.md", false},        {"shell.lua", false},         {"build.sh.txt", false},
        {"package.json.bak", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_packaging_file(path_from_utf8(c.relative)), c.packaging) << c.relative;
    }
}

// The list keeps of each identity what is compared when the file is read, in a few bytes.
TEST(FileListIdentity, KeepsDeviceInodeAndSizeOrSaysWhatItDoesNotKnow) {
    struct Case {
        const char* what;
        FileIdentity given;
        bool seen;
        bool known;
    };
    const Case cases[] = {
        {"a POSIX look",
         FileIdentity{
             .known = true, .device = 0x0123456789ab, .inode = 1ull << 40, .size = 5'000'000'000},
         true, true},
        {"nothing looked at", FileIdentity{}, false, false},
        {"a Windows listing: size and time, no inode",
         FileIdentity{.known = false, .size = 7, .modified = 3}, true, false},
        {"an empty file on Windows", FileIdentity{.known = false, .size = 0, .modified = 3}, true,
         false},
        {"a POSIX listing: device and inode, the listing's time, no size",
         FileIdentity{
             .known = true, .device = 77, .inode = 1ull << 50, .listed = 1'700'000'000'123},
         true, true},
    };
    FileList list("/quelle");
    for (const Case& c : cases) list.add(c.what, false, c.given);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const FileEntry entry = list[i];
        EXPECT_EQ(entry.relative_name(), cases[i].what);
        EXPECT_EQ(entry.seen(), cases[i].seen);
        EXPECT_EQ(entry.identity().known, cases[i].known);
        EXPECT_EQ(entry.identity().size, cases[i].given.size);
        EXPECT_EQ(entry.identity().listed, cases[i].given.listed);
        if (cases[i].known) {
            EXPECT_TRUE(entry.identity().same_file(cases[i].given));
        }
    }

    // More devices than the list numbers: those beyond keep their size, not their identity.
    FileList wide("/quelle");
    for (std::uint64_t device = 1; device <= 300; ++device) {
        wide.add("f" + std::to_string(device), false,
                 FileIdentity{.known = true, .device = device, .inode = 42, .size = device});
    }
    wide.add("again-the-first", false, FileIdentity{.known = true, .device = 1, .inode = 43});
    // Known from a listing on a device beyond: no size either, so nothing seen at all.
    wide.add("listed-beyond", false,
             FileIdentity{.known = true, .device = 1000, .inode = 44, .listed = 5});
    for (const FileEntry& entry : wide) {
        SCOPED_TRACE(std::string(entry.relative_name()));
        if (entry.relative_name() == "listed-beyond") {
            EXPECT_FALSE(entry.seen());
            EXPECT_FALSE(entry.identity().known);
            continue;
        }
        EXPECT_TRUE(entry.seen());
        if (entry.relative_name() == "again-the-first") {
            EXPECT_TRUE(
                entry.identity().same_file(FileIdentity{.known = true, .device = 1, .inode = 43}));
            continue;
        }
        const std::uint64_t device = std::stoull(std::string(entry.relative_name().substr(1)));
        EXPECT_EQ(entry.identity().size, device);
        EXPECT_EQ(entry.identity().known, device <= 255);
        if (device <= 255) {
            EXPECT_EQ(entry.identity().device, device);
        }
    }
}

TEST(PathKey, SameFolderGivesSameKey) {
    TempDir temp;
    fs::create_directories(temp / "a/b");
    const std::string key = path_key(temp / "a");
    EXPECT_EQ(path_key(temp / "a/"), key);
    EXPECT_EQ(path_key(temp / "a/b/.."), key);
    EXPECT_EQ(path_key(temp / "a/./missing/.."), key);
    EXPECT_NE(path_key(temp / "a/b"), key);
    EXPECT_EQ(key.find('\\'), std::string::npos);
    EXPECT_EQ(path_key(temp / "a/missing/deeper"), key + "/missing/deeper");
}

}  // namespace
}  // namespace kistel

namespace kistel {
namespace {

class TreeWalkHandles : public ::testing::Test {
  protected:
    bool links_work() {
        std::error_code error;
        fs::create_symlink(temp_ / "nirgends", temp_ / "probe-link", error);
        return !error;
    }
    TempDir temp_;
    fs::path source = temp_ / "src";
};

// What the walk leaves out because the archive cannot hold it is kept, each with its kind;
// each kept entry carries the identity the walk saw.
TEST_F(TreeWalkHandles, LinksAndSpecialFilesAreKeptAsLeftOutWithTheirKind) {
    if (!links_work()) GTEST_SKIP() << "no symbolic links here";
    write_file(source / "Libs" / "lib.lua", "-- lib");
    write_file(source / "main.lua", "-- main");
    fs::create_directory_symlink(source / "Libs", source / "LibsLink");
    fs::create_symlink(source / "main.lua", source / "sound.ogg");
    fs::create_symlink(temp_ / "fehlt", source / "kaputt");
    FileList entries;
    WalkFailure failure;
    ASSERT_TRUE(walk_source_tree(source, {}, all_switches(true), entries, failure))
        << failure.folder;
    std::vector<std::pair<std::string, FileList::LeftOut::Kind>> left;
    for (const FileList::LeftOut& item : entries.left_out()) {
        left.emplace_back(item.relative_name, item.kind);
    }
    std::sort(left.begin(), left.end());
    using Kind = FileList::LeftOut::Kind;
    EXPECT_EQ(left, (std::vector<std::pair<std::string, Kind>>{{"LibsLink", Kind::link_to_folder},
                                                               {"kaputt", Kind::link},
                                                               {"sound.ogg", Kind::link}}));
    sort_entries(entries);
    EXPECT_EQ(names_of(entries), (Names{"Libs/", "Libs/lib.lua", "main.lua"}));
    std::error_code error;
    const fs::path main = source / "main.lua";
    for (const FileEntry& entry : entries) {
        EXPECT_TRUE(entry.identity().known) << entry.relative_name();
        if (entry.relative_name() == "main.lua") {
            EXPECT_EQ(entry.identity().size, fs::file_size(main));
        }
    }
}

// The files of a folder are looked at while the walk goes on to the next folders: every
// file of a wide tree still arrives once, with the size the walk saw, and a file that
// vanishes between the listing and the look stops the walk naming its folder.
TEST_F(TreeWalkHandles, FilesOfEveryFolderArriveWithWhatTheLookSaw) {
    Names expected;
    for (int folder = 0; folder < 40; ++folder) {
        const std::string name = "d" + std::to_string(100 + folder);
        expected.push_back(name + "/");
        for (int file = 0; file < 60; ++file) {
            const std::string relative = name + "/f" + std::to_string(100 + file) + ".lua";
            write_file(source / path_from_utf8(relative),
                       std::string(static_cast<std::size_t>((folder + file) % 7), 'x'));
            expected.push_back(relative);
        }
    }
    FileList entries;
    WalkFailure failure;
    ASSERT_TRUE(walk_source_tree(source, {}, all_switches(true), entries, failure))
        << failure.folder;
    sort_entries(entries);
    EXPECT_EQ(names_of(entries), sorted(expected));
    // Windows gives no device and inode; its listing brings the size along.
#ifdef _WIN32
    const bool identities = false;
#else
    const bool identities = true;
#endif
    for (const FileEntry& entry : entries) {
        EXPECT_TRUE(entry.seen()) << entry.relative_name();
        EXPECT_EQ(entry.identity().known, identities) << entry.relative_name();
        if (!entry.is_dir()) {
            EXPECT_EQ(entry.identity().size, fs::file_size(entry.source_path()))
                << entry.relative_name();
        }
    }

    // Where the listing says it all, there is no look for a vanished file to fail; the
    // file's reader finds it gone.
    if (!identities) return;
    // A folder of many files, looked at beside the walk, and one of two, looked at by it.
    write_file(source / "klein" / "a.lua", "a");
    write_file(source / "klein" / "b.lua", "b");
    for (const std::string vanishing : {"d117/f130.lua", "klein/b.lua"}) {
        SCOPED_TRACE(vanishing);
        SelectionOptions options = all_switches(true);
        options.also_excludes = [&](std::string_view relative) {
            if (relative == vanishing) fs::remove(source / path_from_utf8(vanishing));
            return false;
        };
        EXPECT_FALSE(walk_source_tree(source, {}, options, entries, failure));
        EXPECT_EQ(failure.folder, path_to_utf8(source / path_from_utf8(vanishing).parent_path()));
        EXPECT_EQ(failure.system, std::errc::no_such_file_or_directory);
        EXPECT_FALSE(failure.replaced);
        write_file(source / path_from_utf8(vanishing), "wieder da");
    }
}

// Without a look per file, each regular file of a folder left alone for a while is known by
// its folder's listing: the device and inode are those of the file itself, with the time
// the listing began and no size. The files of a folder changed just now are looked at.
// Links, special files and folders are told apart as before.
TEST_F(TreeWalkHandles, FilesKnownFromTheListingAreTheFilesThemselves) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows listing brings sizes and times, never device and inode";
#else
    for (int i = 0; i < 12; ++i) write_file(source / "viele" / ("f" + std::to_string(i)), "x");
    write_file(source / "main.lua", "-- main");
    write_file(source / "Libs" / "lib.lua", "-- lib");
    const bool links = links_work();
    if (links) {
        fs::create_directory_symlink(source / "Libs", source / "LibsLink");
        fs::create_symlink(source / "main.lua", source / "sound.ogg");
    }
    const bool fifo = test::make_fifo(source / "pipe");
    write_file(source / "frisch" / "neu.lua", "-- eben erst");
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& folder : {source, source / "viele", source / "Libs"}) {
        fs::last_write_time(folder, an_hour_ago);
    }
    SelectionOptions options = all_switches(true);
    options.look_at_files = false;
    const std::int64_t before = file_clock_now();
    FileList entries;
    WalkFailure failure;
    ASSERT_TRUE(walk_source_tree(source, {}, options, entries, failure)) << failure.folder;
    const std::int64_t after = file_clock_now();
    sort_entries(entries);
    Names expected{"Libs/", "Libs/lib.lua", "frisch/", "frisch/neu.lua", "main.lua", "viele/"};
    for (int i = 0; i < 12; ++i) expected.push_back("viele/f" + std::to_string(i));
    EXPECT_EQ(names_of(entries), sorted(expected));
    for (const FileEntry& entry : entries) {
        SCOPED_TRACE(std::string(entry.relative_name()));
        FileIdentity now;
        std::error_code error;
        ASSERT_TRUE(system_file_ops().path_status(entry.source_path(), now, error));
        const FileIdentity seen = entry.identity();
        EXPECT_TRUE(entry.seen());
        EXPECT_TRUE(seen.same_file(now));
        if (entry.is_dir()) {
            EXPECT_EQ(seen.listed, 0);
            continue;
        }
        if (entry.relative_name().starts_with("frisch/")) {
            EXPECT_EQ(seen.listed, 0);
            EXPECT_EQ(seen.size, fs::file_size(entry.source_path()));
            continue;
        }
        EXPECT_GE(seen.listed, before);
        EXPECT_LE(seen.listed, after);
        EXPECT_EQ(seen.size, 0u);
    }
    using Kind = FileList::LeftOut::Kind;
    std::vector<std::pair<std::string, Kind>> left;
    for (const FileList::LeftOut& item : entries.left_out()) {
        left.emplace_back(item.relative_name, item.kind);
    }
    std::vector<std::pair<std::string, Kind>> expected_left;
    if (links) {
        expected_left.emplace_back("LibsLink", Kind::link_to_folder);
        expected_left.emplace_back("sound.ogg", Kind::link);
    }
    if (fifo) expected_left.emplace_back("pipe", Kind::special);
    std::sort(expected_left.begin(), expected_left.end());
    EXPECT_EQ(left, expected_left);
#endif
}

// A folder listed, then swapped for a link before the walk enters it: the walk fails
// naming it rather than listing what the link leads to. The extra patterns are asked about
// every entry as the walk meets it, the moment between the listing and the opening.
TEST_F(TreeWalkHandles, FolderSwappedForALinkStopsTheWalk) {
    if (!links_work()) GTEST_SKIP() << "no symbolic links here";
    write_file(temp_ / "etc" / "passwd", "GEHEIM");
    write_file(source / "Libs" / "lib.lua", "-- lib");
    struct Case {
        const char* what;
        void (*swap)(const fs::path& folder, const fs::path& outside);
    };
    const Case cases[] = {
        {"a link to a folder outside",
         [](const fs::path& folder, const fs::path& outside) {
             fs::rename(folder, fs::path(folder) += ".weg");
             fs::create_directory_symlink(outside, folder);
         }},
        {"another folder",
         [](const fs::path& folder, const fs::path& outside) {
             fs::rename(folder, fs::path(folder) += ".weg");
             fs::copy(outside, folder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(source);
        write_file(source / "Libs" / "lib.lua", "-- lib");
        SelectionOptions options = all_switches(true);
        const fs::path libs = source / "Libs";
        options.also_excludes = [&](std::string_view relative) {
            if (relative == "Libs") c.swap(libs, temp_ / "etc");
            return false;
        };
        FileList entries;
        WalkFailure failure;
        EXPECT_FALSE(walk_source_tree(source, {}, options, entries, failure));
        EXPECT_TRUE(failure.replaced);
        EXPECT_EQ(failure.folder, path_to_utf8(libs));
        for (const FileEntry& entry : entries) {
            EXPECT_NE(entry.name(), "passwd") << "walked into the swapped folder";
        }
    }
}

}  // namespace
}  // namespace kistel
