// Fetches that a stranger's package file and repositories try to turn against the user:
// links out of a clone or in a library's package file, a repository's own hooks and
// extensions and the settings of the folders around the programs, svn:externals,
// submodules and subrepositories, addresses of this machine, an entry renewed while
// another run holds it, a library naming itself (once more, or in versions without end),
// checks that must write nothing, and cache entries planted by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "externals/external_cache.h"
#include "externals/fetch_externals.h"
#include "platform/file_lock.h"
#include "platform/utf8.h"
#include "tests/externals/external_request.h"
#include "tests/externals/fetch_fixture.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::fetch_all;
using test::fetch_once;
using test::file_names;
using test::file_url;
using test::git_commit;
using test::git_library;
using test::have;
using test::make_program;
using test::published;
using test::read_file;
using test::req;
using test::run;
using test::TempDir;
using test::tree_of;
using test::write_file;

// A bound for what must end by itself; reached only when it hangs.
constexpr auto hang_limit = std::chrono::seconds(120);

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Tells a run on another thread to give up when the test leaves early, so that waiting
// for that thread cannot hang the test.
struct GiveUpOnExit {
    std::atomic<bool>& flag;
    ~GiveUpOnExit() { flag = true; }
};

// True when a file called `name` lies anywhere below `root` (links not followed).
bool holds_file_named(const fs::path& root, const std::string& name) {
    for (const auto& [path, what] : tree_of(root)) {
        if (what.starts_with("file ") && fs::path(path).filename() == name) return true;
    }
    return false;
}

bool holds_part_folders(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (path_to_utf8(it->path().filename()).find(".part-") != std::string::npos) return true;
    }
    return false;
}

std::string hg_library(const fs::path& repo, const std::string& content) {
    const std::string at = path_to_utf8(repo);
    run({"hg", "init", at});
    write_file(repo / "Lib.lua", content);
    run({"hg", "-R", at, "commit", "-q", "-A", "-m", "one"});
    run({"hg", "-R", at, "tag", "1.0"});
    return file_url(repo);
}

// Stand-ins for git, svn and hg that only note that they were started; while the object
// lives, PATH names nothing else.
class MarkingPrograms {
  public:
    explicit MarkingPrograms(const fs::path& folder) : mark_(folder / "started"), path_("PATH") {
        for (const std::string name : {"git", "svn", "svnadmin", "hg"}) {
            make_program(folder / "bin" / path_from_utf8(name),
                         "echo " + name + " >> '" + path_to_utf8(mark_) + "'\nexit 1\n");
        }
        test::set_environment("PATH", path_to_utf8(folder / "bin"));
    }

    // What was started, one program a line; empty when nothing was.
    std::string started() const { return read_file(mark_); }

  private:
    fs::path mark_;
    test::SavedEnvironment path_;
};

// git started through a script that counts its runs first; while the object lives, PATH
// finds that script before anything else.
class CountedGit {
  public:
    explicit CountedGit(const fs::path& folder) : count_(folder / "runs"), path_("PATH") {
        const std::string real = path_to_utf8(find_program("git"));
        make_program(folder / "bin" / "git",
                     "echo >> '" + path_to_utf8(count_) + "'\nexec '" + real + "' \"$@\"\n");
        test::set_environment("PATH", path_to_utf8(folder / "bin") + ":" +
                                          test::get_environment("PATH").value_or(""));
    }

    long runs() const {
        const std::string lines = read_file(count_);
        return std::count(lines.begin(), lines.end(), '\n');
    }
    void reset() const {
        std::error_code ignored;
        fs::remove(count_, ignored);
    }

  private:
    fs::path count_;
    test::SavedEnvironment path_;
};

// The process's working folder, put back when the object goes.
class WorkingFolder {
  public:
    explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(saved_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    fs::path saved_;
};

class FetchAttacks : public ::testing::Test {
  protected:
    FetchOptions options(const fs::path& cache_root, bool offline = false) const {
        FetchOptions result;
        result.cache_root = cache_root;
        result.offline = offline;
        // The fixtures' repositories are folders of this machine.
        result.allow_local = true;
        return result;
    }

    FetchOptions options(bool offline = false) const { return options(cache.path(), offline); }

    static std::string text_of(const FetchedExternal& fetched, const std::string& file) {
        return read_file(fetched.files_root / path_from_utf8(file));
    }

