#include "externals/fetch_externals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/externals/external_request.h"
#include "tests/externals/fetch_fixture.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::req;

namespace fs = std::filesystem;
using test::fetch_all;
using test::fetch_once;
using test::file_names;
using test::file_url;
using test::have;
using test::read_file;
using test::run;
using test::TempDir;
using test::write_file;

// The repositories every test reads from, made once: a git library with tags, a branch,
// dot files and its own package file naming a second git library, a Subversion repository
// in the standard layout and a Mercurial one.
class Repositories {
  public:
    Repositories() {
        if (have("git")) make_git();
        if (have("svn") && have("svnadmin")) make_svn();
        if (have("hg")) make_hg();
    }

    TempDir dir;
    std::string git_lib, git_inner, svn_root, hg_lib;
    std::string git_v1_commit, git_dev_commit;

  private:
    void git_commit(const fs::path& repo, const std::string& message) {
        run({"git", "-C", path_to_utf8(repo), "add", "-A"});
        run({"git", "-C", path_to_utf8(repo), "commit", "-q", "-m", message});
    }

    void make_git() {
        const fs::path inner = dir / "inner";
        run({"git", "init", "-q", "-b", "main", path_to_utf8(inner)});
        write_file(inner / "Inner.lua", "inner\n");
        git_commit(inner, "inner");
        git_inner = file_url(inner);

        const fs::path lib = dir / "lib.git";
        run({"git", "init", "-q", "-b", "main", path_to_utf8(lib)});
        const std::string at = path_to_utf8(lib);
        write_file(lib / "Lib.lua", "v1.0\n");
        write_file(lib / ".luacheckrc", "std = 'lua51'\n");
        write_file(lib / "Tests" / "Spec.lua", "spec\n");
        write_file(lib / "Docs" / "Read.txt", "doc\n");
        write_file(lib / ".pkgmeta",
                   "ignore:\n  - Tests\nexternals:\n  Embedded/Inner: " + git_inner + "\n");
        git_commit(lib, "1.0");
        run({"git", "-C", at, "tag", "v1.0"});
        git_v1_commit = trim(run({"git", "-C", at, "rev-parse", "HEAD"}));
        // Tagged in this order, the newest by version (v1.10) is not the last made (v1.9).
        write_file(lib / "Lib.lua", "v1.10\n");
        git_commit(lib, "1.10");
        run({"git", "-C", at, "tag", "-a", "-m", "annotated", "v1.10"});
        write_file(lib / "Lib.lua", "v1.9\n");
        git_commit(lib, "1.9");
        run({"git", "-C", at, "tag", "v1.9"});
        write_file(lib / "Lib.lua", "main\n");
        git_commit(lib, "after");
        run({"git", "-C", at, "checkout", "-q", "-b", "dev"});
        write_file(lib / "Lib.lua", "dev\n");
        git_commit(lib, "dev");
        git_dev_commit = trim(run({"git", "-C", at, "rev-parse", "HEAD"}));
        run({"git", "-C", at, "checkout", "-q", "main"});
        git_lib = file_url(lib);
    }

    void make_svn() {
        const fs::path repo = dir / "svnrepo";
        run({"svnadmin", "create", path_to_utf8(repo)});
        svn_root = file_url(repo);
        const fs::path work = dir / "svnwork";
        run({"svn", "checkout", "-q", svn_root, path_to_utf8(work)});
        write_file(work / "trunk" / "Sub" / "Part.lua", "trunk\n");
        write_file(work / "trunk" / "Top.lua", "top\n");
        fs::create_directories(work / "tags");
        run({"svn", "add", "-q", "trunk", "tags"}, work);
        run({"svn", "commit", "-q", "-m", "commit trunk"}, work);
        run({"svn", "copy", "-q", "trunk", "tags/1.0"}, work);
        run({"svn", "commit", "-q", "-m", "commit 1.0"}, work);
        write_file(work / "trunk" / "Sub" / "Part.lua", "1.10\n");
        run({"svn", "commit", "-q", "-m", "commit more"}, work);
        run({"svn", "copy", "-q", "trunk", "tags/1.10"}, work);
        run({"svn", "commit", "-q", "-m", "commit 1.10"}, work);
        write_file(work / "trunk" / "Sub" / "Part.lua", "head\n");
        run({"svn", "commit", "-q", "-m", "commit head"}, work);
    }

