#pragma once

// Reading one folder's names together with the kind of each, the way the system's listing
// call reports them: no entry is looked up a second time unless the listing leaves its
// kind open, and nothing is followed through a link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

enum class EntryKind {
    folder,
    file,   // a regular file
    link,   // a symbolic link, and on Windows a junction; never followed
    other,  // a device, pipe, socket or anything else
};

struct ListedName {
    std::string name;  // UTF-8, never "." or ".."
    EntryKind kind = EntryKind::other;
    // Of the entry itself, never of what a link leads to, for files and folders. Filled in
    // only by FolderHandle::list; on Windows without device and inode (`known` false).
    FileIdentity identity;
    // A link whose target is a folder, as far as the listing can tell; nothing is read
    // through it.
    bool leads_to_folder = false;
};

// True where the listing itself says each entry's identity (Windows), so that looking at
// the entries once more (FolderHandle::look_at) costs nothing and gains nothing.
bool listing_brings_identities();

// Every name in `folder`, in the order the system gives them. False with `error` set when
// the folder cannot be opened or read to its end, or when the kind of a name cannot be
// found; `names` is then incomplete.
bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error);

// An open folder, for a walk that must not be led anywhere else while it goes on: each
// folder below it is opened from its parent's handle, never through a link, so a folder
// swapped for a link after it was listed cannot take the walk out of the tree.
class FolderHandle {
  public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens `folder` as it is named, links on the way followed: the one the user chose.
    static bool open(const std::filesystem::path& folder, FolderHandle& out,
                     std::error_code& error);
    // Opens the folder `name` (UTF-8, one component) inside this one; a link or anything
    // but a folder in its place is refused.
    bool open_child(std::string_view name, FolderHandle& out, std::error_code& error) const;
    // Every name in the folder that `wanted` keeps (all of them without it), with its kind.
    // Each folder is looked at as look_at does, before `wanted` sees it; the other names
    // are looked at only when `wanted` keeps them, and only with `look_at_files`. Without
    // it they have what the listing brings along: on Windows their size and time, on POSIX
    // systems each regular file's device and inode with `identity.listed` set, where the
    // listing's inodes can be trusted (else none: look_at gives it).
    bool list(std::vector<ListedName>& names, std::error_code& error,
              const std::function<bool(const ListedName&)>& wanted = {},
              bool look_at_files = true) const;
    // Looks at each file and folder of `names`, listed from this folder, once more without
    // following a link, for its identity, and at where each link leads. An entry replaced
    // since the listing gets its new kind. Nothing to do on Windows, whose listing says it.
    bool look_at(std::vector<ListedName>& names, std::error_code& error) const;
    // A second handle on this folder, for a look on another thread.
    bool share(FolderHandle& out, std::error_code& error) const;
    // Of the folder itself.
    const FileIdentity& identity() const { return identity_; }

  private:
    void release();

    std::intptr_t handle_ = -1;   // a folder descriptor on POSIX
    std::filesystem::path path_;  // on Windows, which lists by path
    FileIdentity identity_;
};

}  // namespace kistel
