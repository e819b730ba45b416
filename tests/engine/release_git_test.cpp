// A release build from a git work tree: the version and the type of build git gives the
// commit, each file's keywords from its own last commit, the changelog, and the
// repository's settings kept from running anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/project_names.h"
#include "base/text.h"
#include "engine/pack_project.h"
#include "history/history_line.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"
#include "write/release_git.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::central_names;
using test::entry_data;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(GitDescribe, VersionAndTypeAsTheBuildServiceTellsThem) {
    struct Case {
        const char* described;
        std::optional<std::string> version;  // nothing: not read
        ReleaseType type;
        std::string tag;
        bool tagged;
    };
    const Case cases[] = {
        {"v422.2-0-g1a2b3c4\n", "v422.2", ReleaseType::release, "v422.2", true},
        {"v2.5.1-2-gabc1234", "v2.5.1-2-gabc1234", ReleaseType::alpha, "v2.5.1", false},
        {"1.0-beta-3-0-gabc1234", "1.0-beta-3", ReleaseType::beta, "1.0-beta-3", true},
        {"2.0-Alpha1-0-gabc1234", "2.0-Alpha1", ReleaseType::alpha, "2.0-Alpha1", true},
        {"my-tag-12-0-gdeadbee", "my-tag-12", ReleaseType::release, "my-tag-12", true},
        {"abc1234\n", "abc1234", ReleaseType::alpha, "", false},
        {"", std::nullopt, ReleaseType::alpha, "", false},
        {"fatal: no names found", std::nullopt, ReleaseType::alpha, "", false},
        {"v1-x-gabc1234", std::nullopt, ReleaseType::alpha, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.described);
        const std::optional<GitVersion> read = version_from_describe(c.described);
        ASSERT_EQ(read.has_value(), c.version.has_value());
        if (!read) continue;
        EXPECT_EQ(read->version, *c.version);
        EXPECT_EQ(read->type, c.type);
        EXPECT_EQ(read->tag, c.tag);
        EXPECT_EQ(read->tagged, c.tagged);
    }
}

TEST(GitFileLog, EachWantedFileGetsItsNewestCommit) {
    using namespace std::string_literals;
    const std::string with_nul = "\x01"s + "aaaa\0aa\0Ann\0"s + "100\0\nA.lua\0B b.lua\0\x01"s +
                                 "bbbb\0bb\0Bob\0"s + "50\0\nA.lua\0C.toc\0unwanted.txt\0"s;
    const FileCommits commits =
        file_commits_from_log(with_nul, {"A.lua", "B b.lua", "C.toc", "D.xml"});
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits.at("A.lua").hash, "aaaa");
    EXPECT_EQ(commits.at("A.lua").author, "Ann");
    EXPECT_EQ(commits.at("B b.lua").time, 100);
    EXPECT_EQ(commits.at("C.toc").abbreviated_hash, "bb");
    EXPECT_EQ(commits.count("D.xml"), 0u);
}

TEST(Changelog, MarkdownAsTheBuildServiceWritesIt) {
    EXPECT_EQ(changelog_markdown("Mein Addon", "v1.2", "2027-01-03",
                                 {"Fix the frame\n\nIt was too wide.  \n", "Second"}),
              "# Mein Addon\n\n## v1.2 (2027-01-03)\n\n- Fix the frame  \n    It was too wide.  \n"
              "- Second  \n");
}