    void make_hg() {
        const fs::path repo = dir / "hglib";
        run({"hg", "init", path_to_utf8(repo)});
        const std::string at = path_to_utf8(repo);
        write_file(repo / "Lib.lua", "hg 1.0\n");
        run({"hg", "-R", at, "commit", "-q", "-A", "-m", "1.0"});
        run({"hg", "-R", at, "tag", "1.0"});
        write_file(repo / "Lib.lua", "hg 2.0\n");
        run({"hg", "-R", at, "commit", "-q", "-m", "2.0"});
        run({"hg", "-R", at, "tag", "2.0"});
        run({"hg", "-R", at, "branch", "-q", "stable"});
        write_file(repo / "Lib.lua", "hg stable\n");
        run({"hg", "-R", at, "commit", "-q", "-m", "stable"});
        run({"hg", "-R", at, "update", "-q", "default"});
        write_file(repo / "Lib.lua", "hg default\n");
        run({"hg", "-R", at, "commit", "-q", "-m", "default"});
        hg_lib = file_url(repo);
    }

    static std::string trim(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
};

class FetchExternals : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { repositories = std::make_unique<Repositories>(); }
    static void TearDownTestSuite() { repositories.reset(); }

    const Repositories& repos() const { return *repositories; }

    FetchOptions options(bool offline = false) const {
        FetchOptions result;
        result.cache_root = cache.path();
        result.offline = offline;
        // The fixtures' repositories are folders of this machine.
        result.allow_local = true;
        return result;
    }

    // The folders the cache publishes (not the helpers it keeps beside them).
    std::vector<std::string> published() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cache.path())) {
            const std::string name = path_to_utf8(entry.path().filename());
            if (entry.is_directory() && name.size() == 16) names.push_back(name);
        }
        return names;
    }

    static std::string text_of(const FetchedExternal& fetched, const std::string& file) {
        return read_file(fetched.files_root / path_from_utf8(file));
    }

    static std::unique_ptr<Repositories> repositories;
    TempDir cache;
};

std::unique_ptr<Repositories> FetchExternals::repositories;

