// Libraries that are folders of one repository at one version share one cache entry, the
// repository's checkout: fetched once and checked once, the entries of a call side by side.
// Also what a stranger's repository and other runs try against that sharing: a folder that
// is a link in the checkout, an entry another run holds or renews at the same time, a
// marker torn or made for another address, and a host that does not answer at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "externals/external_cache.h"
#include "externals/fetch_externals.h"
#include "externals/programs.h"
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
using test::make_program;
using test::published;
using test::read_file;
using test::req;
using test::run;
using test::TempDir;
using test::tree_of;
using test::write_file;

// git through a script that notes each run's first arguments after the settings; while
// the object lives, PATH finds that script first.
class NotedGit {
  public:
    explicit NotedGit(const fs::path& folder) : log_(folder / "runs"), path_("PATH") {
        const std::string real = path_to_utf8(find_program("git"));
        // The settings come as "-c name=value" pairs; the command is the first other word.
        make_program(folder / "bin" / "git",
                     "for a; do case \"$prev\" in -c) prev=; continue;; esac\n"
                     "  case \"$a\" in -c) prev=-c; continue;; esac\n"
                     "  echo \"$a\" >> '" +
                         path_to_utf8(log_) + "'; break; done\nexec '" + real + "' \"$@\"\n");
        test::set_environment("PATH", path_to_utf8(folder / "bin") + ":" +
                                          test::get_environment("PATH").value_or(""));
    }

    // The commands git was started for, in order ("clone", "ls-remote", "-C" …).
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        std::string text = read_file(log_);
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
             from = end + 1) {
            lines.push_back(text.substr(from, end - from));
        }
        return lines;
    }
    long count(const std::string& command) const {
        const std::vector<std::string> all = commands();
        return std::count(all.begin(), all.end(), command);
    }
    void reset() const {
        std::error_code ignored;
        fs::remove(log_, ignored);
    }

  private:
    fs::path log_;
    test::SavedEnvironment path_;
};

bool holds_leftovers(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name.find(".part-") != std::string::npos || name.find(".old-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class RepositoryEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have("git")) GTEST_SKIP() << "git is not installed";
    }

    FetchOptions options(bool offline = false) const {
        FetchOptions result;
        result.cache_root = cache.path();
        result.offline = offline;
        result.allow_local = true;  // the fixtures' repositories are folders of this machine
        return result;
    }

    // A library collection: folders A, B and C, each with its file, tagged v1 on "main".
    std::string collection(const std::string& name) {
        const fs::path repo = tmp / "hosts" / (name + ".git");
        run({"git", "init", "-q", "-b", "main", path_to_utf8(repo)});
        for (const std::string folder : {"A", "B", "C"}) {
            write_file(repo / folder / (folder + ".lua"), name + " " + folder + " one\n");
        }
        git_commit(repo, "one");
        run({"git", "-C", path_to_utf8(repo), "tag", "v1"});
        return file_url(repo);
    }

    static std::string text_of(const FetchedExternal& fetched, const std::string& file) {
        return read_file(fetched.files_root / path_from_utf8(file));
    }

    TempDir tmp;
    TempDir cache;
};

