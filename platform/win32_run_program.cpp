// run_program on Windows: CreateProcessW with a command line quoted as the C runtime's
// parser reads it back, and one reader thread per output pipe. The program is created
// suspended and put into a job object of ours before its first instruction runs, so that
// every process it starts is in the job too: a time limit or a cancel ends the job, and
// so does the system when our process ends however it ends, as the job is killed when its
// last handle closes and only we hold one (it is never inherited).

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/run_program.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

std::wstring wide(const std::string& text) {
    return path_from_utf8(text).wstring();
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted when it holds
// white space or quotes, backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The environment block: ours with the run's changes, sorted as CreateProcessW wants it.
std::wstring environment_block(const ProgramRun& run) {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
         entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool changed = false;
        for (const auto& change : run.environment) {
            if (_wcsicmp(wide(change.first).c_str(), name.c_str()) == 0) changed = true;
        }
        if (!changed) entries.push_back(text);
    }
    if (block != nullptr) FreeEnvironmentStringsW(block);
    for (const auto& change : run.environment) {
        if (change.second) entries.push_back(wide(change.first) + L"=" + wide(*change.second));
    }
    std::wstring joined;
    for (const std::wstring& entry : entries) {
        joined += entry;
        joined += L'\0';
    }
    joined += L'\0';
    return joined;
}

void read_all(HANDLE pipe, std::string& into, std::size_t limit) {
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (into.size() < limit)
            into.append(buffer, std::min<std::size_t>(got, limit - into.size()));
    }
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    HANDLE* put() { return &handle_; }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace

std::filesystem::path find_program(const std::string& name) {
    if (name.empty()) return {};
    const std::filesystem::path given = path_from_utf8(name);
    const std::vector<std::wstring> endings = {L"", L".exe", L".com", L".bat", L".cmd"};
    if (given.has_parent_path()) {
        for (const std::wstring& ending : endings) {
            std::filesystem::path candidate = given;
            candidate += ending;
            if (is_file(candidate)) return candidate;
        }
        return {};
    }
    const wchar_t* path_variable = _wgetenv(L"PATH");
    const std::wstring search = path_variable != nullptr ? path_variable : L"";
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(L';', start);
        if (end == std::wstring::npos) end = search.size();
        const std::filesystem::path folder(search.substr(start, end - start));
        // Only absolute entries: the working directory may be the folder being worked on.
        if (folder.is_absolute()) {
            for (const std::wstring& ending : {std::wstring(L".exe"), std::wstring(L".com")}) {
                std::filesystem::path candidate = folder / given;
                candidate += ending;
                if (is_file(candidate)) return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    if (run.arguments.empty()) {
        result.failure = "kein Programm angegeben";
        return result;
    }
    std::filesystem::path program = find_program(run.arguments.front());
    if (program.empty()) {
        result.not_found = true;
        result.failure = run.arguments.front() + " ist nicht installiert (nicht im Suchpfad)";
        return result;
    }
    const std::wstring extension = program.extension().wstring();
    if (_wcsicmp(extension.c_str(), L".bat") == 0 || _wcsicmp(extension.c_str(), L".cmd") == 0) {
        // A batch file runs through cmd.exe, whose quoting rules no argument vector survives.
        result.failure = run.arguments.front() + " ist eine Stapeldatei und wird nicht gestartet";
        return result;
    }

    // Found from where we stand; the program starts in its working folder.
    std::error_code absolute_error;
    program = std::filesystem::absolute(program, absolute_error);
    const auto fail = [&](DWORD error) {
        result.failure =
            run.arguments.front() + " konnte nicht gestartet werden: " +
            error_text(std::error_code(static_cast<int>(error), std::system_category()));
        return result;
    };

    // A null security description: the job's handle is not inheritable.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) return fail(GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // No error dialog either: a program that crashes ends instead of waiting for a click.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return fail(GetLastError());
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle output_read, output_write, error_read, error_write;
    if (!CreatePipe(output_read.put(), output_write.put(), &inherit, 0) ||
        !CreatePipe(error_read.put(), error_write.put(), &inherit, 0)) {
        result.failure =
            error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        return result;
    }
    SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(error_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));

    std::wstring command_line;
    append_argument(command_line, program.wstring());
    for (std::size_t i = 1; i < run.arguments.size(); ++i) {
        append_argument(command_line, wide(run.arguments[i]));
    }
    std::wstring environment = environment_block(run);
    std::error_code folder_error;
    const std::wstring working_dir =
        run.working_dir.empty()
            ? std::wstring()
            : std::filesystem::absolute(run.working_dir, folder_error).wstring();

    // Only the three standard handles are inherited, not whatever else is open in here:
    // without the list the program would inherit every inheritable handle, among them the
    // pipes another thread is just making for a program of its own.
    HANDLE inherited[3] = {input.get(), output_write.get(), error_write.get()};
    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_memory(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
        return fail(GetLastError());
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        return fail(error);
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = error_write.get();
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION process{};
    const BOOL created =
        CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                           EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), working_dir.empty() ? nullptr : working_dir.c_str(),
                       &startup.StartupInfo, &process);
    const DWORD create_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    output_write.reset();
    error_write.reset();
    if (!created) return fail(create_error);
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // Suspended until it is in the job: nothing it starts can be outside.
    if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return fail(error);
    }
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateJobObject(job.get(), 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return fail(error);
    }
    result.started = true;

    std::thread output_reader(read_all, output_read.get(), std::ref(result.output),
                              run.output_limit);
    std::thread error_reader(read_all, error_read.get(), std::ref(result.errors), run.output_limit);
    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    bool stopped = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (run.cancelled && run.cancelled()) {
            result.cancelled = true;
        } else if (run.time_limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
        } else {
            continue;
        }
        TerminateJobObject(job.get(), 1);
        stopped = true;
        break;
    }
    if (stopped) WaitForSingleObject(process.hProcess, INFINITE);
    // What the program left running would keep the pipes open: the job ends it too.
    TerminateJobObject(job.get(), 1);
    output_reader.join();
    error_reader.join();
    DWORD exit_code = 0;
    if (!stopped && GetExitCodeProcess(process.hProcess, &exit_code)) {
        result.exit_status = static_cast<int>(exit_code);
    }
    return result;
}

}  // namespace kistel