// A small repository of the test's own, committed with fixed names and dates.
class ReleaseFromGit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_program("git").empty()) GTEST_SKIP() << "git is not installed";
        source = tmp / "MyAddon";
        fs::create_directories(source);
        git({"init", "-q"});
    }

    std::string git(std::vector<std::string> arguments, const std::string& author = "Ann Example",
                    const std::string& date = "1209663296 +0000") {
        ProgramRun run;
        run.arguments = {"git",
                         "-c",
                         "user.name=" + author,
                         "-c",
                         "user.email=a@example.org",
                         "-c",
                         "tag.gpgSign=false",
                         "-c",
                         "commit.gpgSign=false"};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        run.working_dir = source;
        run.environment = {{"GIT_AUTHOR_DATE", date},
                           {"GIT_COMMITTER_DATE", date},
                           {"GIT_CONFIG_NOSYSTEM", "1"},
                           // Never the repository the test's folder lies in.
                           {"GIT_CEILING_DIRECTORIES", path_to_utf8(source.parent_path())}};
        const ProgramResult result = run_program(run);
        EXPECT_TRUE(result.succeeded()) << arguments[0] << ": " << result.errors;
        return std::string(trim_white_space(result.output));
    }

    void commit(const std::string& message, const std::string& author = "Ann Example",
                const std::string& date = "1209663296 +0000") {
        git({"add", "-A"});
        git({"commit", "-q", "-m", message}, author, date);
    }

    PackOptions release() const {
        PackOptions options;
        options.source_dir = source;
        options.project_name = "MyAddon";
        options.archive_root = tmp / "Archiv";
        options.apply_keywords = true;
        return options;
    }

    TempDir tmp;
    fs::path source;
};

constexpr const char* toc = "## Interface: 110002\n## Version: @project-version@\nCore.lua\n";
constexpr const char* blocks =
    "--@alpha@\nalpha()\n--@end-alpha@\n--[===[@non-alpha@\nrelease()\n--@end-non-alpha@]===]\n";

TEST_F(ReleaseFromGit, VersionAndTypeComeFromTheTagsAsTheBuildServiceTakesThem) {
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", blocks);
    commit("first");
    const std::string first = git({"rev-parse", "--short", "HEAD"});
    const std::string active_alpha =
        "--@alpha@\nalpha()\n--@end-alpha@\n--[===[@non-alpha@\nrelease()\n"
        "--@end-non-alpha@]===]\n";
    const std::string active_release =
        "--[===[@alpha@\nalpha()\n--@end-alpha@]===]\n--@non-alpha@\nrelease()\n"
        "--@end-non-alpha@\n";
    struct Step {
        const char* what;
        std::vector<std::string> git;  // run before the build; empty: none
        std::string version;           // empty: the commit's abbreviated hash
        std::string type;
        bool alpha;
    };
    const Step steps[] = {
        {"no tag at all", {}, first, "alpha", true},
        {"a tag at HEAD", {"tag", "v422.2"}, "v422.2", "release", false},
        {"an annotated beta tag at HEAD",
         {"tag", "-a", "-m", "b", "v423-beta1"},
         "v423-beta1",
         "beta",
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.git.empty()) git(step.git);
        const PackResult result = pack_project(release());
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.release_version, step.version);
        EXPECT_EQ(result.release_type, step.type);
        EXPECT_EQ(entry_data(result.zip_path, "MyAddon/MyAddon.toc"),
                  "## Interface: 110002\n## Version: " + step.version + "\nCore.lua\n");
        EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"),
                  step.alpha ? active_alpha : active_release);
        // The archive keeps its own name; the history line says which version went in.
        const std::string line = read_file(result.project_dir / "history.jsonl");
        const std::string last = line.substr(line.rfind('{'));
        const HistoryRecord record = parse_history_line(last);
        EXPECT_EQ(record.zip, path_to_utf8(result.zip_path.filename()));
        EXPECT_EQ(record.release_version, step.version);
        EXPECT_EQ(record.release_type, step.type);
    }

    // A commit past the tag: what git describe says, an alpha build.
    write_file(source / "Other.lua", "x()\n");
    commit("second");
    const std::string second = git({"rev-parse", "--short", "HEAD"});
    const PackResult after = pack_project(release());
    ASSERT_TRUE(after.ok) << after.message;
    EXPECT_EQ(after.release_version, "v423-beta1-1-g" + second);
    EXPECT_EQ(after.release_type, "alpha");

    // Not a work tree git can read: the archive's version, a release.
    fs::rename(source / ".git", tmp / "moved-git");
    fs::create_directories(source / ".git");
    const PackResult broken = pack_project(release());
    ASSERT_TRUE(broken.ok) << broken.message;
    EXPECT_EQ(broken.release_version, "v" + format_version(broken.version));
    EXPECT_EQ(broken.release_type, "release");
    EXPECT_EQ(entry_data(broken.zip_path, "MyAddon/Core.lua"), active_release);

    // Without the release build nothing of it is said.
    PackOptions plain = release();
    plain.apply_keywords = false;
    const PackResult unreleased = pack_project(plain);
    ASSERT_TRUE(unreleased.ok) << unreleased.message;
    EXPECT_EQ(unreleased.release_version, "");
    EXPECT_EQ(unreleased.release_type, "");
}