// Five libraries from two repositories: each repository cloned once, its folders taken
// from that one checkout, and the results in the order asked for; a second run of
// branches asks each repository once, with nothing fetched again.
TEST_F(RepositoryEntry, FoldersOfOneRepositoryComeFromOneCheckoutAskedOnce) {
    POSIX_ONLY();
    const std::string ace = collection("ace");
    const std::string other = collection("other");
    const NotedGit git(tmp / "noted");
    struct Round {
        std::string label;
        std::string tag, branch;
        long clones, checks;  // git runs: clone; ls-remote
    };
    const std::vector<Round> rounds = {
        {"cold, branch", "", "main", 2, 0},
        {"warm, branch", "", "main", 0, 2},
        {"cold, tag", "v1", "", 2, 0},
        {"warm, tag", "v1", "", 0, 0},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.label);
        git.reset();
        const std::vector<ExternalRequest> requests = {
            req("Libs/AceA", ace + "/A", round.tag, round.branch),
            req("Libs/OtherB", other + "/B", round.tag, round.branch),
            req("Libs/AceB", ace + "/B", round.tag, round.branch),
            req("Libs/AceC", ace + "/C", round.tag, round.branch),
            req("Libs/Other", other, round.tag, round.branch),
        };
        const std::vector<FetchedExternal> fetched = fetch_all(requests, options());
        ASSERT_EQ(fetched.size(), requests.size());
        for (std::size_t i = 0; i < fetched.size(); ++i) {
            SCOPED_TRACE(requests[i].path);
            ASSERT_TRUE(fetched[i].ok) << fetched[i].error;
            EXPECT_EQ(fetched[i].path, requests[i].path);
            EXPECT_EQ(fetched[i].url, requests[i].url);
        }
        EXPECT_EQ(file_names(fetched[0].files), std::vector<std::string>{"A.lua"});
        EXPECT_EQ(text_of(fetched[0], "A.lua"), "ace A one\n");
        EXPECT_EQ(file_names(fetched[1].files), std::vector<std::string>{"B.lua"});
        EXPECT_EQ(text_of(fetched[1], "B.lua"), "other B one\n");
        EXPECT_EQ(text_of(fetched[3], "C.lua"), "ace C one\n");
        EXPECT_EQ(file_names(fetched[4].files),
                  (std::vector<std::string>{"A/A.lua", "B/B.lua", "C/C.lua"}));
        // One revision per repository, the same for all its folders.
        EXPECT_EQ(fetched[0].revision, fetched[2].revision);
        EXPECT_EQ(fetched[0].revision, fetched[3].revision);
        EXPECT_EQ(fetched[1].revision, fetched[4].revision);
        EXPECT_EQ(git.count("clone"), round.clones);
        EXPECT_EQ(git.count("ls-remote"), round.checks);
    }
    // One entry per repository and version: two repositories, a branch and a tag each.
    EXPECT_EQ(published(cache.path()).size(), 4u);
    EXPECT_FALSE(holds_leftovers(cache.path()));
}

// The fetches of one call run side by side: each stand-in git waits until the other has
// started as well, so two fetches one after the other would find none beside them.
TEST_F(RepositoryEntry, TheEntriesOfOneCallAreFetchedSideBySide) {
    POSIX_ONLY();
    ASSERT_GE(parallel_fetches(), 2u);
    const std::string first = collection("first");
    const std::string second = collection("second");
    const fs::path met = tmp / "met";
    fs::create_directories(met);
    const std::string real = path_to_utf8(find_program("git"));
    const test::SavedEnvironment saved("PATH");
    // Every clone notes itself and waits for a second one; alone after a long while, it
    // says so and goes on, so that a fetch in sequence fails the test rather than hangs it.
    make_program(tmp / "bin" / "git",
                 "case \"$*\" in *' clone '*)\n"
                 "  touch '" +
                     path_to_utf8(met) +
                     "/'$$\n"
                     "  i=0; while [ $(ls '" +
                     path_to_utf8(met) +
                     "' | wc -l) -lt 2 ]; do\n"
                     "    i=$((i+1)); [ $i -gt 1200 ] && { echo alone >> '" +
                     path_to_utf8(tmp / "alone") +
                     "'; break; }; sleep 0.05; done;;\n"
                     "esac\nexec '" +
                     real + "' \"$@\"\n");
    test::set_environment(
        "PATH", path_to_utf8(tmp / "bin") + ":" + test::get_environment("PATH").value_or(""));
    const std::vector<FetchedExternal> fetched = fetch_all(
        {req("Libs/One", first + "/A", "v1"), req("Libs/Two", second + "/B", "v1")}, options());
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_TRUE(fetched[0].ok && fetched[1].ok) << fetched[0].error << fetched[1].error;
    EXPECT_FALSE(fs::exists(tmp / "alone")) << "a clone ran alone";
}

