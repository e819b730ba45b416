#include "externals/programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace kistel