TEST_F(FetchExternals, GitTagsBranchesAndCommits) {
    NEED("git");
    struct Case {
        std::string label;
        ExternalRequest request;
        std::string content;  // of Lib.lua
        std::string tag;
        bool pinned_revision;  // the revision is the v1.0 commit
    };
    const std::vector<Case> cases = {
        {"latest", req("Libs/Lib", repos().git_lib, "latest"), "v1.10\n", "v1.10", false},
        {"pinned tag", req("Libs/Lib", repos().git_lib, "v1.0"), "v1.0\n", "v1.0", true},
        {"branch", req("Libs/Lib", repos().git_lib, "", "dev"), "dev\n", "", false},
        {"default branch", req("Libs/Lib", repos().git_lib), "main\n", "", false},
        {"full commit", req("Libs/Lib", repos().git_lib, "", "", repos().git_v1_commit), "v1.0\n",
         "", true},
        {"folder after .git", req("Libs/Docs", repos().git_lib + "/Docs", "v1.0"), "", "v1.0",
         true},
        {"short commit",
         req("Libs/Lib", repos().git_lib, "", "", repos().git_v1_commit.substr(0, 10)), "v1.0\n",
         "", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const FetchedExternal fetched = fetch_once(test.request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        // The folder lies in the repository's checkout at v1.0, which "pinned tag" fetched.
        EXPECT_EQ(fetched.from_cache, test.label == "folder after .git");
        if (test.label == "folder after .git") {
            // Only that folder of the repository is the library.
            EXPECT_EQ(file_names(fetched.files), (std::vector<std::string>{"Read.txt"}));
        } else {
            EXPECT_EQ(text_of(fetched, "Lib.lua"), test.content);
        }
        EXPECT_EQ(fetched.tag, test.tag);
        EXPECT_EQ(fetched.revision.size(), 40u) << fetched.revision;
        if (test.pinned_revision) {
            EXPECT_EQ(fetched.revision, repos().git_v1_commit);
        }
        if (test.label == "branch") {
            EXPECT_EQ(fetched.revision, repos().git_dev_commit);
        }
        // Nothing of git's own is kept.
        EXPECT_FALSE(fs::exists(fetched.files_root / ".git"));
    }
}

// "commit: main" stands in real package files (WeakAuras): a commit that is no hash is a
// branch to the build service, and so here; a hash, short or whole, stays a commit.
TEST_F(FetchExternals, ACommitNamedByItsBranchIsFetchedAsTheBranch) {
    NEED("git");
    ExternalLibrary library;
    library.path = "Libs/Lib";
    library.url = repos().git_lib;
    library.commit = "dev";
    const ExternalRequest as_branch = external_request(library);
    EXPECT_EQ(as_branch.branch, "dev");
    EXPECT_EQ(as_branch.commit, "");
    EXPECT_FALSE(check_external_source(as_branch).pinned);
    const FetchedExternal fetched = fetch_once(as_branch, options());
    ASSERT_TRUE(fetched.ok) << fetched.error;
    EXPECT_EQ(text_of(fetched, "Lib.lua"), "dev\n");
    EXPECT_EQ(fetched.revision, repos().git_dev_commit);

    for (const std::string& hash : {repos().git_v1_commit, repos().git_v1_commit.substr(0, 7)}) {
        library.commit = hash;
        const ExternalRequest as_commit = external_request(library);
        EXPECT_EQ(as_commit.commit, hash);
        EXPECT_EQ(as_commit.branch, "");
        EXPECT_TRUE(check_external_source(as_commit).pinned);
    }
}

TEST_F(FetchExternals, OwnPackageFileIgnoresAndNamesExternals) {
    NEED("git");
    std::vector<std::string> started;
    FetchProgress progress;
    progress.starting = [&started](std::size_t number, std::size_t count, const std::string& path) {
        started.push_back(std::to_string(number) + "/" + std::to_string(count) + " " + path);
    };
    const std::vector<FetchedExternal> fetched =
        fetch_all({req("Libs/Lib", repos().git_lib, "v1.0"), req("Libs/Other", repos().git_inner)},
                  options(), progress);
    ASSERT_EQ(fetched.size(), 3u);
    EXPECT_EQ(started, (std::vector<std::string>{"1/2 Libs/Lib", "2/3 Libs/Lib/Embedded/Inner",
                                                 "3/3 Libs/Other"}));
    ASSERT_TRUE(fetched[0].ok) << fetched[0].error;
    // Its ignore list and the dot files leave out what they name; its own external is an
    // entry of its own below its path.
    EXPECT_EQ(file_names(fetched[0].files), (std::vector<std::string>{"Docs/Read.txt", "Lib.lua"}));
    EXPECT_EQ(fetched[1].path, "Libs/Lib/Embedded/Inner");
    ASSERT_TRUE(fetched[1].ok) << fetched[1].error;
    EXPECT_EQ(file_names(fetched[1].files), (std::vector<std::string>{"Inner.lua"}));
    EXPECT_TRUE(fetched[2].ok) << fetched[2].error;
}

// A library's own package file ignores paths of the libraries it fetches itself, as paths
// below its own folder, down every level; the same library fetched at another place, with
// no such library around it, keeps those files.
TEST_F(FetchExternals, ALibrarysIgnoreHoldsForTheLibrariesItNames) {
    NEED("git");
    TempDir tmp;
    const std::string deep = test::git_library(
        tmp / "deep.git", {{"Deep.lua", "deep\n"}, {"tests/DeepSpec.lua", "spec\n"}});
    const std::string inner =
        test::git_library(tmp / "inner.git", {{"Inner.lua", "inner\n"},
                                              {"tests/Spec.lua", "spec\n"},
                                              {"tests/data/Case.lua", "case\n"},
                                              {"testsuite/Kept.lua", "kept\n"},
                                              {"README.md", "read\n"},
                                              {".pkgmeta", "externals:\n  Deep: " + deep + "\n"}});
    // A link in the folder that is ignored is not named as left out either.
    fs::create_symlink("../Inner.lua", tmp / "inner.git" / "tests" / "Link.lua");
    test::git_commit(tmp / "inner.git", "link");
    const std::string outer =
        test::git_library(tmp / "outer.git", {{"Outer.lua", "outer\n"},
                                              {"tests/OuterSpec.lua", "spec\n"},
                                              {".pkgmeta",
                                               "ignore:\n  - tests\n  - libs/Inner/tests\n"
                                               "  - libs/Inner/*.md\n  - libs/Inner/Deep/tests\n"
                                               "externals:\n  libs/Inner: " +
                                                   inner + "\n"}});
    const std::vector<FetchedExternal> fetched =
        fetch_all({req("Libs/Outer", outer), req("Libs/Plain", inner)}, options());
    std::vector<std::pair<std::string, std::vector<std::string>>> listed;
    for (const FetchedExternal& library : fetched) {
        ASSERT_TRUE(library.ok) << library.path << ": " << library.error;
        listed.emplace_back(library.path, file_names(library.files));
    }
    using Listed = std::vector<std::pair<std::string, std::vector<std::string>>>;
    EXPECT_EQ(listed, (Listed{
                          {"Libs/Outer", {"Outer.lua"}},
                          // "tests" is the whole path below the library that ignores it:
                          // "testsuite" stays, and so does the inner library's own "tests"
                          // only where no library around it ignores it.
                          {"Libs/Outer/libs/Inner", {"Inner.lua", "testsuite/Kept.lua"}},
                          {"Libs/Outer/libs/Inner/Deep", {"Deep.lua"}},
                          {"Libs/Plain",
                           {"Inner.lua", "README.md", "tests/Spec.lua", "tests/data/Case.lua",
                            "testsuite/Kept.lua"}},
                          {"Libs/Plain/Deep", {"Deep.lua", "tests/DeepSpec.lua"}},
                      }));
    auto links = [](const FetchedExternal& library) {
        std::vector<std::string> names;
        for (const FileList::LeftOut& left : library.files.left_out()) {
            names.push_back(left.relative_name);
        }
        return names;
    };
    EXPECT_EQ(links(fetched[1]), std::vector<std::string>{});
    EXPECT_EQ(links(fetched[3]), std::vector<std::string>{"tests/Link.lua"});
    // The folder that is ignored goes with what it holds, not just its files.
    for (const FileEntry& entry : fetched[1].files) {
        const std::string_view name = entry.relative_name();
        EXPECT_TRUE(name != "tests" && !name.starts_with("tests/")) << name;
    }
}

TEST_F(FetchExternals, CacheServesPinnedAndOfflineRuns) {
    NEED("git");
    // Offline with nothing cached: nothing to pack.
    const FetchedExternal nothing =
        fetch_once(req("Libs/Lib", repos().git_lib, "latest"), options(true));
    EXPECT_FALSE(nothing.ok);
    EXPECT_NE(nothing.error.find("offline"), std::string::npos) << nothing.error;

    const FetchedExternal pinned = fetch_once(req("Libs/Lib", repos().git_lib, "v1.0"), options());
    const FetchedExternal latest =
        fetch_once(req("Libs/Lib", repos().git_lib, "latest"), options());
    ASSERT_TRUE(pinned.ok && latest.ok) << pinned.error << latest.error;
    EXPECT_EQ(published().size(), 2u);

    struct Case {
        std::string label;
        ExternalRequest request;
        bool offline;
        std::string revision;
        bool note;  // a note names the cached revision
    };
    const std::vector<Case> cases = {
        {"pinned, online", req("Libs/Lib", repos().git_lib, "v1.0"), false, pinned.revision, false},
        {"pinned, offline", req("Libs/Lib", repos().git_lib, "v1.0"), true, pinned.revision, false},
        {"latest, offline", req("Libs/Lib", repos().git_lib, "latest"), true, latest.revision,
         true},
        {"latest, online, unchanged", req("Libs/Lib", repos().git_lib, "latest"), false,
         latest.revision, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        FetchedExternal fetched;
        if (test.label == "pinned, online") {
            // Served without starting git at all: with no git to find, it still works.
            TempDir empty;
            const test::SavedEnvironment saved("PATH");
            test::set_environment("PATH", path_to_utf8(empty.path()));
            fetched = fetch_once(test.request, options());
        } else {
            fetched = fetch_once(test.request, options(test.offline));
        }
        ASSERT_TRUE(fetched.ok) << fetched.error;
        EXPECT_TRUE(fetched.from_cache);
        EXPECT_EQ(fetched.revision, test.revision);
        EXPECT_EQ(fetched.note.find(test.revision) != std::string::npos, test.note) << fetched.note;
        EXPECT_EQ(text_of(fetched, "Lib.lua"),
                  test.label.rfind("pinned", 0) == 0 ? "v1.0\n" : "v1.10\n");
    }
    EXPECT_EQ(published().size(), 2u);
}

TEST_F(FetchExternals, UnreachableRefreshFallsBackToTheCache) {
    NEED("git");
    // A copy of the library that is then taken away, as a host that stops answering.
    TempDir hosts;
    const fs::path copy = hosts / "lib.git";
    run({"git", "clone", "-q", "--bare", repos().git_lib, path_to_utf8(copy)});
    const ExternalRequest request = req("Libs/Lib", file_url(copy), "", "dev");
    const FetchedExternal first = fetch_once(request, options());
    ASSERT_TRUE(first.ok) << first.error;
    fs::remove_all(copy);
    const FetchedExternal again = fetch_once(request, options());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.from_cache);
    EXPECT_NE(again.note.find("nicht erreichbar"), std::string::npos) << again.note;
    EXPECT_NE(again.note.find(first.revision), std::string::npos) << again.note;

    // Without a cached copy, the same failure is the external's error, and nothing is kept.
    const FetchedExternal none = fetch_once(req("Libs/Lib", file_url(copy), "latest"), options());
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find("git meldet"), std::string::npos) << none.error;
}

TEST_F(FetchExternals, FailuresAreValuesAndLeaveNothingBehind) {
    NEED("git");
    TempDir scratch;
    const fs::path touched = scratch / "touched";
    const std::string touch = path_to_utf8(touched);
    struct Case {
        std::string label;
        ExternalRequest request;
        std::string error_part;
    };
    const std::vector<Case> cases = {
        {"no such tag", req("Libs/Lib", repos().git_lib, "v9.9"), "git meldet"},
        {"no such branch", req("Libs/Lib", repos().git_lib, "", "nope"), "git meldet"},
        {"no such commit", req("Libs/Lib", repos().git_lib, "", "", "deadbeefdeadbeef"),
         "git meldet"},
        {"no repository", req("Libs/Lib", "file:///nonexistent/kistel/repo.git"), "git meldet"},
        {"ext transport", req("Libs/Lib", "ext::touch%20" + touch, "", "", "", "git"),
         "Weg::Adresse"},
        {"ext transport with spaces", req("Libs/Lib", "ext::sh -c touch% " + touch),
         "Adresse abgelehnt"},
        {"option as address", req("Libs/Lib", "--upload-pack=touch " + touch), "Adresse abgelehnt"},
        {"option as tag", req("Libs/Lib", repos().git_lib, "--upload-pack=touch"), "beginnt mit"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const FetchedExternal fetched = fetch_once(test.request, options());
        EXPECT_FALSE(fetched.ok);
        EXPECT_FALSE(fetched.missing_program);
        EXPECT_NE(fetched.error.find(test.error_part), std::string::npos) << fetched.error;
        EXPECT_TRUE(fetched.files.empty());
    }
    EXPECT_FALSE(fs::exists(touched));
    EXPECT_TRUE(published().empty());
    // No half-made fetch folder is left either.
    for (const auto& entry : fs::directory_iterator(cache.path())) {
        EXPECT_EQ(path_to_utf8(entry.path().filename()).find(".part-"), std::string::npos);
    }
}

TEST_F(FetchExternals, MissingProgramIsNamed) {
    // Runs where none of the programs is installed, too.
    TempDir empty;
    const test::SavedEnvironment saved("PATH");
    test::set_environment("PATH", path_to_utf8(empty.path()));
    const FetchedExternal fetched =
        fetch_once(req("Libs/Lib", "file:///nowhere/kistel/lib.git", "v1.0"), options());
    EXPECT_FALSE(fetched.ok);
    EXPECT_TRUE(fetched.missing_program);
    EXPECT_EQ(fetched.error.rfind("git ist nicht installiert", 0), 0u) << fetched.error;
    const FetchedExternal svn = fetch_once(req("Libs/S", "svn://example.org/r/trunk"), options());
    EXPECT_TRUE(svn.missing_program);
    EXPECT_EQ(svn.error.rfind("svn ist nicht installiert", 0), 0u) << svn.error;
}

TEST_F(FetchExternals, InterruptedPublishingIsNeverTakenForWhole) {
    NEED("git");
    const ExternalRequest request = req("Libs/Lib", repos().git_lib, "v1.0");
    // The disk fills up while the marker is written.
    FileOps full = system_file_ops();
    full.write = [](FileHandle, const void*, std::size_t, std::error_code& error) {
        error = std::make_error_code(std::errc::no_space_on_device);
        return false;
    };
    FetchOptions failing = options();
    failing.file_ops = &full;
    const FetchedExternal broken = fetch_once(request, failing);
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.error.find("Zwischenspeicher"), std::string::npos) << broken.error;
    EXPECT_TRUE(published().empty());
    EXPECT_FALSE(fetch_once(request, options(true)).ok);

    // An entry whose marker is gone (a run killed in the middle of its own clean-up) is
    // fetched again, not served.
    const FetchedExternal whole = fetch_once(request, options());
    ASSERT_TRUE(whole.ok) << whole.error;
    fs::remove(whole.files_root.parent_path() / "complete");
    EXPECT_FALSE(fetch_once(request, options(true)).ok);
    const FetchedExternal refetched = fetch_once(request, options());
    ASSERT_TRUE(refetched.ok) << refetched.error;
    EXPECT_FALSE(refetched.from_cache);
    EXPECT_EQ(text_of(refetched, "Lib.lua"), "v1.0\n");
}

TEST_F(FetchExternals, TwoRunsAtOnceTakeTurns) {
    NEED("git");
    const ExternalRequest request = req("Libs/Lib", repos().git_lib, "", "dev");
    // Each run lets go of the entry once it has read it, as a run does once its archive
    // is finished.
    struct Seen {
        bool ok = false;
        std::string error, revision, text;
    };
    Seen seen[2];
    auto run_one = [&](Seen& into) {
        FetchedExternal result = fetch_once(request, options());
        into = {result.ok, result.error, result.revision,
                result.ok ? text_of(result, "Lib.lua") : ""};
    };
    std::thread other([&] { run_one(seen[1]); });
    run_one(seen[0]);
    other.join();
    for (const Seen& result : seen) {
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.revision, repos().git_dev_commit);
        EXPECT_EQ(result.text, "dev\n");
    }
    EXPECT_EQ(published().size(), 1u);
}

