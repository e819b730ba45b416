#pragma once

// Reading one folder's names together with the kind of each, the way the system's listing
// call reports them: no entry is looked up a second time unless the listing leaves its
// kind open, and nothing is followed through a link.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
};

// Every name in `folder`, in the order the system gives them. False with `error` set when
// the folder cannot be opened or read to its end, or when the kind of a name cannot be
// found; `names` is then incomplete.
bool list_folder(const std::filesystem::path& folder, std::vector<ListedName>& names,
                 std::error_code& error);

}  // namespace kistel