// Fetches the cache lacks run a few at a time; once the cache holds the entries, the checks
// of all of them run at once. Each stand-in clone counts the clones running beside it; each
// stand-in check waits until all the others have started, and goes on alone after a long
// while, so that checks in waves fail the test rather than hang it.
TEST_F(RepositoryEntry, FetchesGoAFewAtATimeAndChecksOfCachedEntriesAllAtOnce) {
    POSIX_ONLY();
    constexpr int repositories = 7;  // more than fetches ever run at once
    std::vector<ExternalRequest> requests;
    for (int i = 0; i < repositories; ++i) {
        requests.push_back(req("Libs/L" + std::to_string(i),
                               collection("repo" + std::to_string(i)) + "/A", "", "main"));
    }
    const fs::path running = tmp / "running";
    const fs::path met = tmp / "met";
    fs::create_directories(running);
    fs::create_directories(met);
    const std::string real = path_to_utf8(find_program("git"));
    const test::SavedEnvironment saved("PATH");
    const std::string run_dir = path_to_utf8(running);
    const std::string met_dir = path_to_utf8(met);
    make_program(tmp / "bin" / "git",
                 "case \"$*\" in\n"
                 "*' clone '*) touch '" +
                     run_dir + "/'$$; ls '" + run_dir + "' | wc -l >> '" +
                     path_to_utf8(tmp / "together") + "'; sleep 0.3; rm -f '" + run_dir +
                     "/'$$;;\n"
                     "*' ls-remote '*) touch '" +
                     met_dir +
                     "/'$$; i=0\n"
                     "  while [ $(ls '" +
                     met_dir + "' | wc -l) -lt " + std::to_string(repositories) +
                     " ]; do i=$((i+1))\n"
                     "    [ $i -gt 1200 ] && { echo alone >> '" +
                     path_to_utf8(tmp / "alone") +
                     "'; break; }; sleep 0.05; done;;\n"
                     "esac\nexec '" +
                     real + "' \"$@\"\n");
    test::set_environment(
        "PATH", path_to_utf8(tmp / "bin") + ":" + test::get_environment("PATH").value_or(""));

    for (const char* round : {"cold", "warm"}) {
        SCOPED_TRACE(round);
        const std::vector<FetchedExternal> fetched = fetch_all(requests, options());
        ASSERT_EQ(fetched.size(), requests.size());
        for (const FetchedExternal& library : fetched) EXPECT_TRUE(library.ok) << library.error;
    }
    std::vector<int> together;
    const std::string counts = read_file(tmp / "together");
    for (std::size_t from = 0, end; (end = counts.find('\n', from)) != std::string::npos;
         from = end + 1) {
        together.push_back(std::stoi(counts.substr(from, end - from)));
    }
    ASSERT_EQ(together.size(), static_cast<std::size_t>(repositories)) << "one clone each, cold";
    EXPECT_LE(*std::max_element(together.begin(), together.end()),
              static_cast<int>(parallel_fetches()));
    EXPECT_EQ(std::distance(fs::directory_iterator(met), fs::directory_iterator()), repositories)
        << "one check each, warm";
    EXPECT_FALSE(fs::exists(tmp / "alone")) << "a check waited for others that never came";
}