TEST_F(ReleaseFromGit, FileKeywordsComeFromEachFilesOwnLastCommit) {
    const std::string keywords =
        "-- @file-revision@ @file-hash@ @file-abbreviated-hash@ @file-author@\n"
        "-- @file-date-iso@ @file-date-integer@ @file-timestamp@\n";
    // Names git's path matching would read as patterns, and one with a space.
    const std::vector<std::string> files = {"Core.lua", "Sub/A b.lua", "Sub/[ab].lua", "*.xml"};
    write_file(source / "MyAddon.toc", "## Interface: 110002\nCore.lua\n");
    for (const std::string& file : files) write_file(source / path_from_utf8(file), keywords);
    write_file(source / "Sub/a.lua", "-- @file-author@\n");
    commit("first", "Ann Example", "1209663296 +0000");
    write_file(source / "Sub/A b.lua", keywords + "-- changed\n");
    write_file(source / "Sub/a.lua", "-- @file-author@\n-- changed\n");
    commit("second", "Bob Other", "1300000000 +0000");
    // The TOC file changes last, alone: its file keywords are its own commit's, not the
    // Lua files'.
    const std::string toc_keywords =
        "## X-Date: @file-date-iso@\n## X-Rev: @file-abbreviated-hash@\n";
    write_file(source / "MyAddon.toc",
               "## Interface: 110002\n## Interface-Vanilla: 11507\n" + toc_keywords + "Core.lua\n");
    commit("third", "Cid Third", "1400000000 +0000");
    write_file(source / "Untracked.lua", keywords);
    write_file(source / "MyAddon_Mainline.toc", "## Interface: 110002\n" + toc_keywords);

    const PackResult result = pack_project(release());
    ASSERT_TRUE(result.ok) << result.message;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // What git itself says of the file, asked by the test one file at a time.
        const std::string told =
            git({"log", "-1", "--format=%H%n%h%n%an%n%cI%n%ct", "--", ":(literal)" + file});
        const std::vector<std::string_view> own = split_lines(told);
        ASSERT_EQ(own.size(), 5u);
        const std::string hash(own[0]);
        const std::string timestamp(own[4]);
        const std::string written = entry_data(result.zip_path, "MyAddon/" + file);
        const std::string expected_date = timestamp == "1209663296"
                                              ? "2008-05-01T17:34:56Z 20080501173456 1209663296"
                                              : "2011-03-13T07:06:40Z 20110313070640 1300000000";
        EXPECT_EQ(written.substr(0, written.find('\n', written.find('\n') + 1) + 1),
                  "-- " + hash + " " + hash + " " + std::string(own[1]) + " " +
                      std::string(own[2]) + "\n-- " + expected_date + "\n");
    }
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Sub/a.lua"), "-- Bob Other\n-- changed\n");
    // A file git does not know keeps its keywords.
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Untracked.lua"), keywords);

    // The TOC files, written as the load checks begin; the flavour TOCs the split makes
    // carry their source TOC's values. The untracked TOC keeps its keywords, and only
    // those are named as left in.
    const std::string toc_rev = git({"log", "-1", "--format=%h", "--", "MyAddon.toc"});
    for (const std::string& file : files) {
        EXPECT_NE(git({"log", "-1", "--format=%h", "--", ":(literal)" + file}), toc_rev);
    }
    const std::string filled = "## X-Date: 2014-05-13T16:53:20Z\n## X-Rev: " + toc_rev + "\n";
    struct Split {
        const char* package_file;  // empty: none
        std::vector<std::string> tocs;
    };
    const Split splits[] = {
        {"", {"MyAddon/MyAddon.toc"}},
        {"enable-toc-creation: yes\n", {"MyAddon/MyAddon.toc", "MyAddon/MyAddon_Vanilla.toc"}},
    };
    for (const Split& split : splits) {
        SCOPED_TRACE(split.package_file);
        if (*split.package_file) write_file(source / ".pkgmeta", split.package_file);
        const PackResult packed = pack_project(release());
        ASSERT_TRUE(packed.ok) << packed.message;
        const std::vector<std::string> names = central_names(packed.zip_path);
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& name) { return name.ends_with(".toc"); }),
                  static_cast<std::ptrdiff_t>(split.tocs.size()) + 1);
        for (const std::string& toc_file : split.tocs) {
            SCOPED_TRACE(toc_file);
            const std::string written = entry_data(packed.zip_path, toc_file);
            EXPECT_NE(written.find(filled), std::string::npos) << written;
            EXPECT_EQ(written.find("@file-"), std::string::npos) << written;
        }
        EXPECT_EQ(entry_data(packed.zip_path, "MyAddon/MyAddon_Mainline.toc"),
                  "## Interface: 110002\n" + toc_keywords);
        std::vector<std::string> named;
        for (const ReportedFinding& finding : packed.findings) {
            if (finding.text.find("@file-") == std::string::npos) continue;
            if (finding.files.empty()) named.push_back(finding.file);
            named.insert(named.end(), finding.files.begin(), finding.files.end());
        }
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        EXPECT_EQ(named, (std::vector<std::string>{"MyAddon/MyAddon_Mainline.toc",
                                                   "MyAddon/Untracked.lua"}));
    }
}

