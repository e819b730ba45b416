#include "externals/programs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "externals/external_source.h"

namespace kistel {
namespace {

// Subversion on Windows, and some servers through it, end their lines with CR LF: a
// revision read with its CR would never match the cache's.
TEST(ProgramOutput, LinesAreTrimmedAndEmptyOnesDropped) {
    struct Case {
        std::string output;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Revision: 12\r\nLast Changed Rev: 10\r\n", {"Revision: 12", "Last Changed Rev: 10"}},
        {"a\n\n  \r\nb", {"a", "b"}},
        {"\r\n", {}},
        {"", {}},
        {"  padded  \n", {"padded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(output_lines(c.output), c.lines);
    }
    EXPECT_EQ(first_output_line("\r\n4f2a\tHEAD\r\nrest\n"), "4f2a\tHEAD");
    EXPECT_EQ(first_output_line(""), "");
}

// The reason a program gives sits on its "fatal:" (git), "svn: E…" or "abort:" (hg) line,
// which is often not its last: hints and warnings follow it.
TEST(ProgramFailure, ShowsTheLineThatSaysWhy) {
    const FetchOptions options;
    struct Case {
        std::string program;
        std::string errors;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"git", "Cloning into 'x'...\nfatal: repository not found\nhint: check the address\n", 128,
         "git meldet: fatal: repository not found"},
        {"svn", "svn: warning: W170000: no such path\r\nsvn: E200009: could not export\r\n", 1,
         "svn meldet: svn: E200009: could not export"},
        {"hg", "searching for changes\nabort: unknown revision 'x'\n(hint)\n", 255,
         "hg meldet: abort: unknown revision 'x'"},
        {"git", "warning: one\nwarning: the last\n", 1, "git meldet: warning: the last"},
        {"git", "", 3, "git meldet: Status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        ProgramResult result;
        result.started = true;
        result.exit_status = c.status;
        result.errors = c.errors;
        EXPECT_EQ(program_failure_text(c.program, result, options), c.text);
    }
}

TEST(ProgramFailure, SaysWhyAProgramDidNotRunToItsEnd) {
    FetchOptions options;
    options.time_limit = std::chrono::seconds(180);
    ProgramResult missing;
    missing.not_found = true;
    EXPECT_EQ(program_failure_text("hg", missing, options),
              "hg ist nicht installiert (nicht im Suchpfad gefunden)");
    ProgramResult slow;
    slow.started = true;
    slow.timed_out = true;
    EXPECT_EQ(program_failure_text("git", slow, options),
              "git hat nach 180 s nicht geantwortet und wurde beendet");
    ProgramResult stopped;
    stopped.started = true;
    stopped.cancelled = true;
    EXPECT_EQ(program_failure_text("svn", stopped, options), "abgebrochen");
}

// A host that cannot be reached at all, in the words of git, svn and hg, and what is not
// that: a host that answered, a program that never ran, one stopped or out of time.
TEST(ProgramFailure, TellsAHostThatDidNotAnswerFromOneThatSaidNo) {
    struct Case {
        std::string errors;
        bool started = true;
        bool timed_out = false;
        bool unreachable;
    };
    const std::vector<Case> cases = {
        {"fatal: unable to access 'https://github.com/a/b.git/': Could not resolve host: "
         "github.com\n",
         true, false, true},
        {"ssh: Could not resolve hostname example.org: Temporary failure in name resolution\n"
         "fatal: Could not read from remote repository.\n",
         true, false, true},
        {"fatal: unable to look up example.org (port 9418) (Name or service not known)\n", true,
         false, true},
        {"fatal: unable to access 'https://h/': Failed to connect to h port 443 after 3 ms: "
         "Couldn't connect to server\n",
         true, false, true},
        {"svn: E170013: Unable to connect to a repository at URL 'https://h/r/trunk'\n"
         "svn: E670002: Name or service not known\n",
         true, false, true},
        {"svn: E000111: Can't connect to host 'h': Connection refused\n", true, false, true},
        {"abort: error: Temporary failure in name resolution\n", true, false, true},
        {"abort: error: [Errno 101] Network is unreachable\n", true, false, true},
        {"fatal: repository 'https://github.com/a/none.git/' not found\n", true, false, false},
        {"svn: E170000: URL 'https://h/r/nope' doesn't exist\n", true, false, false},
        // svn says it for every repository it cannot open, this machine's too.
        {"svn: E170013: Unable to connect to a repository at URL 'file:///none/x'\n"
         "svn: E180001: Unable to open repository 'file:///none/x'\n",
         true, false, false},
        {"abort: HTTP Error 404: Not Found\n", true, false, false},
        {"", true, false, false},
        {"Could not resolve host: h\n", false, false, false},
        {"Connection timed out\n", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        ProgramResult result;
        result.started = c.started;
        result.timed_out = c.timed_out;
        result.exit_status = 128;
        result.errors = c.errors;
        EXPECT_EQ(is_connection_failure(result), c.unreachable);
    }
}

// The host an address names, as the line about an unreachable host gives it.
TEST(AddressHost, NamesTheHostWithoutUserAndPort) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://github.com/o/r.git", "github.com"},
        {"https://user:pw@git.example.org:8443/r.git", "git.example.org"},
        {"svn://svn.example.org/wow/ace3/trunk/AceDB-3.0", "svn.example.org"},
        {"ssh://git@[::1]:22/r.git", "[::1]"},
        {"git@github.com:o/r.git", "github.com"},
        {"HTTPS://Example.org/r", "Example.org"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(address_host(url), host) << url;
}

}  // namespace
}  // namespace kistel
