#pragma once

// What the tests of fetching share besides the repository tools: the files of a listing and
// fetches whose caller lets go of the entry at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "externals/fetch_externals.h"
#include "platform/utf8.h"
#include "tests/support/repository_tools.h"
#include "tests/support/test_support.h"

// Shell scripts stand in for programs, and repositories hold links.
#ifdef _WIN32
#define POSIX_ONLY() GTEST_SKIP() << "shell scripts and links in repositories"
#else
#define POSIX_ONLY() static_cast<void>(0)
#endif

namespace kistel::test {

inline void git_commit(const std::filesystem::path& repo, const std::string& message) {
    run({"git", "-C", path_to_utf8(repo), "add", "-A"});
    run({"git", "-C", path_to_utf8(repo), "commit", "-q", "-m", message});
}

// A git repository holding `files` (name: content) on "main", tagged `tag`; its address.
inline std::string git_library(const std::filesystem::path& repo,
                               const std::map<std::string, std::string>& files,
                               const std::string& tag = "v1") {
    run({"git", "init", "-q", "-b", "main", path_to_utf8(repo)});
    for (const auto& [name, content] : files) write_file(repo / path_from_utf8(name), content);
    git_commit(repo, "one");
    if (!tag.empty()) run({"git", "-C", path_to_utf8(repo), "tag", tag});
    return file_url(repo);
}

// A shell script that stands in for a program.
inline void make_program(const std::filesystem::path& file, const std::string& script) {
    write_file(file, "#!/bin/sh\n" + script);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// The entries the cache published below `root` (not the helpers kept beside them).
inline std::vector<std::filesystem::path> published(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->is_directory() && path_to_utf8(it->path().filename()).size() == 16) {
            entries.push_back(it->path());
        }
    }
    return entries;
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