#ifndef _WIN32
void make_program(const fs::path& file, const std::string& script) {
    write_file(file, "#!/bin/sh\n" + script);
    fs::permissions(file, fs::perms::owner_all);
}

// git started through a script that notes its arguments first; while the object lives,
// PATH finds that script before anything else.
class LoggedGit {
  public:
    explicit LoggedGit(const fs::path& folder) : log_(folder / "runs"), path_("PATH") {
        const std::string real = path_to_utf8(find_program("git"));
        make_program(folder / "bin" / "git",
                     "echo \"$*\" >> '" + path_to_utf8(log_) + "'\nexec '" + real + "' \"$@\"\n");
        test::set_environment("PATH", path_to_utf8(folder / "bin") + ":" +
                                          test::get_environment("PATH").value_or(""));
    }
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        // Kept while the lines are read: they are views into it.
        const std::string log = read_file(log_);
        for (std::string_view line : split_lines(log)) lines.emplace_back(line);
        return lines;
    }

  private:
    fs::path log_;
    test::SavedEnvironment path_;
};

// One call for all files, whichever holds file keywords: the TOC files written as the load
// checks begin ask it for the Lua files too, and the archive without libraries asks no more.
TEST_F(ReleaseFromGit, OneGitCallForTheFileKeywordsOfAllFiles) {
    write_file(source / ".pkgmeta", "enable-nolib-creation: yes\n");
    write_file(source / "Core.lua", "-- none\n");
    const LoggedGit logged(tmp / "logged");
    struct Step {
        const char* what;
        bool toc_keywords;
        bool lua_keywords;
        std::ptrdiff_t file_logs;  // git calls that ask about the files
    };
    const Step steps[] = {
        {"the TOC and 30 Lua files", true, true, 1},
        {"the TOC alone", true, false, 1},
        {"the Lua files alone", false, true, 1},
        {"none", false, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        write_file(source / "MyAddon.toc",
                   std::string("## Interface: 110002\n") +
                       (step.toc_keywords ? "## X-Rev: @file-abbreviated-hash@\n" : "") +
                       "Core.lua\n");
        for (int i = 0; i < 30; ++i) {
            write_file(source / ("F" + std::to_string(i) + ".lua"),
                       step.lua_keywords ? "-- @file-hash@\n" : "-- none\n");
        }
        commit(step.what);
        const std::size_t before = logged.runs().size();
        const PackResult result = pack_project(release());
        ASSERT_TRUE(result.ok) << result.message;
        ASSERT_FALSE(result.nolib_zip_path.empty());
        const std::vector<std::string> runs = logged.runs();
        EXPECT_GT(runs.size(), before);  // the version and the commit were still asked for
        EXPECT_EQ(std::count_if(runs.begin() + static_cast<std::ptrdiff_t>(before), runs.end(),
                                [](const std::string& run) {
                                    return run.find("--name-only") != std::string::npos;
                                }),
                  step.file_logs);
        const std::string head = git({"rev-parse", "HEAD"});
        // The TOC keeps its last step's commit where a step leaves it as it was.
        const std::string toc_rev = git({"log", "-1", "--format=%h", "--", "MyAddon.toc"});
        for (const fs::path& zip : {result.zip_path, result.nolib_zip_path}) {
            SCOPED_TRACE(path_to_utf8(zip.filename()));
            EXPECT_EQ(entry_data(zip, "MyAddon/MyAddon.toc"),
                      step.toc_keywords
                          ? "## Interface: 110002\n## X-Rev: " + toc_rev + "\nCore.lua\n"
                          : "## Interface: 110002\nCore.lua\n");
            for (int i = 0; i < 30; ++i) {
                EXPECT_EQ(entry_data(zip, "MyAddon/F" + std::to_string(i) + ".lua"),
                          step.lua_keywords ? "-- " + head + "\n" : "-- none\n");
            }
        }
    }
}

// The repository's own settings name programs for the pager, the file-system monitor and
// signature checks; none of them runs, and its settings that change git's output do not
// change what the build reads.
TEST_F(ReleaseFromGit, TheRepositorysSettingsStartNothingAndChangeNothing) {
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", "-- @file-author@ @project-author@\n");
    commit("first");
    git({"tag", "v1.0"});
    const fs::path mark = tmp / "started";
    const fs::path program = tmp / "program.sh";
    make_program(program, "echo ran >> '" + path_to_utf8(mark) + "'\nexit 0\n");
    const std::string run = path_to_utf8(program);
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"core.fsmonitor", run},
                                                          {"core.pager", run},
                                                          {"pager.log", run},
                                                          {"gpg.program", run},
                                                          {"log.showSignature", "true"},
                                                          {"core.quotePath", "true"},
                                                          {"i18n.logOutputEncoding", "UTF-16"},
                                                          {"log.mailmap", "true"},
                                                          {"mailmap.file", run},
                                                          {"format.pretty", "oneline"}}) {
        git({"config", key, value});
    }
    const PackResult result = pack_project(release());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(fs::exists(mark)) << read_file(mark);
    EXPECT_EQ(result.release_version, "v1.0");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/Core.lua"), "-- Ann Example Ann Example\n");
}
#endif

