// move_to_trash on Windows: the shell moves the file into the recycle bin.

// windows.h first: the other headers build on its types.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/trash.h"

namespace kistel {

bool move_to_trash(const std::filesystem::path& file, std::string& failure) {
    // The list of paths ends with an empty one: two NULs after the last.
    std::wstring from = file.wstring();
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // FOF_ALLOWUNDO: into the recycle bin. Where a drive has none the shell would delete
    // for good; FOF_WANTNUKEWARNING makes it ask first instead of doing so silently.
    operation.fFlags =
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;
    const int status = SHFileOperationW(&operation);
    if (status == 0 && !operation.fAnyOperationsAborted) return true;
    failure = operation.fAnyOperationsAborted
                  ? std::string("Das Verschieben in den Papierkorb wurde abgebrochen.")
                  : "Der Papierkorb hat die Datei nicht aufgenommen (Fehler " +
                        std::to_string(status) + ").";
    return false;
}

}  // namespace kistel