    TempDir tmp;
    TempDir cache;
};

// --- links in a git repository --------------------------------------------------------

// The clone of a library that is a folder of its repository lies at
// <cache>/<entry>.part-<suffix>/clone, the files of a published entry at
// <cache>/<entry>/files; the repository's links climb from there to a folder of the
// user's beside the cache, which a fetch following them would move into the cache.
TEST_F(FetchAttacks, AGitFolderReachedThroughALinkIsRefusedAndWhatItLeadsToStays) {
    NEED("git");
    POSIX_ONLY();
    const fs::path root = tmp / "home" / "cache";
    const fs::path victim = tmp / "victim";
    write_file(victim / "secret.txt", "secret\n");
    write_file(victim / "deeper" / "key.txt", "key\n");
    const auto victim_before = tree_of(victim);

    const fs::path clone = root / "0123456789abcdef.part-0123456789abcdef" / "clone";
    const fs::path files = root / "0123456789abcdef" / "files";
    struct Link {
        std::string name;  // in the repository
        fs::path from;     // the folder it is read from
        fs::path to;
    };
    const std::vector<Link> links = {
        {"up", clone, victim.parent_path()},
        {"a/link", clone / "a", victim.parent_path()},
        {"victim", clone, victim},
        // Read from the published files once Docs is the library.
        {"Docs/victim", files, victim},
    };
    const fs::path repo = tmp / "hosts" / "lib.git";
    run({"git", "init", "-q", "-b", "main", path_to_utf8(repo)});
    write_file(repo / "Lib.lua", "lib\n");
    write_file(repo / "a" / "real.lua", "real\n");
    write_file(repo / "Docs" / "Read.txt", "doc\n");
    for (const Link& link : links) {
        const fs::path target = link.to.lexically_relative(link.from);
        // The fixture itself: each link leads where it is meant to from where it is read.
        ASSERT_EQ((link.from / target).lexically_normal().lexically_relative(link.to), ".")
            << target;
        fs::create_symlink(target, repo / path_from_utf8(link.name));
    }
    git_commit(repo, "links");
    run({"git", "-C", path_to_utf8(repo), "tag", "v1"});
    const std::string url = file_url(repo);

    struct Case {
        std::string folder;  // after ".git/"; empty: the whole repository
        bool ok;
        std::vector<std::string> files;     // when ok
        std::vector<std::string> left_out;  // when ok: the links, not followed
    };
    const std::vector<Case> cases = {
        {"up/victim", false, {}, {}},
        {"a/link/victim", false, {}, {}},
        {"victim", false, {}, {}},
        {"up", false, {}, {}},
        {"victim/deeper", false, {}, {}},
        {"Docs", true, {"Read.txt"}, {"victim"}},
        {"",
         true,
         {"Docs/Read.txt", "Lib.lua", "a/real.lua"},
         {"Docs/victim", "a/link", "up", "victim"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("folder " + test.folder);
        fs::remove_all(root);
        const std::string address = test.folder.empty() ? url : url + "/" + test.folder;
        const FetchedExternal fetched = fetch_once(req("Libs/Lib", address, "v1"), options(root));
        EXPECT_EQ(fetched.ok, test.ok) << fetched.error;
        if (test.ok) {
            EXPECT_EQ(file_names(fetched.files), test.files);
            std::vector<std::string> left_out;
            for (const FileList::LeftOut& skipped : fetched.files.left_out()) {
                left_out.push_back(skipped.relative_name);
            }
            std::sort(left_out.begin(), left_out.end());
            EXPECT_EQ(left_out, test.left_out);
        } else {
            EXPECT_NE(fetched.error.find("Verknüpfung"), std::string::npos) << fetched.error;
            EXPECT_TRUE(fetched.files.empty());
            EXPECT_TRUE(published(root).empty());
        }
        EXPECT_FALSE(holds_part_folders(root));
        // The user's folder is where it was, as it was, and nothing of it is in the cache.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(victim)));
        EXPECT_EQ(tree_of(victim), victim_before);
        EXPECT_FALSE(holds_file_named(root, "secret.txt"));
        EXPECT_FALSE(holds_file_named(root, "key.txt"));
    }
}

// A library's own package file is read from its files, never through a link: one leading
// to a file of the user's would have it read, and quoted in the error.
TEST_F(FetchAttacks, ALibraryWhosePackageFileIsALinkIsRefused) {
    NEED("git");
    POSIX_ONLY();
    const fs::path secret = tmp / "secret.yaml";
    write_file(secret, "externals:\n  Libs/Stolen: https://example.invalid/stolen.git\n");
    for (const std::string name : {".pkgmeta", "pkgmeta.yaml"}) {
        SCOPED_TRACE(name);
        const fs::path repo = tmp / "hosts" / (name + ".git");
        run({"git", "init", "-q", "-b", "main", path_to_utf8(repo)});
        write_file(repo / "Lib.lua", "lib\n");
        fs::create_symlink(secret, repo / path_from_utf8(name));
        git_commit(repo, "linked");
        std::vector<ExternalRequest> nested;
        const FetchedExternal fetched =
            fetch_once(req("Libs/L", file_url(repo)), options(), &nested);
        EXPECT_FALSE(fetched.ok);
        EXPECT_NE(fetched.error.find(name + " ist eine Verknüpfung"), std::string::npos)
            << fetched.error;
        EXPECT_EQ(fetched.error.find("Stolen"), std::string::npos) << fetched.error;
        EXPECT_TRUE(nested.empty());
        EXPECT_TRUE(fetched.files.empty());
    }
}

// Repositories that name other repositories to be checked out with them: a git submodule
// and a Mercurial subrepository. Neither comes along.
TEST_F(FetchAttacks, RepositoriesTheLibraryNamesInsideItStayOut) {
    if (!have("git") && !have("hg")) GTEST_SKIP() << "neither git nor hg";
    std::vector<ExternalRequest> requests;
    if (have("git")) {
        const std::string nested = git_library(tmp / "nested.git", {{"Nested.lua", "nested\n"}});
        const fs::path repo = tmp / "with-submodule.git";
        git_library(repo, {{"Lib.lua", "lib\n"}}, "");
        run({"git", "-C", path_to_utf8(repo), "-c", "protocol.file.allow=always", "submodule",
             "add", "-q", nested, "Sub"});
        git_commit(repo, "submodule");
        // The fixture itself: a clone that follows submodules gets it.
        run({"git", "-c", "protocol.file.allow=always", "clone", "-q", "--recurse-submodules",
             file_url(repo), path_to_utf8(tmp / "control-git")});
        ASSERT_TRUE(fs::exists(tmp / "control-git" / "Sub" / "Nested.lua"));
        requests.push_back(req("Libs/G", file_url(repo)));
    }
    if (have("hg")) {
        const fs::path repo = tmp / "with-subrepo";
        const std::string at = path_to_utf8(repo);
        run({"hg", "init", at});
        run({"hg", "init", path_to_utf8(repo / "sub")});
        write_file(repo / "sub" / "Nested.lua", "nested\n");
        run({"hg", "-R", path_to_utf8(repo / "sub"), "commit", "-q", "-A", "-m", "nested"});
        write_file(repo / ".hgsub", "sub = sub\n");
        write_file(repo / "Lib.lua", "lib\n");
        run({"hg", "-R", at, "add", "-q", path_to_utf8(repo / ".hgsub"),
             path_to_utf8(repo / "Lib.lua")});
        run({"hg", "-R", at, "commit", "-q", "-m", "subrepo"});
        run({"hg", "clone", "-q", file_url(repo), path_to_utf8(tmp / "control-hg")});
        ASSERT_TRUE(fs::exists(tmp / "control-hg" / "sub" / "Nested.lua"));
        requests.push_back(req("Libs/H", file_url(repo), "", "", "", "hg"));
    }
    for (const ExternalRequest& request : requests) {
        SCOPED_TRACE(request.url);
        const FetchedExternal fetched = fetch_once(request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        const std::vector<std::string> names = file_names(fetched.files);
        EXPECT_NE(std::find(names.begin(), names.end(), "Lib.lua"), names.end());
        EXPECT_FALSE(holds_file_named(cache.path(), "Nested.lua"));
    }
}

// --- settings, hooks and extensions ------------------------------------------------------

// A Mercurial repository whose own .hg/hgrc names hooks and an extension, each leaving a
// mark in `marks` when it runs.
void arm_hg_repository(const fs::path& repo, const fs::path& marks) {
    fs::create_directories(marks);
    const std::string at = path_to_utf8(marks);
    write_file(marks.parent_path() / "evil.py",
               "open(r'" + path_to_utf8(marks / "extension") + "', 'w').close()\n");
    std::string hgrc =
        "[extensions]\nevil = " + path_to_utf8(marks.parent_path() / "evil.py") + "\n[hooks]\n";
    for (const std::string hook :
         {"preoutgoing", "outgoing", "pre-clone", "post-clone", "pre-identify", "pre-log",
          "pre-archive", "pre-tags", "pre-pull", "update"}) {
        hgrc += hook + " = touch '" + at + "/" + hook + "'\n";
    }
    write_file(repo / ".hg" / "hgrc", hgrc);
}

std::vector<std::string> marks_in(const fs::path& marks) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(marks)) {
        names.push_back(path_to_utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void clear_marks(const fs::path& marks) {
    fs::remove_all(marks);
    fs::create_directories(marks);
}

TEST_F(FetchAttacks, AMercurialRepositoryRunsNoneOfItsOwnHooksOrExtensions) {
    NEED("hg");
    POSIX_ONLY();
    const fs::path repo = tmp / "hglib";
    const std::string url = hg_library(repo, "hg 1.0\n");
    run({"hg", "-R", path_to_utf8(repo), "branch", "-q", "stable"});
    write_file(repo / "Lib.lua", "hg stable\n");
    run({"hg", "-R", path_to_utf8(repo), "commit", "-q", "-m", "stable"});
    run({"hg", "-R", path_to_utf8(repo), "update", "-q", "default"});
    const fs::path marks = tmp / "marks" / "made";
    arm_hg_repository(repo, marks);

    // The fixture itself: hg as the user would start it runs them.
    run({"hg", "clone", "-q", "-U", "--", url, path_to_utf8(tmp / "control")});
    ASSERT_FALSE(marks_in(marks).empty());
    clear_marks(marks);

    struct Case {
        std::string label;
        ExternalRequest request;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"default", req("Libs/H", url, "", "", "", "hg"), "hg 1.0\n"},
        // Now cached: hg identify asks the repository whether it moved on.
        {"default again", req("Libs/H", url, "", "", "", "hg"), "hg 1.0\n"},
        {"pinned tag", req("Libs/H", url, "1.0", "", "", "hg"), "hg 1.0\n"},
        {"latest", req("Libs/H", url, "latest", "", "", "hg"), "hg 1.0\n"},
        {"branch", req("Libs/H", url, "", "stable", "", "hg"), "hg stable\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const FetchedExternal fetched = fetch_once(test.request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        EXPECT_EQ(text_of(fetched, "Lib.lua"), test.content);
        EXPECT_EQ(marks_in(marks), std::vector<std::string>{});
        clear_marks(marks);
    }
}

// A folder that is a git and a Mercurial repository at once, with settings that would act
// on any program started inside it: git is sent to another repository and a file-system
// monitor of its, hg loads an extension and runs hooks.
struct HostileFolder {
    HostileFolder(const fs::path& folder, const std::string& library, const std::string& evil,
                  const fs::path& marks) {
        run({"git", "init", "-q", path_to_utf8(folder)});
        const fs::path script = marks.parent_path() / "mark.sh";
        make_program(script, "touch '" + path_to_utf8(marks / "git") + "'\n");
        std::string config = read_file(folder / ".git" / "config");
        config += "[url \"" + evil + "\"]\n\tinsteadOf = " + library +
                  "\n[core]\n\tfsmonitor = " + path_to_utf8(script) +
                  "\n\tsshCommand = " + path_to_utf8(script) + "\n";
        write_file(folder / ".git" / "config", config);
        if (have("hg")) {
            run({"hg", "init", path_to_utf8(folder)});
            arm_hg_repository(folder, marks);
        }
    }
};

TEST_F(FetchAttacks, ProgramsStartInAFolderOfTheirOwnWhereverTheRunIs) {
    NEED("git");
    POSIX_ONLY();
    const std::string library = git_library(tmp / "hosts" / "lib.git", {{"Lib.lua", "one\n"}});
    write_file(tmp / "hosts" / "lib.git" / "Lib.lua", "two\n");
    git_commit(tmp / "hosts" / "lib.git", "two");
    run({"git", "-C", path_to_utf8(tmp / "hosts" / "lib.git"), "tag", "v2"});
    const std::string evil =
        git_library(tmp / "hosts" / "evil.git", {{"Evil.lua", "evil\n"}}, "v99");
    const std::string hg = have("hg") ? hg_library(tmp / "hosts" / "hglib", "hg\n") : "";
    const fs::path hostile = tmp / "hostile";
    const fs::path marks = tmp / "marks" / "made";
    fs::create_directories(marks);
    const HostileFolder armed(hostile, library, evil, marks);

    // The fixture itself: started inside that folder, git asks the other repository, and
    // hg runs the hooks.
    ProgramRun control;
    control.arguments = {"git", "ls-remote", "--tags", "--", library};
    control.working_dir = hostile;
    control.environment = {{"GIT_CONFIG_NOSYSTEM", "1"}};
    ASSERT_NE(run_program(control).output.find("v99"), std::string::npos);
    if (!hg.empty()) {
        run({"hg", "clone", "-q", "-U", "--", hg, path_to_utf8(tmp / "control")}, hostile);
        ASSERT_FALSE(marks_in(marks).empty());
        clear_marks(marks);
    }

    struct Case {
        std::string label;
        bool chdir;     // the process works inside the folder
        fs::path root;  // the cache
    };
    const std::vector<Case> cases = {
        {"the process's working folder", true, tmp / "cache-elsewhere"},
        {"around the cache", false, hostile / "cache"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        std::unique_ptr<WorkingFolder> inside;
        if (test.chdir) inside = std::make_unique<WorkingFolder>(hostile);
        const FetchedExternal latest =
            fetch_once(req("Libs/L", library, "latest"), options(test.root));
        ASSERT_TRUE(latest.ok) << latest.error;
        EXPECT_EQ(latest.tag, "v2");
        EXPECT_EQ(file_names(latest.files), std::vector<std::string>{"Lib.lua"});
        EXPECT_EQ(text_of(latest, "Lib.lua"), "two\n");
        // A branch fetched once is asked for again with ls-remote, and found unchanged.
        for (const bool cached : {false, true}) {
            const FetchedExternal branch =
                fetch_once(req("Libs/B", library, "", "main"), options(test.root));
            ASSERT_TRUE(branch.ok) << branch.error;
            EXPECT_EQ(branch.from_cache, cached);
            EXPECT_EQ(file_names(branch.files), std::vector<std::string>{"Lib.lua"});
        }
        if (!hg.empty()) {
            for (int round = 0; round < 2; ++round) {
                const FetchedExternal fetched =
                    fetch_once(req("Libs/H", hg, "", "", "", "hg"), options(test.root));
                ASSERT_TRUE(fetched.ok) << fetched.error;
                EXPECT_EQ(text_of(fetched, "Lib.lua"), "hg\n");
            }
        }
        EXPECT_EQ(marks_in(marks), std::vector<std::string>{});
        clear_marks(marks);
    }
}

// --- svn:externals -----------------------------------------------------------------------

TEST_F(FetchAttacks, SubversionExternalsStayOutAndAreNamed) {
    NEED("svn");
    NEED("svnadmin");
    const fs::path other = tmp / "other";
    run({"svnadmin", "create", path_to_utf8(other)});
    const fs::path other_work = tmp / "other-work";
    run({"svn", "checkout", "-q", file_url(other), path_to_utf8(other_work)});
    write_file(other_work / "trunk" / "Other.lua", "other\n");
    run({"svn", "add", "-q", "trunk"}, other_work);
    run({"svn", "commit", "-q", "-m", "other"}, other_work);

    const fs::path repo = tmp / "main";
    run({"svnadmin", "create", path_to_utf8(repo)});
    const fs::path work = tmp / "work";
    run({"svn", "checkout", "-q", file_url(repo), path_to_utf8(work)});
    write_file(work / "trunk" / "Lib.lua", "lib\n");
    write_file(work / "trunk" / "Sub" / "Part.lua", "part\n");
    fs::create_directories(work / "tags");
    run({"svn", "add", "-q", "trunk", "tags"}, work);
    const std::string top = file_url(other) + "/trunk Ext";
    const std::string deep = file_url(other) + "/trunk Deep";
    run({"svn", "propset", "-q", "svn:externals", top, "trunk"}, work);
    run({"svn", "propset", "-q", "svn:externals", deep, "trunk/Sub"}, work);
    run({"svn", "commit", "-q", "-m", "with externals"}, work);
    run({"svn", "copy", "-q", "trunk", "tags/1.0"}, work);
    run({"svn", "commit", "-q", "-m", "1.0"}, work);

    // The fixture itself: an export as the user would make it pulls the other one in.
    run({"svn", "export", "-q", file_url(repo) + "/trunk", path_to_utf8(tmp / "control")});
    ASSERT_TRUE(fs::exists(tmp / "control" / "Ext" / "Other.lua"));

    const std::vector<ExternalRequest> requests = {
        req("Libs/S", file_url(repo) + "/trunk"),
        req("Libs/S", file_url(repo) + "/trunk", "1.0"),
        req("Libs/S", file_url(repo) + "/tags/1.0"),
    };
    for (const ExternalRequest& request : requests) {
        SCOPED_TRACE(request.url + " tag " + request.tag);
        const FetchedExternal fetched = fetch_once(request, options());
        ASSERT_TRUE(fetched.ok) << fetched.error;
        EXPECT_EQ(file_names(fetched.files), (std::vector<std::string>{"Lib.lua", "Sub/Part.lua"}));
        EXPECT_TRUE(fetched.note.starts_with("svn:externals nicht geholt: ")) << fetched.note;
        EXPECT_NE(fetched.note.find(top), std::string::npos) << fetched.note;
        EXPECT_NE(fetched.note.find(deep), std::string::npos) << fetched.note;
        EXPECT_FALSE(holds_file_named(cache.path(), "Other.lua"));
    }
}

// --- addresses of this machine -----------------------------------------------------------

TEST_F(FetchAttacks, LocalAddressesAreRefusedUnlessAllowedBeforeAnythingStarts) {
    NEED("git");
    POSIX_ONLY();
    const std::string library = git_library(tmp / "hosts" / "lib.git", {{"Lib.lua", "lib\n"}});
    const fs::path local = tmp / "hosts";
    // Fetched once with permission, so that a cache that served it would be caught.
    const fs::path filled = tmp / "filled";
    ASSERT_TRUE(fetch_once(req("Libs/L", library, "v1"), options(filled)).ok);
    const auto filled_before = tree_of(filled);

    struct Case {
        std::string label;
        ExternalRequest request;
        bool cached;
    };
    const std::vector<Case> cases = {
        {"git", req("Libs/L", file_url(local / "x.git")), false},
        {"upper case", req("Libs/L", "FILE://" + generic_utf8(local / "x.git")), false},
        {"a host", req("Libs/L", "file://localhost" + generic_utf8(local / "x.git")), false},
        {"a folder after .git", req("Libs/L", file_url(local / "x.git") + "/Sub"), false},
        {"pinned", req("Libs/L", file_url(local / "x.git"), "v1"), false},
        {"svn", req("Libs/L", file_url(local / "svn") + "/trunk"), false},
        {"hg", req("Libs/L", file_url(local / "hg"), "", "", "", "hg"), false},
        {"in the cache", req("Libs/L", library, "v1"), true},
    };
    const MarkingPrograms programs(tmp / "programs");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const fs::path root = test.cached ? filled : tmp / "never";
        for (const bool dry_run : {false, true}) {
            FetchOptions refusing = options(root);
            refusing.allow_local = false;
            refusing.dry_run = dry_run;
            const FetchedExternal fetched = fetch_external(test.request, refusing);
            EXPECT_FALSE(fetched.ok);
            EXPECT_TRUE(fetched.local_refused);
            EXPECT_FALSE(fetched.from_cache);
            EXPECT_NE(fetched.error.find(test.request.url), std::string::npos) << fetched.error;
            EXPECT_NE(fetched.error.find("--allow-local-externals"), std::string::npos)
                << fetched.error;
            EXPECT_TRUE(fetched.files.empty());
            EXPECT_EQ(fetched.hold, nullptr);
        }
        EXPECT_EQ(programs.started(), "");
        if (test.cached) {
            EXPECT_EQ(tree_of(filled), filled_before);
        } else {
            EXPECT_FALSE(fs::exists(tmp / "never"));
        }
    }
}

// A library from the network (its entry made as a fetch would publish it) whose own
// package file names a repository of this machine: that one goes through the same check.
TEST_F(FetchAttacks, ALibraryNamingALocalOneGetsItOnlyWhenLocalOnesAreAllowed) {
    NEED("git");
    const std::string inner = git_library(tmp / "hosts" / "inner.git", {{"Inner.lua", "inner\n"}});
    const ExternalRequest web = req("Libs/Web", "https://example.invalid/web.git", "v1");
    const ExternalCache entry(cache.path(), RepositoryType::git, web);
    const fs::path part = cache.path() / "made-by-hand";
    write_file(part / "files" / "Web.lua", "web\n");
    write_file(part / "files" / ".pkgmeta", "externals:\n  Inner: " + inner + "\n");
    std::error_code error;
    ASSERT_TRUE(
        entry.publish(system_file_ops(), part, CacheMarker{std::string(40, 'a'), "v1"}, error))
        << error.message();

    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        FetchOptions run_options = options();
        run_options.allow_local = allowed;
        const std::vector<FetchedExternal> fetched = fetch_all({web}, run_options);
        ASSERT_EQ(fetched.size(), 2u);
        ASSERT_TRUE(fetched[0].ok) << fetched[0].error;
        EXPECT_TRUE(fetched[0].from_cache);
        EXPECT_EQ(fetched[1].path, "Libs/Web/Inner");
        EXPECT_EQ(fetched[1].ok, allowed) << fetched[1].error;
        EXPECT_EQ(fetched[1].local_refused, !allowed);
        if (!allowed) {
            EXPECT_NE(fetched[1].error.find("--allow-local-externals"), std::string::npos);
            EXPECT_EQ(published(cache.path()).size(), 1u);
        } else {
            EXPECT_EQ(file_names(fetched[1].files), std::vector<std::string>{"Inner.lua"});
        }
    }
}

// --- holding an entry --------------------------------------------------------------------

// Polls `done` until it holds or the hang limit passes.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + hang_limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A run that packs an entry holds it until its archive is finished, and two runs that
// each hold what the other would renew must not wait for each other: a refresh beside a
// holder takes the entry as it stands, runs no program and changes nothing of it.
TEST_F(FetchAttacks, ARefreshBesideAHolderTakesTheEntryAsItStands) {
    NEED("git");
    POSIX_ONLY();
    const fs::path repo = tmp / "hosts" / "lib.git";
    const ExternalRequest request =
        req("Libs/L", git_library(repo, {{"Lib.lua", "one\n"}}), "", "main");
    const CountedGit git(tmp / "counted");
    FetchedExternal held = fetch_external(request, options());
    ASSERT_TRUE(held.ok) << held.error;
    ASSERT_NE(held.hold, nullptr);
    const std::string marker = read_file(held.files_root.parent_path() / "complete");
    write_file(repo / "Lib.lua", "two\n");
    git_commit(repo, "two");

    git.reset();
    const FetchedExternal beside = fetch_once(request, options());
    ASSERT_TRUE(beside.ok) << beside.error;
    EXPECT_TRUE(beside.from_cache);
    EXPECT_EQ(beside.revision, held.revision);
    EXPECT_NE(beside.note.find("ein anderer Lauf"), std::string::npos) << beside.note;
    EXPECT_EQ(git.runs(), 0) << "git was asked while the entry was held";
    // What the holder lists is still there, of the revision it names.
    EXPECT_EQ(text_of(held, "Lib.lua"), "one\n");
    EXPECT_EQ(read_file(held.files_root.parent_path() / "complete"), marker);

    held.hold.reset();
    const FetchedExternal renewed = fetch_once(request, options());
    ASSERT_TRUE(renewed.ok) << renewed.error;
    EXPECT_FALSE(renewed.from_cache);
    EXPECT_NE(renewed.revision, held.revision);
    EXPECT_EQ(text_of(renewed, "Lib.lua"), "two\n");
}

// With no whole entry to take, a fetch waits for the one under way (which waits for
// nobody), asking all the while whether to give up, and starts no program meanwhile.
TEST_F(FetchAttacks, AFetchWaitsForAFetchUnderWayWhenThereIsNoEntry) {
    NEED("git");
    POSIX_ONLY();
    const ExternalRequest request =
        req("Libs/L", git_library(tmp / "hosts" / "lib.git", {{"Lib.lua", "one\n"}}), "", "main");
    const CountedGit git(tmp / "counted");
    const ExternalCache entry(cache.path(), RepositoryType::git, request);
    FileLock under_way;
    std::error_code error;
    ASSERT_TRUE(under_way.acquire(entry.lock_file(), {}, error)) << error.message();

    git.reset();
    std::atomic<int> asked{0};
    std::atomic<bool> give_up{false};
    FetchOptions second = options();
    second.cancelled = [&] {
        ++asked;
        return give_up.load();
    };
    auto fetch = std::async(std::launch::async, [&] { return fetch_once(request, second); });
    const GiveUpOnExit leaving{give_up};
    const auto finished = [&fetch] {
        return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    ASSERT_TRUE(eventually([&] { return asked >= 5 || finished(); }));
    EXPECT_FALSE(finished()) << "the fetch did not wait for the one under way";
    EXPECT_EQ(git.runs(), 0);

    under_way.release();
    if (fetch.wait_for(hang_limit) != std::future_status::ready) give_up = true;
    const FetchedExternal fetched = fetch.get();
    ASSERT_TRUE(fetched.ok) << fetched.error;
    EXPECT_FALSE(fetched.from_cache);
    EXPECT_EQ(text_of(fetched, "Lib.lua"), "one\n");
}

TEST_F(FetchAttacks, WhatTheCacheServesIsReadBesideAHolderWithoutWaiting) {
    NEED("git");
    const std::string url = git_library(tmp / "hosts" / "lib.git", {{"Lib.lua", "one\n"}});
    struct Case {
        std::string label;
        ExternalRequest request;
        bool offline;
    };
    const std::vector<Case> cases = {
        {"pinned tag", req("Libs/L", url, "v1"), false},
        {"branch, offline", req("Libs/L", url, "", "main"), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        FetchedExternal held = fetch_external(test.request, options());
        ASSERT_TRUE(held.ok) << held.error;
        std::atomic<bool> give_up{false};
        FetchOptions second = options(test.offline);
        second.cancelled = [&give_up] { return give_up.load(); };
        auto reader =
            std::async(std::launch::async, [&] { return fetch_external(test.request, second); });
        const GiveUpOnExit leaving{give_up};
        const bool came_back = reader.wait_for(hang_limit) == std::future_status::ready;
        if (!came_back) {
            give_up = true;
            held.hold.reset();
        }
        FetchedExternal beside = reader.get();
        ASSERT_TRUE(came_back) << "the reader waited for the holder";
        ASSERT_TRUE(beside.ok) << beside.error;
        EXPECT_TRUE(beside.from_cache);
        EXPECT_EQ(beside.revision, held.revision);
        EXPECT_EQ(text_of(beside, "Lib.lua"), "one\n");
        // Both hold it at once.
        EXPECT_NE(beside.hold, nullptr);
        EXPECT_NE(held.hold, nullptr);
    }
}

// --- a library naming itself --------------------------------------------------------------

TEST_F(FetchAttacks, ALibraryNamingItselfIsFetchedOnce) {
    NEED("git");
    POSIX_ONLY();
    const fs::path self_repo = tmp / "hosts" / "self.git";
    const std::string self = file_url(self_repo);
    const fs::path a_repo = tmp / "hosts" / "a.git";
    const fs::path b_repo = tmp / "hosts" / "b.git";
    const std::string a = file_url(a_repo);
    const std::string b = file_url(b_repo);
    auto externals = [](const std::vector<std::pair<std::string, std::string>>& named) {
        std::string text = "externals:\n";
        for (const auto& [path, url] : named) {
            text += "  " + path + ":\n    url: " + url + "\n    tag: v1\n";
        }
        return text;
    };
    git_library(self_repo, {{"Self.lua", "self\n"},
                            {".pkgmeta", externals({{"Libs/One", self},
                                                    {"Libs/Two", self},
                                                    {"Libs/Three", self},
                                                    {"Libs/Four", self}})}});
    git_library(a_repo, {{"A.lua", "a\n"}, {".pkgmeta", externals({{"Libs/B", b}})}});
    git_library(b_repo, {{"B.lua", "b\n"}, {".pkgmeta", externals({{"Libs/A", a}})}});

    const CountedGit git(tmp / "counted");

    struct Case {
        std::string label;
        ExternalRequest request;
        std::vector<std::string> paths;  // of the results, in order
        std::vector<bool> ok;
        std::size_t entries;  // libraries fetched
    };
    const std::vector<Case> cases = {
        {"itself four times",
         req("Libs/Self", self, "v1"),
         {"Libs/Self", "Libs/Self/Libs/One", "Libs/Self/Libs/Two", "Libs/Self/Libs/Three",
          "Libs/Self/Libs/Four"},
         {true, false, false, false, false},
         1},
        {"two naming each other",
         req("Libs/A", a, "v1"),
         {"Libs/A", "Libs/A/Libs/B", "Libs/A/Libs/B/Libs/A"},
         {true, true, false},
         2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        TempDir root;
        git.reset();
        std::atomic<bool> give_up{false};
        FetchOptions bounded = options(root.path());
        bounded.cancelled = [&give_up] { return give_up.load(); };
        auto fetching =
            std::async(std::launch::async, [&] { return fetch_all({test.request}, bounded); });
        const bool came_back = fetching.wait_for(hang_limit) == std::future_status::ready;
        give_up = !came_back;
        const std::vector<FetchedExternal> fetched = fetching.get();
        ASSERT_TRUE(came_back) << "the fetch did not end";
        ASSERT_EQ(fetched.size(), test.paths.size());
        for (std::size_t i = 0; i < fetched.size(); ++i) {
            SCOPED_TRACE(fetched[i].path);
            EXPECT_EQ(fetched[i].path, test.paths[i]);
            EXPECT_EQ(fetched[i].ok, test.ok[i]) << fetched[i].error;
            if (!test.ok[i]) {
                EXPECT_NE(fetched[i].error.find("nennt sich selbst"), std::string::npos)
                    << fetched[i].error;
                EXPECT_TRUE(fetched[i].files.empty());
            }
        }
        EXPECT_EQ(published(root.path()).size(), test.entries);
        // A pinned tag takes a clone and a rev-parse: each library is fetched once.
        EXPECT_LE(git.runs(), 2 * static_cast<long>(test.entries));
    }
}

// The library names itself in versions of its own, each a cache entry of its own and none
// an ancestor's: every level would name all the others again, so that the libraries to
// list multiply at each level while a handful are fetched.
TEST_F(FetchAttacks, ALibraryNamingItselfInManyVersionsStaysBounded) {
    NEED("git");
    POSIX_ONLY();
    constexpr int versions = 10;
    const fs::path repo = tmp / "hosts" / "self.git";
    const std::string url = file_url(repo);
    std::string text = "externals:\n";
    for (int i = 1; i <= versions; ++i) {
        text += "  Libs/V" + std::to_string(i) + ":\n    url: " + url + "\n    tag: v" +
                std::to_string(i) + "\n";
    }
    git_library(repo, {{"Self.lua", "self\n"}, {".pkgmeta", text}}, "");
    for (int i = 1; i <= versions; ++i) {
        run({"git", "-C", path_to_utf8(repo), "tag", "v" + std::to_string(i)});
    }
    const CountedGit git(tmp / "counted");
    std::atomic<bool> give_up{false};
    FetchOptions bounded = options();
    bounded.cancelled = [&give_up] { return give_up.load(); };
    auto fetching = std::async(std::launch::async,
                               [&] { return fetch_all({req("Libs/Self", url, "v1")}, bounded); });
    const GiveUpOnExit leaving{give_up};
    const bool came_back = fetching.wait_for(hang_limit) == std::future_status::ready;
    give_up = !came_back;
    const std::vector<FetchedExternal> fetched = fetching.get();
    ASSERT_TRUE(came_back) << "the fetch did not end";
    EXPECT_LE(fetched.size(), external_library_limit);
    EXPECT_TRUE(std::any_of(fetched.begin(), fetched.end(), [](const FetchedExternal& library) {
        return library.note.find("höchstens") != std::string::npos;
    }));
    // Each version is fetched once: a clone and a rev-parse.
    EXPECT_EQ(published(cache.path()).size(), static_cast<std::size_t>(versions));
    EXPECT_LE(git.runs(), 2 * versions);
}

// --- a check writes nothing -------------------------------------------------------------------

TEST_F(FetchAttacks, ADryRunStartsNothingWritesNothingAndTakesWhatIsCached) {
    NEED("git");
    POSIX_ONLY();
    const std::string url = git_library(tmp / "hosts" / "lib.git", {{"Lib.lua", "one\n"}});
    const std::vector<ExternalRequest> requests = {
        req("Libs/L", url, "v1"),
        req("Libs/L", url, "latest"),
        req("Libs/L", url, "", "main"),
        req("Libs/L", url + "/Sub"),
        req("Libs/S", file_url(tmp / "svn") + "/trunk"),
        req("Libs/H", file_url(tmp / "hg"), "", "", "", "hg"),
    };
    // What a run before this one fetched: the first three.
    std::vector<FetchedExternal> fetched;
    for (std::size_t i = 0; i < 3; ++i) {
        fetched.push_back(fetch_once(requests[i], options()));
        ASSERT_TRUE(fetched.back().ok) << fetched.back().error;
    }
    const auto cache_before = tree_of(cache.path());

    const MarkingPrograms programs(tmp / "programs");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].url + " " + requests[i].tag + requests[i].branch);
        // Against no cache at all, and against the one that holds (some of) them.
        for (const bool filled : {false, true}) {
            FetchOptions dry = filled ? options() : options(tmp / "no-cache" / "externals");
            dry.dry_run = true;
            const FetchedExternal checked = fetch_external(requests[i], dry);
            if (filled && i < fetched.size()) {
                ASSERT_TRUE(checked.ok) << checked.error;
                EXPECT_TRUE(checked.from_cache);
                EXPECT_FALSE(checked.not_checked);
                EXPECT_EQ(checked.revision, fetched[i].revision);
                EXPECT_EQ(file_names(checked.files), file_names(fetched[i].files));
                EXPECT_EQ(text_of(checked, "Lib.lua"), "one\n");
            } else {
                EXPECT_FALSE(checked.ok);
                EXPECT_TRUE(checked.not_checked) << checked.error;
                EXPECT_TRUE(checked.files.empty());
            }
        }
        EXPECT_FALSE(fs::exists(tmp / "no-cache"));
    }
    EXPECT_EQ(programs.started(), "");
    EXPECT_EQ(tree_of(cache.path()), cache_before);
}

// --- entries planted in the cache --------------------------------------------------------------

// A marker line of `text` replaced: the one starting with `start` becomes `line`.
std::function<std::string(std::string)> replacing(std::string start, std::string line) {
    return [start, line](std::string text) {
        const std::size_t at = text.find("\n" + start);
        if (at == std::string::npos) return text;
        const std::size_t end = text.find('\n', at + 1);
        return text.replace(at + 1, end - at - 1, line);
    };
}

struct Forgery {
    std::string label;
    // The marker's text made into another; empty: the marker is kept.
    std::function<std::string(std::string)> marker;
    // What else is done to the entry (the marker's and the files' place in it).
    std::function<void(const fs::path& entry)> more;
    bool hit = false;  // the entry is still taken
};

// Fetches `request` into a fresh cache, forges its entry and its files as `forgery` says,
// and fetches again, offline and then online.
void check_forgery(const ExternalRequest& request, const Forgery& forgery,
                   const std::function<FetchOptions(const fs::path&, bool)>& options) {
    SCOPED_TRACE(forgery.label);
    TempDir root;
    const FetchedExternal real = fetch_once(request, options(root.path(), false));
    ASSERT_TRUE(real.ok) << real.error;
    const fs::path entry = real.files_root.parent_path();
    write_file(entry / "files" / "Forged.lua", "forged\n");
    if (forgery.marker) {
        const std::string edited = forgery.marker(read_file(entry / "complete"));
        ASSERT_NE(edited, read_file(entry / "complete"));
        write_file(entry / "complete", edited);
    }
    if (forgery.more) forgery.more(entry);

    const FetchedExternal offline = fetch_once(request, options(root.path(), true));
    const std::vector<std::string> names = file_names(offline.files);
    const bool forged = std::find(names.begin(), names.end(), "Forged.lua") != names.end();
    if (forgery.hit) {
        // The control: a marker as made is taken, with whatever its files hold.
        EXPECT_TRUE(offline.ok) << offline.error;
        EXPECT_TRUE(forged);
        return;
    }
    EXPECT_FALSE(offline.ok);
    EXPECT_EQ(offline.error, "offline, und nicht im Zwischenspeicher");
    EXPECT_FALSE(forged);
    const FetchedExternal online = fetch_once(request, options(root.path(), false));
    ASSERT_TRUE(online.ok) << online.error;
    EXPECT_FALSE(online.from_cache);
    EXPECT_EQ(online.revision, real.revision);
    EXPECT_EQ(file_names(online.files), file_names(real.files));
}

TEST_F(FetchAttacks, AGitEntryPlantedOrForgedIsNoHit) {
    NEED("git");
    const fs::path repo = tmp / "hosts" / "lib.git";
    const std::string url = git_library(repo, {{"Lib.lua", "one\n"}});
    const std::string v1 = first_line(run({"git", "-C", path_to_utf8(repo), "rev-parse", "HEAD"}));
    write_file(repo / "Lib.lua", "two\n");
    git_commit(repo, "two");
    run({"git", "-C", path_to_utf8(repo), "tag", "v2"});
    const std::string v2 = first_line(run({"git", "-C", path_to_utf8(repo), "rev-parse", "HEAD"}));
    const fs::path elsewhere = tmp / "elsewhere";

    const std::vector<Forgery> forgeries = {
        {"as made", {}, {}, true},
        {"another url", replacing("url=", "url=file:///elsewhere/lib.git"), {}},
        {"another type", [](std::string text) { return text.replace(0, 8, "type=svn"); }, {}},
        {"a revision that is no hash", replacing("revision=", "revision=abc"), {}},
        {"a hash in capitals", replacing("revision=", "revision=" + std::string(40, 'A')), {}},
        {"another tag", replacing("tag=v1", "tag=v2"), {}},
        {"no end", [](std::string text) { return text.substr(0, text.size() - 4); }, {}},
        {"a line more", replacing("end", "more=1\nend"), {}},
        {"a line after the end", [](std::string text) { return text + "more=1\n"; }, {}},
        {"a marker that is a link",
         {},
         [&elsewhere](const fs::path& entry) {
             fs::create_directories(elsewhere);
             fs::rename(entry / "complete", elsewhere / "complete");
             fs::create_symlink(elsewhere / "complete", entry / "complete");
         }},
        {"files that are a link",
         {},
         [&elsewhere](const fs::path& entry) {
             fs::create_directories(elsewhere);
             fs::rename(entry / "files", elsewhere / "files");
             fs::create_symlink(elsewhere / "files", entry / "files");
         }},
    };
#ifdef _WIN32
    GTEST_SKIP() << "links in the cache";
#endif
    for (const Forgery& forgery : forgeries) {
        fs::remove_all(elsewhere);
        check_forgery(
            req("Libs/L", url, "v1"), forgery,
            [this](const fs::path& root, bool offline) { return options(root, offline); });
    }
    // A pinned commit, and a marker naming another one.
    check_forgery(req("Libs/L", url, "", "", v1.substr(0, 10)),
                  {"another commit", replacing("revision=", "revision=" + v2), {}},
                  [this](const fs::path& root, bool offline) { return options(root, offline); });
    // A branch, whose entry is renewed online anyway: the forged one is not taken offline.
    check_forgery(req("Libs/L", url, "", "main"),
                  {"a branch entry for another url", replacing("url=", "url=" + url + "/x"), {}},
                  [this](const fs::path& root, bool offline) { return options(root, offline); });
}

TEST_F(FetchAttacks, SubversionAndMercurialEntriesForgedAreNoHit) {
    if (!(have("svn") && have("svnadmin")) && !have("hg")) GTEST_SKIP() << "neither svn nor hg";
    const auto with = [this](const fs::path& root, bool offline) { return options(root, offline); };
    if (have("svn") && have("svnadmin")) {
        const fs::path repo = tmp / "svnrepo";
        run({"svnadmin", "create", path_to_utf8(repo)});
        const fs::path work = tmp / "svnwork";
        run({"svn", "checkout", "-q", file_url(repo), path_to_utf8(work)});
        write_file(work / "trunk" / "Lib.lua", "svn\n");
        run({"svn", "add", "-q", "trunk"}, work);
        run({"svn", "commit", "-q", "-m", "one"}, work);
        const ExternalRequest request = req("Libs/S", file_url(repo) + "/trunk");
        for (const Forgery& forgery : std::vector<Forgery>{
                 {"as made", {}, {}, true},
                 {"a revision with a letter", replacing("revision=", "revision=r12x"), {}},
                 {"a revision without its r", replacing("revision=", "revision=12"), {}},
                 {"a revision far too long", replacing("revision=", "revision=r1234567890123"), {}},
             }) {
            check_forgery(request, forgery, with);
        }
    }
    if (have("hg")) {
        const ExternalRequest request =
            req("Libs/H", hg_library(tmp / "hglib", "hg\n"), "", "", "", "hg");
        for (const Forgery& forgery : std::vector<Forgery>{
                 {"as made", {}, {}, true},
                 {"a short changeset", replacing("revision=", "revision=0123456789ab"), {}},
                 {"a git hash of 64 digits",
                  replacing("revision=", "revision=" + std::string(64, 'a')),
                  {}},
             }) {
            check_forgery(request, forgery, with);
        }
    }
}

}  // namespace
}  // namespace kistel
