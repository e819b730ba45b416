#pragma once

// What the tests of fetching share: file:// addresses of the repositories they make, the
// programs that make them, and fetches whose caller lets go of the entry at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "externals/fetch_externals.h"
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

// The files of a fetched library's listing, without its folders.
inline std::vector<std::string> file_names(const FileList& files) {
    std::vector<std::string> names;
    for (const FileEntry& entry : files) {
        if (!entry.is_dir()) names.emplace_back(entry.relative_name());
    }
    return names;
}

// A fetch whose caller is done with the files at once, as a run is once its archive is
// finished: the entry's lock goes, so the next fetch of the entry need not wait for it.
inline FetchedExternal fetch_once(const ExternalRequest& request, const FetchOptions& options,
                                  std::vector<ExternalRequest>* nested = nullptr) {
    FetchedExternal fetched = fetch_external(request, options, nested);
    fetched.hold.reset();
    return fetched;
}

inline std::vector<FetchedExternal> fetch_all(const std::vector<ExternalRequest>& requests,
                                              const FetchOptions& options,
                                              const FetchProgress& progress = {}) {
    std::vector<FetchedExternal> fetched = fetch_externals(requests, options, progress);
    for (FetchedExternal& library : fetched) library.hold.reset();
    return fetched;
}

}  // namespace kistel::test

#define NEED(program)                                    \
    do {                                                 \
        if (!::kistel::test::have(program)) {            \
            GTEST_SKIP() << program " is not installed"; \
        }                                                \
    } while (false)
