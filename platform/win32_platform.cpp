// Win32 side of the platform layer. All text crosses the API in UTF-16 (the W calls) or,
// where a call only exists in ANSI form, is plain ASCII; the ANSI code page never sees a
// path.

// windows.h first: the other two build on its types.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <vector>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/folder_dialog.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "platform/window.h"

namespace kistel {

namespace {

HANDLE as_handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::string utf8_from_wide(const wchar_t* text, int length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// Each Win32 error text ends in CR LF (some in a blank too); the callers append their own.
void strip_line_end(std::string& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
}

// ShellExecuteW may hand the request to shell extensions that are COM objects, so the
// calling thread needs COM; it is switched on only for the duration of the call.
class ComScope {
  public:
    ComScope()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (initialised_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool initialised_;
};

}  // namespace

// --- single running copy per user -------------------------------------------------

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) {
    const std::string mutex_name = "Local\\" + name;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutex_name.c_str());
    if (mutex == nullptr) {
        status_ = InstanceStatus::no_guard;
        return;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // The handle opened the other copy's mutex without owning it; keeping it would
        // only delay that mutex's end.
        CloseHandle(mutex);
        status_ = InstanceStatus::already_running;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    owned_ = true;
    status_ = InstanceStatus::only_instance;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (handle_ == 0) return;
    if (owned_) ReleaseMutex(as_handle(handle_));
    CloseHandle(as_handle(handle_));
}

bool raise_window_titled(const std::string& title) {
    // The only title asked for is "Kistel", pure ASCII, so the ANSI call is exact.
    HWND window = FindWindowA(nullptr, title.c_str());
    if (window == nullptr) return false;
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    return true;
}

// --- desktop ------------------------------------------------------------------------

// ShellExecuteW gives its verdict before it returns, so a request never runs on.
ShellOpenRequest::~ShellOpenRequest() = default;

ShellOpenRequest::ShellOpenRequest(ShellOpenRequest&& other) noexcept : handle_(other.handle_) {
    other.handle_ = 0;
}

ShellOpenRequest& ShellOpenRequest::operator=(ShellOpenRequest&& other) noexcept {
    handle_ = other.handle_;
    other.handle_ = 0;
    return *this;
}

ShellOpenRequest::State ShellOpenRequest::poll(ShellOpenFailure&) {
    return State::opened;
}

bool open_in_shell(const std::string& text, ShellOpenFailure& failure, ShellOpenRequest& request) {
    request = ShellOpenRequest();
    failure = ShellOpenFailure{};
    auto fail = [&](ShellOpenError error, int code = 0) {
        failure = ShellOpenFailure{error, code};
        return false;
    };
    if (text.empty()) return fail(ShellOpenError::bad_path);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0) return fail(ShellOpenError::bad_path);
    std::vector<wchar_t> wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), units) <= 0) {
        return fail(ShellOpenError::bad_path);
    }
    // ShellExecuteW looks a bare name up on the search path and takes "name:" as a URL
    // protocol, so a typed "cmd" or "https://..." would start a program instead of
    // failing. Only an existing file or folder, named absolutely, is handed over.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(wide.data(), error);
    if (error) return fail(ShellOpenError::bad_path);
    if (!std::filesystem::exists(target, error)) return fail(ShellOpenError::missing);
    const ComScope com;
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) return true;
    if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE) {
        return fail(ShellOpenError::no_handler, static_cast<int>(code));
    }
    return fail(ShellOpenError::refused, static_cast<int>(code));
}

namespace {

// Lets go of a COM object when the scope ends.
template <typename Interface>
class ComPointer {
  public:
    ComPointer() = default;
    ~ComPointer() {
        if (object_ != nullptr) object_->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    void** out() { return reinterpret_cast<void**>(&object_); }

  private:
    Interface* object_ = nullptr;
};

std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), units);
    return wide;
}

}  // namespace

FolderDialogResult choose_folder_in_system_dialog(const std::string& title,
                                                  const std::string& start, std::string& chosen) {
    chosen.clear();
    const ComScope com;
    ComPointer<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.out()))) {
        return FolderDialogResult::unavailable;
    }
    DWORD options = 0;
    dialog->GetOptions(&options);
    // Only folders, only real ones (no library or network place without a path), and the
    // program's working directory stays where it was.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOCHANGEDIR);
    const std::wstring wide_title = wide_from_utf8(title);
    if (!wide_title.empty()) dialog->SetTitle(wide_title.c_str());
    std::wstring wide_start = wide_from_utf8(start);
    std::error_code error;
    if (!wide_start.empty() && std::filesystem::is_directory(wide_start, error)) {
        wide_start = std::filesystem::path(wide_start).make_preferred().wstring();
        ComPointer<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(wide_start.c_str(), nullptr, IID_IShellItem,
                                                  folder.out()))) {
            dialog->SetFolder(folder.get());
        }
    }
    const HRESULT shown = dialog->Show(GetActiveWindow());
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return FolderDialogResult::cancelled;
    if (FAILED(shown)) return FolderDialogResult::unavailable;
    ComPointer<IShellItem> result;
    if (FAILED(dialog->GetResult(reinterpret_cast<IShellItem**>(result.out())))) {
        return FolderDialogResult::cancelled;
    }
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
        return FolderDialogResult::cancelled;
    }
    chosen = utf8_from_wide(path, static_cast<int>(wcslen(path)));
    CoTaskMemFree(path);
    return chosen.empty() ? FolderDialogResult::cancelled : FolderDialogResult::chosen;
}

bool open_in_shell(const std::string& text) {
    ShellOpenFailure failure;
    ShellOpenRequest request;
    return open_in_shell(text, failure, request);
}

std::filesystem::path profile_folder() {
    // Read in UTF-16 so that a folder such as C:\Users\Gäste keeps every letter.
    const DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    if (needed <= 1) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", value.data(), needed);
    if (length == 0 || length >= needed) return {};
    value.resize(length);
    return std::filesystem::path(value);
}

std::filesystem::path program_cache_folder() {
    const DWORD needed = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed <= 1) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), needed);
    if (length == 0 || length >= needed) return {};
    value.resize(length);
    return std::filesystem::path(value) / L"Kistel";
}

// --- files ----------------------------------------------------------------------------

std::string_view native_line_end() {
    return "\r\n";
}

void use_system_message_language() {
    // FormatMessageW already answers in the language of the system.
}

std::string error_text(const std::error_code& error) {
    // Only system_category codes are Win32 error numbers; errno values keep the C text.
    if (error.category() != std::system_category()) return error.message();
    LPWSTR buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
        nullptr);
    if (length == 0 || buffer == nullptr) return error.message();
    std::string text = utf8_from_wide(buffer, static_cast<int>(length));
    LocalFree(buffer);
    strip_line_end(text);
    return text.empty() ? error.message() : text;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) {
    error.clear();
    // No MOVEFILE_REPLACE_EXISTING: an existing target, also one whose name differs only
    // in letter case, makes the call fail with ERROR_ALREADY_EXISTS.
    if (MoveFileExW(from.c_str(), to.c_str(), 0) != 0) return true;
    error.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

}  // namespace kistel