// Runs that pack one entry hold it until their archives are finished; two runs that each
// hold one library and want to renew the other's would wait for each other for ever. A
// run that finds the entry held and whole takes it as it stands.
TEST_F(FetchExternals, AnEntryHeldByAnotherRunIsTakenAsItStands) {
    NEED("git");
    const ExternalRequest request = req("Libs/Lib", repos().git_lib, "", "dev");
    const FetchedExternal holder = fetch_external(request, options());
    ASSERT_TRUE(holder.ok) << holder.error;
    ASSERT_TRUE(holder.hold);
    const FetchedExternal second = fetch_once(request, options());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(second.from_cache);
    EXPECT_EQ(second.revision, holder.revision);
    EXPECT_NE(second.note.find("ein anderer Lauf"), std::string::npos) << second.note;
    EXPECT_EQ(text_of(second, "Lib.lua"), "dev\n");
}

TEST_F(FetchExternals, CancelStopsAtOnce) {
    NEED("git");
    FetchOptions cancelled = options();
    cancelled.cancelled = [] { return true; };
    const std::vector<FetchedExternal> fetched = fetch_all(
        {req("Libs/A", repos().git_lib, "v1.0"), req("Libs/B", repos().git_inner)}, cancelled);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].cancelled);
    EXPECT_FALSE(fetched[0].ok);
    EXPECT_TRUE(published().empty());
}

