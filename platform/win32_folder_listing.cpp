#include <windows.h>

#include <algorithm>

#include "platform/folder_listing.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// The common cases keep the portable error codes that the other systems give, so a
// message reads the same everywhere; anything else stays a Win32 error.
std::error_code listing_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_DIRECTORY:
            return std::make_error_code(std::errc::not_a_directory);
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        default:
            return std::error_code(static_cast<int>(code), std::system_category());
    }
}

// Only symbolic links and junctions are links to the user; other reparse points (cloud
// placeholders, deduplicated files) are ordinary files and folders and must be packed.
EntryKind kind_of(const WIN32_FIND_DATAW& data) {
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
        return EntryKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::file;
}

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error) {
    error.clear();
    // FindFirstFile reports a plain file as an empty match; ask for the folder first so
    // that a file named as a folder fails the way it does elsewhere.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = listing_error(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = listing_error(ERROR_DIRECTORY);
        return false;
    }
    const std::filesystem::path pattern = folder / L"*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root has no "."
        error = listing_error(code);
        return false;
    }
    bool complete = true;
    do {
        if (is_dot_or_dot_dot(data.cFileName)) continue;
        ListedName listed;
        listed.name = path_to_utf8(std::filesystem::path(data.cFileName));
        listed.kind = kind_of(data);
        if (listed.kind == EntryKind::file || listed.kind == EntryKind::folder) {
            listed.identity.size =
                (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            listed.identity.modified = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime);
        }
        listed.leads_to_folder = listed.kind == EntryKind::link &&
                                 (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        names.push_back(std::move(listed));
    } while (FindNextFileW(find, &data));
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        error = listing_error(code);
        complete = false;
    }
    FindClose(find);
    return complete;
}

bool listing_brings_identities() {
    return true;
}

// Windows lists folders by path only; each folder below is checked not to be a link when
// it is opened, and the files are checked again when they are read.
FolderHandle::~FolderHandle() = default;
FolderHandle::FolderHandle(FolderHandle&& other) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept = default;
void FolderHandle::release() {
    path_.clear();
}

namespace {

bool open_folder_at(const std::filesystem::path& path, bool follow, std::filesystem::path& out,
                    FileIdentity& identity, std::error_code& error) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = listing_error(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool fine = GetFileInformationByHandle(handle, &information) != 0;
    if (!fine) {
        error = listing_error(GetLastError());
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = listing_error(ERROR_DIRECTORY);
        fine = false;
    } else if (!follow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
            tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
            tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            fine = false;
        }
    }
    CloseHandle(handle);
    if (!fine) return false;
    out = path;
    identity = FileIdentity{
        .known = true,
        .device = information.dwVolumeSerialNumber,
        .inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                 information.nFileIndexLow,
    };
    return true;
}

}  // namespace

bool FolderHandle::open(const std::filesystem::path& folder, FolderHandle& out,
                        std::error_code& error) {
    error.clear();
    return open_folder_at(folder, true, out.path_, out.identity_, error);
}

bool FolderHandle::open_child(std::string_view name, FolderHandle& out,
                              std::error_code& error) const {
    error.clear();
    return open_folder_at(path_ / path_from_utf8(name), false, out.path_, out.identity_, error);
}

// The listing brings size and times along, so filtering afterwards costs nothing.
bool FolderHandle::list(std::vector<ListedName>& names, std::error_code& error,
                        const std::function<bool(const ListedName&)>& wanted, bool) const {
    const std::size_t first = names.size();
    const bool complete = list_folder(path_, names, error);
    if (wanted) {
        const auto dropped =
            std::remove_if(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(),
                           [&wanted](const ListedName& n) { return !wanted(n); });
        names.erase(dropped, names.end());
    }
    return complete;
}

bool FolderHandle::look_at(std::vector<ListedName>&, std::error_code& error) const {
    error.clear();
    return true;
}

bool FolderHandle::share(FolderHandle& out, std::error_code& error) const {
    error.clear();
    out.path_ = path_;
    out.identity_ = identity_;
    return true;
}

}  // namespace kistel
