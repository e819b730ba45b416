#include "externals/checkout_folder.h"

#include <system_error>

#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/folder_listing.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

bool open_checkout_folder(const fs::path& checkout, const std::string& folder, fs::path& root,
                          std::string& why) {
    std::error_code error;
    FolderHandle handle;
    if (!FolderHandle::open(checkout, handle, error)) {
        why = "der geholte Stand lässt sich nicht öffnen: " + error_text(error);
        return false;
    }
    if (folder.empty()) {
        root = checkout;
        return true;
    }
    std::size_t from = 0;
    while (from <= folder.size()) {
        std::size_t end = folder.find('/', from);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(from, end - from);
        FolderHandle inner;
        if (!handle.open_child(part, inner, error)) {
            why = "der Ordner „" + folder +
                  "“ fehlt im Repository oder ist dort eine Verknüpfung (bei „" + part + "“)";
            return false;
        }
        handle = std::move(inner);
        from = end + 1;
    }
    const fs::path named = checkout / path_from_utf8(folder);
    FileIdentity seen;
    const FileIdentity& opened = handle.identity();
    if (!system_file_ops().path_status(named, seen, error) ||
        (opened.known && !opened.same_file(seen))) {
        why = "der Ordner „" + folder + "“ hat sich im geholten Stand verändert";
        return false;
    }
    root = named;
    return true;
}

}  // namespace kistel