// One library's folder is a link in the checkout: that library is refused, the others of
// the repository are taken, and nothing the link leads to is read, moved or kept.
TEST_F(RepositoryEntry, AFolderThatIsALinkInTheSharedCheckoutRefusesOnlyItsLibrary) {
    POSIX_ONLY();
    const fs::path victim = tmp / "victim";
    write_file(victim / "secret.txt", "secret\n");
    const auto victim_before = tree_of(victim);
    const fs::path repo = tmp / "hosts" / "libs.git";
    run({"git", "init", "-q", "-b", "main", path_to_utf8(repo)});
    write_file(repo / "Good" / "Good.lua", "good\n");
    fs::create_symlink(victim, repo / "Outside");
    fs::create_symlink("Good", repo / "Alias");
    write_file(repo / "Deep" / "Real.lua", "real\n");
    fs::create_symlink(victim, repo / "Deep" / "Out");
    git_commit(repo, "links");
    run({"git", "-C", path_to_utf8(repo), "tag", "v1"});
    const std::string url = file_url(repo);

    struct Case {
        std::string label;
        std::vector<std::string> folders;  // of the libraries, in order
        std::vector<bool> ok;
        std::size_t entries;  // published
    };
    const std::vector<Case> cases = {
        {"link after a good one", {"Good", "Outside"}, {true, false}, 1},
        {"link first", {"Outside", "Good"}, {false, true}, 1},
        {"a link to a folder of the checkout", {"Alias", "Good"}, {false, true}, 1},
        {"a link deeper down", {"Deep/Out", "Deep"}, {false, true}, 1},
        {"only links", {"Outside", "Alias/x"}, {false, false}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        fs::remove_all(cache.path());
        fs::create_directories(cache.path());
        std::vector<ExternalRequest> requests;
        for (std::size_t i = 0; i < test.folders.size(); ++i) {
            requests.push_back(
                req("Libs/L" + std::to_string(i), url + "/" + test.folders[i], "v1"));
        }
        const std::vector<FetchedExternal> fetched = fetch_all(requests, options());
        ASSERT_EQ(fetched.size(), requests.size());
        for (std::size_t i = 0; i < fetched.size(); ++i) {
            SCOPED_TRACE(test.folders[i]);
            EXPECT_EQ(fetched[i].ok, test.ok[i]) << fetched[i].error;
            if (test.ok[i]) continue;
            EXPECT_NE(fetched[i].error.find("Verknüpfung"), std::string::npos) << fetched[i].error;
            // Each says where its own way broke off.
            EXPECT_NE(fetched[i].error.find("„" + test.folders[i] + "“"), std::string::npos)
                << fetched[i].error;
            EXPECT_TRUE(fetched[i].files.empty());
            EXPECT_EQ(fetched[i].hold, nullptr);
        }
        EXPECT_EQ(published(cache.path()).size(), test.entries);
        EXPECT_FALSE(holds_leftovers(cache.path()));
        EXPECT_EQ(tree_of(victim), victim_before);
        for (const auto& [path, what] : tree_of(cache.path())) {
            EXPECT_EQ(path.find("secret.txt"), std::string::npos) << path;
        }
    }
    // Taken again from the cache (a pinned tag asks nobody), the link is still refused.
    ASSERT_TRUE(fetch_once(req("Libs/G", url + "/Good", "v1"), options()).ok);
    const std::vector<FetchedExternal> again = fetch_all(
        {req("Libs/G", url + "/Good", "v1"), req("Libs/O", url + "/Outside", "v1")}, options(true));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].ok && again[0].from_cache) << again[0].error;
    EXPECT_FALSE(again[1].ok);
    EXPECT_NE(again[1].error.find("Verknüpfung"), std::string::npos) << again[1].error;
}

// A request refused by its checks lies in no shared entry: the repository's good folders
// are still fetched after it, and a refusal of a local address names each library's own.
TEST_F(RepositoryEntry, ARefusedRequestDoesNotStandForItsRepositorysOtherFolders) {
    const std::string url = collection("mixed");
    const std::vector<FetchedExternal> fetched =
        fetch_all({req("Libs/Bad", url + "/../A", "v1"), req("Libs/Tag", url + "/A", "--x"),
                   req("Libs/A", url + "/A", "v1"), req("Libs/B", url + "/B", "v1")},
                  options());
    ASSERT_EQ(fetched.size(), 4u);
    EXPECT_FALSE(fetched[0].ok);
    EXPECT_NE(fetched[0].error.find("kein Pfad im Repository"), std::string::npos)
        << fetched[0].error;
    EXPECT_FALSE(fetched[1].ok);
    EXPECT_NE(fetched[1].error.find("beginnt mit"), std::string::npos) << fetched[1].error;
    ASSERT_TRUE(fetched[2].ok) << fetched[2].error;
    ASSERT_TRUE(fetched[3].ok) << fetched[3].error;
    EXPECT_EQ(file_names(fetched[3].files), std::vector<std::string>{"B.lua"});

    FetchOptions refusing = options();
    refusing.allow_local = false;
    const std::vector<FetchedExternal> local =
        fetch_all({req("Libs/A", url + "/A", "v1"), req("Libs/B", url + "/B", "v1")}, refusing);
    ASSERT_EQ(local.size(), 2u);
    for (const FetchedExternal& library : local) {
        SCOPED_TRACE(library.path);
        EXPECT_FALSE(library.ok);
        EXPECT_TRUE(library.local_refused);
        EXPECT_NE(library.error.find(library.url + " "), std::string::npos) << library.error;
    }
}