TEST_F(FetchExternals, SubversionTagsTrunkAndSubpaths) {
    NEED("svn");
    NEED("svnadmin");
    const std::string root = repos().svn_root;
    std::string pinned_revision;
    struct Case {
        std::string label;
        ExternalRequest request;
        std::string file, content, tag;
        bool pinned;
    };
    const std::vector<Case> cases = {
        {"trunk subpath", req("Libs/P", root + "/trunk/Sub"), "Part.lua", "head\n", "", false},
        {"trunk", req("Libs/P", root + "/trunk"), "Top.lua", "top\n", "", false},
        {"latest", req("Libs/P", root + "/trunk/Sub", "latest"), "Part.lua", "1.10\n", "1.10",
         false},
        {"pinned tag", req("Libs/P", root + "/trunk/Sub", "1.0"), "Part.lua", "trunk\n", "1.0",
         true},
        {"tag in the address", req("Libs/P", root + "/tags/1.0/Sub"), "Part.lua", "trunk\n", "1.0",
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const FetchedExternal fetched = fetch_once(test.request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        EXPECT_EQ(text_of(fetched, test.file), test.content);
        EXPECT_EQ(fetched.tag, test.tag);
        ASSERT_FALSE(fetched.revision.empty());
        EXPECT_EQ(fetched.revision[0], 'r');
        if (test.pinned) {
            if (pinned_revision.empty()) pinned_revision = fetched.revision;
            EXPECT_EQ(fetched.revision, pinned_revision);
        } else {
            EXPECT_NE(fetched.revision, pinned_revision);
        }
        EXPECT_FALSE(fs::exists(fetched.files_root / ".svn"));
        // The same request again: pinned ones without asking, the others found unchanged.
        const FetchedExternal again =
            fetch_once(test.request, options(!test.pinned ? false : true));
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_TRUE(again.from_cache);
        EXPECT_EQ(again.revision, fetched.revision);
    }
    const FetchedExternal missing = fetch_once(req("Libs/P", root + "/trunk", "9.9"), options());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("svn meldet"), std::string::npos) << missing.error;
}

TEST_F(FetchExternals, MercurialTagsAndBranches) {
    NEED("hg");
    struct Case {
        std::string label;
        ExternalRequest request;
        std::string content, tag;
    };
    const std::vector<Case> cases = {
        {"latest", req("Libs/H", repos().hg_lib, "latest", "", "", "hg"), "hg 2.0\n", "2.0"},
        {"pinned tag", req("Libs/H", repos().hg_lib, "1.0", "", "", "hg"), "hg 1.0\n", "1.0"},
        {"branch", req("Libs/H", repos().hg_lib, "", "stable", "", "hg"), "hg stable\n", ""},
        {"default", req("Libs/H", repos().hg_lib, "", "", "", "hg"), "hg default\n", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const FetchedExternal fetched = fetch_once(test.request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        EXPECT_EQ(text_of(fetched, "Lib.lua"), test.content);
        EXPECT_EQ(fetched.tag, test.tag);
        EXPECT_EQ(fetched.revision.size(), 40u);
        EXPECT_FALSE(fs::exists(fetched.files_root / ".hg"));
        const std::vector<std::string> names = file_names(fetched.files);
        EXPECT_EQ(std::count(names.begin(), names.end(), ".hgtags"), 0);
    }
}

}  // namespace
}  // namespace kistel
