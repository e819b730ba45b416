#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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
bool kind_of(int dir, const char* name, unsigned char type, EntryKind& kind,
             std::error_code& error) {
    switch (type) {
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
    if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    kind = kind_of_mode(status.st_mode);
    return true;
}

// One entry of a listing as the system gives it.
struct RawEntry {
    const char* name;
    unsigned char type;
    std::uint64_t inode;
};

// Calls `each` with every entry of the open folder `dir`, "." and ".." included, from its
// start; false with `error` when reading fails, or as soon as `each` says false.
template <class Each>
bool read_entries(DIR* dir, Each&& each, std::error_code& error) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno == 0) return true;
            error.assign(errno, std::generic_category());
            return false;
        }
        if (!each(RawEntry{entry->d_name, entry->d_type, static_cast<std::uint64_t>(entry->d_ino)}))
            return false;
    }
}

#ifdef __linux__
// The same straight from the descriptor, which stays the caller's: no copy of it, no
// directory stream to set up and take down, a few calls less for every folder.
template <class Each>
bool read_entries(int dir, Each&& each, std::error_code& error) {
    if (::lseek(dir, 0, SEEK_SET) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error.assign(errno, std::generic_category());
            return false;
        }
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            if (!each(RawEntry{entry->d_name, entry->d_type,
                               static_cast<std::uint64_t>(entry->d_ino)})) {
                return false;
            }
            at += entry->d_reclen;
        }
    }
}
#endif

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Looks at each file and folder once more, without following a link, for its device,
// inode, size and times, and at where each link leads.
bool look_at_names(int dir, ListedName* names, std::size_t count, std::error_code& error) {
    for (std::size_t i = 0; i < count; ++i) {
        ListedName& listed = names[i];
        if (listed.kind == EntryKind::file || listed.kind == EntryKind::folder) {
            struct stat status;
            if (::fstatat(dir, listed.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                error.assign(errno, std::generic_category());
                return false;
            }
            // The entry may have been replaced between the listing and the look.
            listed.kind = kind_of_mode(status.st_mode);
            if (listed.kind == EntryKind::file || listed.kind == EntryKind::folder) {
                listed.identity = identity_of(status);
            }
        }
        if (listed.kind == EntryKind::link) {
            struct stat target;
            listed.leads_to_folder =
                ::fstatat(dir, listed.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
    }
    return true;
}

// Each folder is looked at as it is listed (see look_at_names), before `wanted` sees it;
// with `files`, each other name kept is looked at after the listing. Without `files`, each
// regular file gets the device of `folder` and the inode its listing names, as long as the
// listing's "." names the folder that was opened: that tells a file system whose listing
// gives each entry's true inode. Elsewhere (or where no "." came) the files keep no
// identity, and the caller looks at them.
template <class Source>
bool list_dir(Source&& source, int fd, std::vector<ListedName>& names, const FileIdentity* folder,
              bool files, const std::function<bool(const ListedName&)>& wanted,
              std::error_code& error) {
    const std::int64_t listed_at = folder != nullptr ? file_clock_now() : 0;
    bool inodes_hold = false;
    const std::size_t first = names.size();
    const auto each = [&](const RawEntry& entry) {
        if (is_dot_or_dot_dot(entry.name)) {
            if (folder != nullptr && entry.name[1] == '\0') {
                inodes_hold = entry.inode == folder->inode;
            }
            return true;
        }
        ListedName listed;
        listed.name = entry.name;
        if (!kind_of(fd, entry.name, entry.type, listed.kind, error)) return false;
        if (folder != nullptr && listed.kind == EntryKind::folder &&
            !look_at_names(fd, &listed, 1, error)) {
            return false;
        }
        if (listed.kind == EntryKind::file) listed.identity.inode = entry.inode;
        if (wanted && !wanted(listed)) return true;
        names.push_back(std::move(listed));
        return true;
    };
    if (!read_entries(source, each, error)) return false;
    if (folder == nullptr) return true;
    if (!files) {
        for (std::size_t i = first; i < names.size(); ++i) {
            ListedName& listed = names[i];
            if (listed.kind != EntryKind::file) continue;
            if (!inodes_hold || !folder->known) {
                listed.identity = FileIdentity{};
                continue;
            }
            listed.identity.known = true;
            listed.identity.device = folder->device;
            listed.identity.listed = listed_at;
        }
        return true;
    }
    for (std::size_t i = first; i < names.size(); ++i) {
        if (names[i].kind != EntryKind::folder && !look_at_names(fd, &names[i], 1, error)) {
            return false;
        }
    }
    return true;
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

bool listing_brings_identities() {
    return false;
}

bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error) {
    error.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        return false;
    }
    const bool complete = list_dir(dir, ::dirfd(dir), names, nullptr, false, {}, error);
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

#ifdef __linux__
bool FolderHandle::list(std::vector<ListedName>& names, std::error_code& error,
                        const std::function<bool(const ListedName&)>& wanted,
                        bool look_at_files) const {
    error.clear();
    const int fd = static_cast<int>(handle_);
    return list_dir(fd, fd, names, &identity_, look_at_files, wanted, error);
}
#else
// fdopendir takes over the descriptor it is given, so it gets a copy of its own and the
// handle stays open for the folders below.
bool FolderHandle::list(std::vector<ListedName>& names, std::error_code& error,
                        const std::function<bool(const ListedName&)>& wanted,
                        bool look_at_files) const {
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
    const bool complete =
        list_dir(dir, ::dirfd(dir), names, &identity_, look_at_files, wanted, error);
    ::closedir(dir);
    return complete;
}
#endif

bool FolderHandle::look_at(std::vector<ListedName>& names, std::error_code& error) const {
    error.clear();
    return look_at_names(static_cast<int>(handle_), names.data(), names.size(), error);
}

bool FolderHandle::share(FolderHandle& out, std::error_code& error) const {
    error.clear();
    out.release();
    const int copy = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    out.handle_ = copy;
    out.identity_ = identity_;
    return true;
}

}  // namespace kistel