// Another run packs libraries of the entry and holds it: a run that would renew it takes
// it as it stands for all its folders, starts no git, and the holder's files stay.
TEST_F(RepositoryEntry, AnotherRunHoldingTheSharedEntryIsNeitherWaitedForNorDisturbed) {
    POSIX_ONLY();
    const std::string url = collection("held");
    FetchedExternal holder = fetch_external(req("Libs/A", url + "/A", "", "main"), options());
    ASSERT_TRUE(holder.ok) << holder.error;
    ASSERT_NE(holder.hold, nullptr);
    const fs::path repo = tmp / "hosts" / "held.git";
    write_file(repo / "B" / "B.lua", "held B two\n");
    git_commit(repo, "two");

    const NotedGit git(tmp / "noted");
    const std::vector<FetchedExternal> beside = fetch_all(
        {req("Libs/B", url + "/B", "", "main"), req("Libs/C", url + "/C", "", "main")}, options());
    ASSERT_EQ(beside.size(), 2u);
    for (const FetchedExternal& library : beside) {
        SCOPED_TRACE(library.path);
        ASSERT_TRUE(library.ok) << library.error;
        EXPECT_TRUE(library.from_cache);
        EXPECT_EQ(library.revision, holder.revision);
        EXPECT_NE(library.note.find("ein anderer Lauf"), std::string::npos) << library.note;
    }
    EXPECT_EQ(text_of(beside[0], "B.lua"), "held B one\n");
    EXPECT_TRUE(git.commands().empty()) << "git was started while the entry was held";
    EXPECT_EQ(text_of(holder, "A.lua"), "held A one\n");

    holder.hold.reset();
    const std::vector<FetchedExternal> renewed =
        fetch_all({req("Libs/B", url + "/B", "", "main")}, options());
    ASSERT_TRUE(renewed[0].ok) << renewed[0].error;
    EXPECT_FALSE(renewed[0].from_cache);
    EXPECT_EQ(text_of(renewed[0], "B.lua"), "held B two\n");
    EXPECT_EQ(published(cache.path()).size(), 1u);
}

// Two runs at once renew the same repository entry for different folders of it: they take
// turns, each gets the new revision, and one whole entry is left.
TEST_F(RepositoryEntry, TwoRunsRenewingOneRepositoryEntryTakeTurns) {
    const std::string url = collection("both");
    ASSERT_TRUE(fetch_once(req("Libs/A", url + "/A", "", "main"), options()).ok);
    const fs::path repo = tmp / "hosts" / "both.git";
    write_file(repo / "A" / "A.lua", "both A two\n");
    write_file(repo / "C" / "C.lua", "both C two\n");
    git_commit(repo, "two");
    const std::string now = run({"git", "-C", path_to_utf8(repo), "rev-parse", "HEAD"});

    struct Seen {
        std::vector<bool> ok;
        std::vector<std::string> errors, revisions, texts;
    };
    Seen seen[2];
    const std::vector<std::vector<std::string>> folders = {{"A", "C"}, {"C", "A"}};
    auto run_one = [&](std::size_t which) {
        std::vector<ExternalRequest> requests;
        for (const std::string& folder : folders[which]) {
            requests.push_back(req("Libs/" + folder, url + "/" + folder, "", "main"));
        }
        for (const FetchedExternal& library : fetch_all(requests, options())) {
            seen[which].ok.push_back(library.ok);
            seen[which].errors.push_back(library.error);
            seen[which].revisions.push_back(library.revision);
            seen[which].texts.push_back(
                library.ok ? read_file(library.files_root /
                                       path_from_utf8(library.path.substr(5) + ".lua"))
                           : "");
        }
    };
    std::thread other([&] { run_one(1); });
    run_one(0);
    other.join();
    for (std::size_t which = 0; which < 2; ++which) {
        ASSERT_EQ(seen[which].ok.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(folders[which][i]);
            ASSERT_TRUE(seen[which].ok[i]) << seen[which].errors[i];
            // Either run may find the other one's fresh entry, or hold it while the
            // other looks: then it takes the entry as it stands, which is new or old.
            const std::string expected =
                "both " + folders[which][i] +
                (seen[which].revisions[i] + "\n" == now ? " two\n" : " one\n");
            EXPECT_EQ(seen[which].texts[i], expected);
        }
        EXPECT_EQ(seen[which].revisions[0], seen[which].revisions[1]);
    }
    EXPECT_EQ(published(cache.path()).size(), 1u);
    EXPECT_FALSE(holds_leftovers(cache.path()));
    // Afterwards the entry holds the new revision.
    const FetchedExternal after = fetch_once(req("Libs/A", url + "/A", "", "main"), options());
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.revision + "\n", now);
}

