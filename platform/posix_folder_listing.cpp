#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/folder_listing.h"
#include "platform/posix_identity.h"

namespace kistel {

namespace {

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

// DT_UNKNOWN: the file system keeps no type in its folders, so the entry itself is looked
// at, without following a link.
bool kind_of(DIR* dir, const dirent& entry, EntryKind& kind, std::error_code& error) {
    switch (entry.d_type) {
        case DT_DIR:
            kind = EntryKind::folder;
            return true;
        case DT_REG:
            kind = EntryKind::file;
            return true;
        case DT_LNK:
            kind = EntryKind::link;
            return true;
        case DT_UNKNOWN:
            break;
        default:
            kind = EntryKind::other;
            return true;
    }
    struct stat status;
    if (::fstatat(::dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    kind = kind_of_mode(status.st_mode);
    return true;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// With `identities`, every file and folder is looked at once more (without following a
// link) for its device, inode, size and times.
bool list_dir(DIR* dir, std::vector<ListedName>& names, bool identities, std::error_code& error) {
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                error.assign(errno, std::generic_category());
                complete = false;
            }
            break;
        }
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        ListedName listed;
        listed.name = entry->d_name;
        if (!kind_of(dir, *entry, listed.kind, error)) {
            complete = false;
            break;
        }
        if (identities && (listed.kind == EntryKind::file || listed.kind == EntryKind::folder)) {
            struct stat status;
            if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                error.assign(errno, std::generic_category());
                complete = false;
                break;
            }
            // The entry may have been replaced between the listing and the look.
            listed.kind = kind_of_mode(status.st_mode);
            if (listed.kind == EntryKind::file || listed.kind == EntryKind::folder) {
                listed.identity = identity_of(status);
            }
        }
        if (identities && listed.kind == EntryKind::link) {
            struct stat target;
            listed.leads_to_folder =
                ::fstatat(::dirfd(dir), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        names.push_back(std::move(listed));
    }
    return complete;
}

bool opened_folder(int fd, std::intptr_t& handle, FileIdentity& identity, std::error_code& error) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error.assign(errno, std::generic_category());
        ::close(fd);
        return false;
    }
    handle = fd;
    identity = identity_of(status);
    return true;
}

}  // namespace

bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error) {
    error.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        return false;
    }
    const bool complete = list_dir(dir, names, false, error);
    ::closedir(dir);
    return complete;
}

FolderHandle::~FolderHandle() {
    release();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(other.handle_), identity_(other.identity_) {
    other.handle_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        identity_ = other.identity_;
        other.handle_ = -1;
    }
    return *this;
}

void FolderHandle::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool FolderHandle::open(const std::filesystem::path& folder, FolderHandle& out,
                        std::error_code& error) {
    error.clear();
    out.release();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return opened_folder(fd, out.handle_, out.identity_, error);
}

bool FolderHandle::open_child(std::string_view name, FolderHandle& out,
                              std::error_code& error) const {
    error.clear();
    out.release();
    const std::string own(name);
    const int fd = ::openat(static_cast<int>(handle_), own.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return opened_folder(fd, out.handle_, out.identity_, error);
}

// fdopendir takes over the descriptor it is given, so it gets a copy of its own and the
// handle stays open for the folders below.
bool FolderHandle::list(std::vector<ListedName>& names, std::error_code& error) const {
    error.clear();
    const int copy = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        ::close(copy);
        return false;
    }
    // A copy shares its read position with the original; start at the first entry.
    ::rewinddir(dir);
    const bool complete = list_dir(dir, names, true, error);
    ::closedir(dir);
    return complete;
}

}  // namespace kistel
