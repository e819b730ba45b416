#pragma once

// The per-user cache of fetched libraries: one entry per repository type, repository
// address and wanted version, named by a hash of them; the libraries that are folders of
// that repository share it (external_source.h's repository_place). An entry is a folder
// holding `files` and a marker written and synced last, which repeats the whole request,
// so an entry is taken only for the request it was made for and only with a revision of
// its system's form. New entries are written into a part folder beside and published by
// one rename, under an exclusive lock per entry; a run that packs an entry's files holds
// that lock shared until its archive is finished, so nobody replaces them while they are
// read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "externals/external_source.h"
#include "platform/file_ops.h"

namespace kistel {

// What a published entry says about itself.
struct CacheMarker {
    std::string revision;  // commit hash, "r<number>" for Subversion, changeset for hg
    std::string tag;       // the tag it holds, where one was asked for ("latest" resolved)
};

class ExternalCache {
  public:
    ExternalCache(std::filesystem::path root, RepositoryType type, const ExternalRequest& request);

    const std::filesystem::path& root() const { return root_; }
    RepositoryType type() const { return type_; }
    const std::string& key() const { return key_; }
    std::filesystem::path entry() const { return root_ / key_; }
    std::filesystem::path files() const;
    std::filesystem::path lock_file() const { return root_ / (key_ + ".lock"); }

    // The entry's marker, when it is whole and was made for this very request.
    std::optional<CacheMarker> read_marker() const;

    // A new part folder for a fetch of this entry.
    std::filesystem::path new_part() const;
    // Removes what killed fetches of this entry left; only under the exclusive lock.
    void remove_leftovers() const;
    // Writes the marker into `part`, syncs it and puts the part in the entry's place.
    bool publish(const FileOps& ops, const std::filesystem::path& part, const CacheMarker& marker,
                 std::error_code& error) const;

  private:
    std::string marker_text(const CacheMarker& marker) const;

    std::filesystem::path root_;
    RepositoryType type_;
    ExternalRequest request_;
    std::string key_;
};

// What names one cache entry: the type, the address and the version asked for. Two
// requests with the same text are one library.
std::string entry_request(RepositoryType type, const ExternalRequest& request);

// True when `revision` has the form of a revision of `type`: a whole commit hash for git
// (40 or 64 hex digits) and hg (40), "r" and a number for Subversion.
bool is_revision_of(RepositoryType type, std::string_view revision);

}  // namespace kistel
