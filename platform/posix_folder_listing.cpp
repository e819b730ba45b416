#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_listing.h"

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

}  // namespace

bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error) {
    error.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        return false;
    }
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
        ListedName listed{.name = entry->d_name};
        if (!kind_of(dir, *entry, listed.kind, error)) {
            complete = false;
            break;
        }
        names.push_back(std::move(listed));
    }
    ::closedir(dir);
    return complete;
}

}  // namespace kistel
