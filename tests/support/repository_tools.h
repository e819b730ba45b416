#pragma once

// The repositories tests make with git, svn and hg: file:// addresses for them and the
// programs run with none of the user's settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_program.h"
#include "platform/utf8.h"

namespace kistel::test {

inline std::string file_url(const std::filesystem::path& path) {
    std::string text = generic_utf8(path);
    if (text.front() != '/') text = "/" + text;  // a drive letter
    return "file://" + text;
}

// Runs a program the fixture needs, with none of the user's settings; the test fails when
// the program does. Its standard output.
inline std::string run(std::vector<std::string> arguments,
                       const std::filesystem::path& where = {}) {
    ProgramRun program;
    program.arguments = std::move(arguments);
    program.working_dir = where;
    program.environment = {{"GIT_AUTHOR_NAME", "T"},
                           {"GIT_AUTHOR_EMAIL", "t@example.org"},
                           {"GIT_COMMITTER_NAME", "T"},
                           {"GIT_COMMITTER_EMAIL", "t@example.org"},
                           {"GIT_CONFIG_NOSYSTEM", "1"},
                           {"HGUSER", "T <t@example.org>"},
                           {"HGRCPATH", ""}};
    const ProgramResult result = run_program(program);
    EXPECT_TRUE(result.succeeded()) << program.arguments[0] << " " << program.arguments[1] << ": "
                                    << result.failure << result.errors;
    return result.output;
}

inline bool have(const char* program) {
    return !find_program(program).empty();
}

}  // namespace kistel::test