// The record the project's history holds of its latest run.
HistoryRecord latest_history(const fs::path& project_dir) {
    const std::string history = read_file(project_dir / "history.jsonl");
    const std::size_t start = history.rfind('\n', history.size() - 2);
    return parse_history_line(
        std::string_view(history).substr(start == std::string::npos ? 0 : start + 1));
}

TEST_F(ReleaseFromGit, ChangelogFromTheCommitsSinceThePreviousTag) {
    write_file(source / ".pkgmeta", "changelog-title: Mein Addon\n");
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Core.lua", "a()\n");
    commit("before the first tag");
    git({"tag", "v1.0"});
    write_file(source / "Core.lua", "b()\n");
    commit("Fix the frame\n\nIt was too wide.");
    write_file(source / "Core.lua", "c()\n");
    commit("Second change", "Ann Example", "1300000000 +0000");
    git({"tag", "v1.1"});

    const PackResult result = pack_project(release());
    ASSERT_TRUE(result.ok) << result.message;
    const std::string expected =
        "# Mein Addon\n\n## v1.1 (2011-03-13)\n\n- Second change  \n- Fix the frame  \n"
        "    It was too wide.  \n";
    EXPECT_EQ(result.changelog_text, expected);
    EXPECT_EQ(result.changelog_markup, "markdown");
    EXPECT_EQ(result.changelog_file, "MyAddon/CHANGELOG.md");
    EXPECT_EQ(entry_data(result.zip_path, "MyAddon/CHANGELOG.md"), expected);
    const std::vector<std::string> names = central_names(result.zip_path);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MyAddon/CHANGELOG.md"), 1);
    EXPECT_EQ(result.file_count, 3u);  // the TOC, Core.lua and the changelog; .pkgmeta stays out
    const HistoryRecord recorded = latest_history(result.project_dir);
    EXPECT_EQ(recorded.changelog_file, "MyAddon/CHANGELOG.md");
    EXPECT_EQ(recorded.changelog_markup, "markdown");
    EXPECT_FALSE(fs::exists(source / "CHANGELOG.md"));

    // An untagged commit's runs from the nearest tag; a CHANGELOG.md of the source is
    // replaced, not doubled.
    write_file(source / "CHANGELOG.md", "old\n");
    commit("Third");
    const PackResult alpha = pack_project(release());
    ASSERT_TRUE(alpha.ok) << alpha.message;
    EXPECT_EQ(alpha.release_type, "alpha");
    EXPECT_EQ(entry_data(alpha.zip_path, "MyAddon/CHANGELOG.md"),
              "# Mein Addon\n\n## " + alpha.release_version + " (2008-05-01)\n\n- Third  \n");
    const std::vector<std::string> alpha_names = central_names(alpha.zip_path);
    EXPECT_EQ(std::count(alpha_names.begin(), alpha_names.end(), "MyAddon/CHANGELOG.md"), 1);
}

