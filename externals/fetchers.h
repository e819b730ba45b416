#pragma once

// One fetch of a library into a new folder, one function per version-control system; the
// cache, the locks and the listing of what was fetched are fetch_externals.cpp's.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "externals/external_cache.h"
#include "externals/programs.h"

namespace kistel {

// What one fetch got: the files (in the folder it was given), the revision and the tag.
struct Fetch {
    bool ok = false;
    bool same_as_cached = false;  // the network has what the cache already holds
    bool unreachable = false;     // the fetch failed before any answer about the version
    bool cancelled = false;
    bool no_connection = false;  // the host did not answer at all (no network?)
    // A fresh checkout none of whose asked-for folders opened: why, folder by folder.
    std::map<std::string, std::string> folder_errors;
    std::string error;
    std::string revision;
    std::string tag;
    std::string note;
};

Fetch failed_fetch(const std::string& program, const ProgramResult& result,
                   const FetchOptions& options);

// Each writes the library's files into `into`, which does not exist yet; its parent is the
// fetch's own part folder, where a program may keep what it needs besides.
Fetch fetch_git(const ProgramRunner& runner, const ExternalRequest& request,
                const std::filesystem::path& into, const std::optional<CacheMarker>& cached,
                const FetchOptions& options);
Fetch fetch_svn(const ProgramRunner& runner, const ExternalRequest& request,
                const std::filesystem::path& into, const std::optional<CacheMarker>& cached,
                const FetchOptions& options);
Fetch fetch_hg(const ProgramRunner& runner, const ExternalRequest& request,
               const std::filesystem::path& into, const std::optional<CacheMarker>& cached,
               const FetchOptions& options);

}  // namespace kistel