// The repository entry's marker torn, or made for another address (the library's own,
// with its folder, or another repository's): no hit for any of its folders, and a fetch
// makes it whole again.
TEST_F(RepositoryEntry, ATornOrForeignMarkerOfTheRepositoryEntryIsNoHit) {
    const std::string url = collection("marked");
    const ExternalRequest a = req("Libs/A", url + "/A", "v1");
    const ExternalRequest b = req("Libs/B", url + "/B", "v1");
    struct Forgery {
        std::string label;
        std::function<std::string(const std::string&)> marker;
        bool hit;
    };
    const auto replaced = [](const std::string& text, const std::string& from,
                             const std::string& to) {
        std::string out = text;
        const std::size_t at = out.find(from);
        return at == std::string::npos ? out : out.replace(at, from.size(), to);
    };
    const std::vector<Forgery> forgeries = {
        {"as made", [](const std::string& text) { return text; }, true},
        {"torn", [](const std::string& text) { return text.substr(0, text.size() / 2); }, false},
        {"empty", [](const std::string&) { return std::string(); }, false},
        {"for the library's own address",
         [&](const std::string& text) { return replaced(text, "url=" + url, "url=" + url + "/A"); },
         false},
        {"for another repository",
         [&](const std::string& text) { return replaced(text, "url=" + url, "url=" + url + "x"); },
         false},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.label);
        fs::remove_all(cache.path());
        fs::create_directories(cache.path());
        const FetchedExternal real = fetch_once(a, options());
        ASSERT_TRUE(real.ok) << real.error;
        // The library's files lie in its folder of the repository's checkout.
        const fs::path entry = real.files_root.parent_path().parent_path();
        ASSERT_EQ(published(cache.path()), std::vector<fs::path>{entry});
        const std::string marker = read_file(entry / "complete");
        ASSERT_NE(marker.find("url=" + url + "\n"), std::string::npos) << marker;
        write_file(entry / "complete", forgery.marker(marker));
        write_file(entry / "files" / "B" / "Forged.lua", "forged\n");

        for (const ExternalRequest& request : {a, b}) {
            const FetchedExternal offline = fetch_once(request, options(true));
            EXPECT_EQ(offline.ok, forgery.hit) << offline.error;
            if (!forgery.hit) {
                EXPECT_EQ(offline.error, "offline, und nicht im Zwischenspeicher");
                EXPECT_TRUE(offline.files.empty());
            }
        }
        const FetchedExternal online = fetch_once(b, options());
        ASSERT_TRUE(online.ok) << online.error;
        EXPECT_EQ(online.from_cache, forgery.hit);
        EXPECT_EQ(online.revision, real.revision);
        const std::vector<std::string> names = file_names(online.files);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Forged.lua"), forgery.hit ? 1 : 0);
        EXPECT_FALSE(holds_leftovers(cache.path()));
    }
}

