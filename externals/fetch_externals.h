#pragma once

// Fetching the external libraries a package file names with the programs authors already
// have (git, svn, hg), through a per-user cache, and listing the files of each that go into
// the archive.
//
// The cache holds one folder per repository and wanted version (external_cache.h): the
// checkout of that repository, from which each library that is a folder of it is taken,
// opened part by part without following a link (checkout_folder.h). A fetch is written
// into a folder of its own beside it and published by one rename once a marker file has
// been written and synced, all under a lock per entry, so a killed run or a full disk
// leaves at most a leftover the next run of that entry removes, never an entry that looks
// whole. A fetched library's files are listed by the source walk, with the identity of
// each, and its entry stays locked (shared) as long as the caller keeps the result's
// `hold`: the files read later are the ones listed, of the revision named.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "externals/external_source.h"
#include "pkgmeta/package_description.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "selection/file_entry.h"
#include "selection/tree_walk.h"

namespace kistel {

// How long one call of git, svn or hg may take before it is stopped and the external
// counts as failed.
inline constexpr std::chrono::milliseconds external_program_time_limit = std::chrono::minutes(3);

// The most libraries one fetch lists, nested ones included: libraries that name each other
// again and again, or themselves in other versions, would multiply at every level.
inline constexpr std::size_t external_library_limit = 1000;

// The cache folder of this user: kistel/externals below the program's cache folder
// (platform's program_cache_folder); empty when the system names none.
std::filesystem::path default_externals_cache();

// A package file's external as a request.
ExternalRequest external_request(const ExternalLibrary& library);

// The externals the package file at the top of `folder` names, in its order, with their
// paths as written; none when there is no such file or it cannot be read.
std::vector<ExternalRequest> read_external_requests(const std::filesystem::path& folder);

struct FetchOptions {
    std::filesystem::path cache_root;  // empty: default_externals_cache()
    bool offline = false;              // never ask the network: the cache or nothing
    std::chrono::milliseconds time_limit = external_program_time_limit;
    // Asked while a program runs, from each thread that fetches (several at once); true
    // stops it at once.
    std::function<bool()> cancelled;
    const FileOps* file_ops = nullptr;  // the marker file's writes; null: the system's
    // Take file:// addresses: repositories on this machine. Off, a package file from
    // someone else cannot pack the user's own repositories.
    bool allow_local = false;
    // Start no program, ask no network and write nothing, the cache included: only what
    // the cache already holds is taken, and a library it lacks is not checked.
    bool dry_run = false;
};

struct FetchedExternal {
    bool ok = false;
    std::string path;  // below the package folder (a nested external's with its parent's)
    std::string url;
    std::string revision;  // commit hash, "r<number>" for Subversion, changeset for hg
    std::string tag;       // the tag fetched, where one was asked for ("latest" resolved)
    bool from_cache = false;
    bool missing_program = false;  // git, svn or hg is not installed
    bool cancelled = false;
    bool not_checked = false;    // a dry run found nothing of it in the cache
    bool local_refused = false;  // a file:// address, and local libraries are not allowed
    bool no_connection = false;  // its host did not answer at all (no network?)
    std::string note;            // worth saying although it worked (an older cached revision)
    std::string error;           // why it failed, in the user's words
    bool walk_failed = false;    // the listing stopped: `walk_failure` says where
    WalkFailure walk_failure;
    std::filesystem::path files_root;  // its folder in the cache entry's checkout
    // What goes into the archive, relative to files_root and sorted, each with the identity
    // the walk saw: no dot file (version-control data among them), nothing its own package
    // file ignores, nothing at or below a nested external's path, and for a nested external
    // nothing the package file of a library it lies in ignores. Links and special files
    // are left out and kept in `files.left_out()`.
    FileList files;
    // The `ignore` patterns of its own package file, which hold for the libraries that file
    // names as well.
    std::vector<std::string> own_ignore;
    // The cache entry's lock, taken shared: while it is held nobody replaces the files.
    std::shared_ptr<FileLock> hold;
};

struct FetchProgress {
    // Called before each fetch: its number (from 1), how many are known so far, its path.
    std::function<void(std::size_t number, std::size_t count, const std::string& path)> starting;
};

// How many fetches one call runs at once...
std::size_t parallel_fetches();
// ...and, beside them, checks of entries the cache holds already (a question to a host,
// mostly answered in one round trip): all of one call's, up to this many.
constexpr std::size_t most_checks_at_once = 16;

// Fetches every request in order; an external whose own package file names externals is
// followed by them (their paths joined below its own), and what that package file ignores
// is left out of them too, as paths below the library that names them. Libraries that are
// folders of one repository at one version are taken from one cache entry, its checkout,
// fetched or checked once; the entries known at a time are fetched side by side, a few at
// once (`parallel_fetches`; those the cache holds, only to be checked, all at once), and
// the results come in the order the sequence of requests
// gives. A nested request for the address and version of one of its ancestors is refused (a
// library naming itself would be fetched without end). A request for an entry fetched
// earlier in the same call takes that fetch. Nested ones that would take the list past
// `external_library_limit` are left out, and the
// library that names them says so in its note. Failures are entries with ok false; the
// others are still fetched, unless the run is cancelled.
std::vector<FetchedExternal> fetch_externals(const std::vector<ExternalRequest>& requests,
                                             const FetchOptions& options,
                                             const FetchProgress& progress = {});

// One request, without its nested externals (their requests are returned in `nested`).
FetchedExternal fetch_external(const ExternalRequest& request, const FetchOptions& options,
                               std::vector<ExternalRequest>* nested = nullptr);

}  // namespace kistel
