#pragma once

// The two halves of a fetch: the cache entry of a repository at one version, fetched,
// confirmed or taken as it stands (once per call, however many of its folders are
// libraries), and one library taken from that entry's checkout. fetch_externals.cpp has
// both; fetch_queue.cpp runs the entries of one call side by side.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "externals/fetch_externals.h"

namespace kistel {

// What names the cache entry a request's library lies in (type, repository, version), and
// what names the library itself (the same with its folder). Requests that fail their
// checks have keys too, of the address as written.
std::string entry_key_of(const ExternalRequest& request);
std::string library_key_of(const ExternalRequest& request);

// The folder of the request's library in its repository's checkout; empty: all of it.
std::string folder_of(const ExternalRequest& request);

// The entry `request` lies in, for the libraries in `folders` of its checkout. On success
// `files_root` is the checkout, `hold` the entry's lock taken shared, and `files` empty; a
// fresh checkout none of whose folders can be opened is dropped, not published. A
// `silent_host` is the request's host when it did not answer earlier in the same call:
// the entry then comes from the cache alone, as offline, in the words for that host.
struct FetchedEntry {
    FetchedEntry() = default;
    FetchedEntry(FetchedExternal fetched) : entry(std::move(fetched)) {}
    FetchedExternal entry;
    // A fresh checkout dropped since none of the folders opened: why, folder by folder.
    std::map<std::string, std::string> folder_errors;
};
FetchedEntry fetch_entry(const ExternalRequest& request, const FetchOptions& options,
                         const std::vector<std::string>& folders,
                         const std::string& silent_host = {});

// Whether the cache holds the entry `request` lies in, as far as its marker tells without
// the entry's lock: how many fetches may run at once goes by it, nothing else.
bool entry_in_cache(const ExternalRequest& request, const FetchOptions& options);

// The library `request` from `entry` (a success of fetch_entry, or its failure, which it
// then repeats): its folder opened without following a link, listed by the source walk,
// its own externals in `nested`.
FetchedExternal take_library(const FetchedEntry& fetched, const ExternalRequest& request,
                             std::vector<ExternalRequest>* nested);

}  // namespace kistel