// Subversion folders of one trunk come from one export of it; a folder that the
// repository holds as a link (svn:special) is refused, and what it leads to stays out.
TEST_F(RepositoryEntry, SubversionFoldersOfOneTrunkComeFromOneExport) {
    POSIX_ONLY();
    if (!test::have("svn") || !test::have("svnadmin")) GTEST_SKIP() << "svn is not installed";
    const fs::path victim = tmp / "victim";
    write_file(victim / "secret.txt", "secret\n");
    const fs::path repo = tmp / "svnrepo";
    run({"svnadmin", "create", path_to_utf8(repo)});
    const std::string root = file_url(repo);
    const fs::path work = tmp / "svnwork";
    run({"svn", "checkout", "-q", root, path_to_utf8(work)});
    write_file(work / "trunk" / "A" / "A.lua", "svn A\n");
    write_file(work / "trunk" / "B" / "B.lua", "svn B\n");
    fs::create_directories(work / "trunk");
    fs::create_symlink(victim, work / "trunk" / "Out");
    run({"svn", "add", "-q", "trunk"}, work);
    run({"svn", "commit", "-q", "-m", "one"}, work);

    const std::vector<ExternalRequest> requests = {
        req("Libs/A", root + "/trunk/A"), req("Libs/B", root + "/trunk/B"),
        req("Libs/Out", root + "/trunk/Out"), req("Libs/All", root + "/trunk")};
    const std::vector<FetchedExternal> fetched = fetch_all(requests, options());
    ASSERT_EQ(fetched.size(), 4u);
    ASSERT_TRUE(fetched[0].ok && fetched[1].ok && fetched[3].ok)
        << fetched[0].error << fetched[1].error << fetched[3].error;
    EXPECT_EQ(text_of(fetched[0], "A.lua"), "svn A\n");
    EXPECT_EQ(text_of(fetched[1], "B.lua"), "svn B\n");
    EXPECT_EQ(fetched[0].revision, fetched[1].revision);
    EXPECT_EQ(file_names(fetched[3].files), (std::vector<std::string>{"A/A.lua", "B/B.lua"}));
    EXPECT_FALSE(fetched[2].ok);
    EXPECT_NE(fetched[2].error.find("Verknüpfung"), std::string::npos) << fetched[2].error;
    EXPECT_EQ(published(cache.path()).size(), 1u);
    for (const auto& [path, what] : tree_of(cache.path())) {
        EXPECT_EQ(path.find("secret.txt"), std::string::npos) << path;
    }

    // The newest tag of two folders: one export of that tag, and once it is cached one
    // listing of the tags is the whole check.
    run({"svn", "mkdir", "-q", "-m", "tags", root + "/tags"});
    run({"svn", "copy", "-q", "-m", "1.0", root + "/trunk", root + "/tags/1.0"});
    const fs::path log = tmp / "svn-runs";
    const std::string real = path_to_utf8(find_program("svn"));
    const test::SavedEnvironment saved("PATH");
    make_program(tmp / "svnbin" / "svn",
                 "echo \"$*\" >> '" + path_to_utf8(log) + "'\nexec '" + real + "' \"$@\"\n");
    test::set_environment(
        "PATH", path_to_utf8(tmp / "svnbin") + ":" + test::get_environment("PATH").value_or(""));
    const auto runs_of = [&log](const std::string& command) {
        const std::string text = read_file(log);
        long count = 0;
        for (std::size_t at = 0; (at = text.find(" " + command + " ", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        return count;
    };
    const std::vector<ExternalRequest> latest = {req("Libs/A", root + "/trunk/A", "latest"),
                                                 req("Libs/B", root + "/trunk/B", "latest")};
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "warm" : "cold");
        std::error_code ignored;
        fs::remove(log, ignored);
        const std::vector<FetchedExternal> tagged = fetch_all(latest, options());
        ASSERT_EQ(tagged.size(), 2u);
        for (const FetchedExternal& library : tagged) {
            ASSERT_TRUE(library.ok) << library.error;
            EXPECT_EQ(library.tag, "1.0");
            EXPECT_EQ(library.from_cache, warm);
        }
        EXPECT_EQ(runs_of("list"), 1);
        EXPECT_EQ(runs_of("export"), warm ? 0 : 1);
        EXPECT_EQ(runs_of("info"), warm ? 0 : 1);
    }
}

// A host that does not answer at all: every library of it fails (or keeps its cached
// revision) in a few words, and says that it was the connection.
TEST_F(RepositoryEntry, AHostThatDoesNotAnswerIsSaidInAFewWords) {
    POSIX_ONLY();
    const test::SavedEnvironment saved("PATH");
    // No network: git's words for a name it cannot resolve.
    make_program(tmp / "bin" / "git",
                 "echo \"fatal: unable to access 'https://github.com/x/': Could not resolve "
                 "host: github.com\" >&2\nexit 128\n");
    test::set_environment("PATH", path_to_utf8(tmp / "bin"));
    const std::vector<ExternalRequest> requests = {
        req("Libs/A", "https://github.com/o/ace.git/A"),
        req("Libs/B", "https://github.com/o/ace.git/B"),
        req("Libs/S", "https://user@git.example.org:8443/stub.git", "latest"),
    };
    const std::vector<FetchedExternal> fetched = fetch_all(requests, options());
    ASSERT_EQ(fetched.size(), 3u);
    const std::vector<std::string> errors = {"github.com nicht erreichbar",
                                             "github.com nicht erreichbar",
                                             "git.example.org nicht erreichbar"};
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        SCOPED_TRACE(requests[i].path);
        EXPECT_FALSE(fetched[i].ok);
        EXPECT_TRUE(fetched[i].no_connection);
        EXPECT_EQ(fetched[i].error, errors[i]);
    }
    EXPECT_TRUE(published(cache.path()).empty());

    // With the repository in the cache, its libraries keep the cached revision, in a few
    // words too.
    const ExternalRequest web = req("Libs/W", "https://github.com/o/web.git", "", "main");
    const ExternalCache entry(cache.path(), RepositoryType::git, web);
    const fs::path part = cache.path() / "made-by-hand";
    write_file(part / "files" / "Web.lua", "web\n");
    std::error_code error;
    ASSERT_TRUE(
        entry.publish(system_file_ops(), part, CacheMarker{std::string(40, 'b'), ""}, error))
        << error.message();
    const FetchedExternal kept = fetch_once(web, options());
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_TRUE(kept.from_cache);
    EXPECT_TRUE(kept.no_connection);
    EXPECT_EQ(kept.note,
              "github.com nicht erreichbar; genommen wird die zwischengespeicherte "
              "Revision " +
                  std::string(40, 'b'));

    // Once a host did not answer, the call asks it no more: a library its cached library
    // names is taken from the cache alone, or fails in the same words, with no git started.
    const std::string log = path_to_utf8(tmp / "git-runs");
    make_program(tmp / "bin" / "git",
                 "echo run >> '" + log +
                     "'\necho \"fatal: unable to access 'https://github.com/x/': Could not "
                     "resolve host: github.com\" >&2\nexit 128\n");
    const ExternalRequest outer = req("Libs/O", "https://github.com/o/outer.git", "", "main");
    const fs::path outer_part = cache.path() / "outer-by-hand";
    write_file(outer_part / "files" / "Outer.lua", "outer\n");
    write_file(outer_part / "files" / ".pkgmeta",
               "externals:\n  Inner: https://github.com/o/inner.git\n"
               "  Pinned:\n    url: https://github.com/o/pinned.git\n    tag: v1\n");
    ASSERT_TRUE(
        ExternalCache(cache.path(), RepositoryType::git, outer)
            .publish(system_file_ops(), outer_part, CacheMarker{std::string(40, 'c'), ""}, error))
        << error.message();
    const std::vector<FetchedExternal> nested = fetch_all({outer}, options());
    ASSERT_EQ(nested.size(), 3u);
    EXPECT_TRUE(nested[0].ok && nested[0].no_connection) << nested[0].error;
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(nested[i].path);
        EXPECT_FALSE(nested[i].ok);
        EXPECT_TRUE(nested[i].no_connection);
        EXPECT_EQ(nested[i].error, "github.com nicht erreichbar");
    }
    EXPECT_EQ(read_file(tmp / "git-runs"), "run\n") << "the silent host was asked again";

    // A host that answers "no such repository" is no connection failure.
    make_program(tmp / "bin" / "git",
                 "echo \"fatal: repository 'https://github.com/o/none.git/' not found\" >&2\n"
                 "exit 128\n");
    const FetchedExternal none =
        fetch_once(req("Libs/N", "https://github.com/o/none.git"), options());
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.no_connection);
    EXPECT_NE(none.error.find("not found"), std::string::npos) << none.error;
}

}  // namespace
}  // namespace kistel