TEST_F(ReleaseFromGit, ManualChangelogIsTheAuthorsFileWithItsMarkup) {
    struct Case {
        const char* package_file;
        const char* markup;
    };
    const Case cases[] = {
        {"manual-changelog: Docs/Changes.txt\n", "text"},
        {"manual-changelog:\n  filename: Docs/Changes.txt\n  markup-type: markdown\n", "markdown"},
        {"manual-changelog:\n  filename: Docs/Changes.txt\n  markup-type: html\n", "html"},
        {"manual-changelog:\n  filename: Docs/Changes.txt\n  markup-type: bbcode\n", "text"},
    };
    write_file(source / "MyAddon.toc", toc);
    write_file(source / "Docs/Changes.txt", "* Neu: alles\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package_file);
        write_file(source / ".pkgmeta", c.package_file);
        const PackResult result = pack_project(release());
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.changelog_text, "* Neu: alles\n");
        EXPECT_EQ(result.changelog_markup, c.markup);
        EXPECT_EQ(result.changelog_file, "MyAddon/Docs/Changes.txt");
        const HistoryRecord recorded = latest_history(result.project_dir);
        EXPECT_EQ(recorded.version, result.version);
        EXPECT_EQ(recorded.changelog_file, "MyAddon/Docs/Changes.txt");
        EXPECT_EQ(recorded.changelog_markup, c.markup);
        const std::vector<std::string> names = central_names(result.zip_path);
        EXPECT_EQ(std::count(names.begin(), names.end(), "MyAddon/CHANGELOG.md"), 0);
    }
    // A run that is no release build names no changelog, though the file is packed.
    PackOptions plain = release();
    plain.apply_keywords = false;
    const PackResult unreleased = pack_project(plain);
    ASSERT_TRUE(unreleased.ok) << unreleased.message;
    const HistoryRecord recorded = latest_history(unreleased.project_dir);
    EXPECT_EQ(recorded.version, unreleased.version);
    EXPECT_EQ(recorded.changelog_file, "");
    EXPECT_EQ(recorded.changelog_markup, "");
}

}  // namespace
}  // namespace kistel
