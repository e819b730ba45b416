// run_program's Windows side (system_run_program.h): CreateProcessW with a command line quoted as
// the C runtime's parser reads it back, and one reader thread per output pipe. The program is
// created suspended and put into a job object of ours before its first instruction runs, so that
// every process it starts is in the job too: a time limit or a cancel ends the job, and
// so does the system when our process ends however it ends, as the job is killed when its
// last handle closes and only we hold one (it is never inherited).

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_run_program.h"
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
    // Hands the handle over, no longer closing it.
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

SpawnFailure last_error_failure(DWORD error) {
    return SpawnFailure{std::error_code(static_cast<int>(error), std::system_category())};
}

// A job that ends every process in it once its last handle closes, and lets none of them
// wait for a click on an error dialog: a program that crashes ends instead. A null security
// description: the job's handle is not inheritable.
bool make_job(Handle& job, SpawnFailure& failure) {
    job.reset(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) {
        failure = last_error_failure(GetLastError());
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        failure = last_error_failure(GetLastError());
        return false;
    }
    return true;
}

// The program's three standard handles and our ends of its output pipes.
struct Pipes {
    Handle output_read, output_write;
    Handle error_read, error_write;
    Handle input;
};

bool make_pipes(Pipes& pipes, SpawnFailure& failure) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(pipes.output_read.put(), pipes.output_write.put(), &inherit, 0) ||
        !CreatePipe(pipes.error_read.put(), pipes.error_write.put(), &inherit, 0)) {
        failure = last_error_failure(GetLastError());
        failure.program_start = false;
        return false;
    }
    SetHandleInformation(pipes.output_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(pipes.error_read.get(), HANDLE_FLAG_INHERIT, 0);
    pipes.input.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr));
    return true;
}

std::wstring command_line(const std::filesystem::path& program, const ProgramRun& run) {
    std::wstring line;
    append_argument(line, program.wstring());
    for (std::size_t i = 1; i < run.arguments.size(); ++i) {
        append_argument(line, wide(run.arguments[i]));
    }
    return line;
}

// Creates the program suspended, with only the three standard handles inherited, not
// whatever else is open in here: without the list the program would inherit every
// inheritable handle, among them the pipes another thread is just making for a program of
// its own.
bool create_suspended(const std::filesystem::path& program, const ProgramRun& run,
                      const Pipes& pipes, PROCESS_INFORMATION& process, SpawnFailure& failure) {
    std::wstring line = command_line(program, run);
    std::wstring environment = environment_block(run);
    std::error_code folder_error;
    const std::wstring working_dir =
        run.working_dir.empty()
            ? std::wstring()
            : std::filesystem::absolute(run.working_dir, folder_error).wstring();

    HANDLE inherited[3] = {pipes.input.get(), pipes.output_write.get(), pipes.error_write.get()};
    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_memory(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
        failure = last_error_failure(GetLastError());
        return false;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        failure = last_error_failure(GetLastError());
        DeleteProcThreadAttributeList(attributes);
        return false;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = pipes.input.get();
    startup.StartupInfo.hStdOutput = pipes.output_write.get();
    startup.StartupInfo.hStdError = pipes.error_write.get();
    startup.lpAttributeList = attributes;
    const BOOL created =
        CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                           EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), working_dir.empty() ? nullptr : working_dir.c_str(),
                       &startup.StartupInfo, &process);
    const DWORD create_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) failure = last_error_failure(create_error);
    return created != 0;
}

// Suspended until it is in the job: nothing it starts can be outside.
bool start_in_job(const Handle& job, const PROCESS_INFORMATION& process, SpawnFailure& failure) {
    if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
        failure = last_error_failure(GetLastError());
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return false;
    }
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        failure = last_error_failure(GetLastError());
        TerminateJobObject(job.get(), 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return false;
    }
    return true;
}

// The program in its job, with one reader thread per output pipe.
class JobProgram final : public StartedProgram {
  public:
    JobProgram(Handle& job, Handle& process, Handle& thread, Pipes& pipes, std::size_t output_limit)
        : job_(job.release()),
          process_(process.release()),
          thread_(thread.release()),
          output_read_(pipes.output_read.release()),
          error_read_(pipes.error_read.release()),
          output_reader_(read_all, output_read_.get(), std::ref(output_), output_limit),
          error_reader_(read_all, error_read_.get(), std::ref(errors_), output_limit) {}

    ~JobProgram() override {
        if (output_reader_.joinable()) end_readers();
    }

    bool pump(std::chrono::milliseconds interval) override {
        return WaitForSingleObject(process_.get(), static_cast<DWORD>(interval.count())) ==
               WAIT_TIMEOUT;
    }

    void stop() override { TerminateJobObject(job_.get(), 1); }

    ProgramEnd reap() override {
        end_readers();
        ProgramEnd end;
        end.output = std::move(output_);
        end.errors = std::move(errors_);
        DWORD exit_code = 0;
        if (GetExitCodeProcess(process_.get(), &exit_code)) {
            end.exit_status = static_cast<int>(exit_code);
        }
        return end;
    }

  private:
    // What the program left running would keep the pipes open: the job ends it too.
    void end_readers() {
        TerminateJobObject(job_.get(), 1);
        output_reader_.join();
        error_reader_.join();
    }

    Handle job_;
    Handle process_;
    Handle thread_;
    Handle output_read_;
    Handle error_read_;
    std::string output_;
    std::string errors_;
    std::thread output_reader_;
    std::thread error_reader_;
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

bool starts_through_interpreter(const std::filesystem::path& program) {
    const std::wstring extension = program.extension().wstring();
    return _wcsicmp(extension.c_str(), L".bat") == 0 || _wcsicmp(extension.c_str(), L".cmd") == 0;
}

std::unique_ptr<StartedProgram> spawn_program(const std::filesystem::path& program,
                                              const ProgramRun& run, SpawnFailure& failure) {
    Handle job;
    if (!make_job(job, failure)) return nullptr;
    Pipes pipes;
    if (!make_pipes(pipes, failure)) return nullptr;
    PROCESS_INFORMATION process{};
    const bool created = create_suspended(program, run, pipes, process, failure);
    // The program's ends are its own; ours would hold its output pipes open.
    pipes.output_write.reset();
    pipes.error_write.reset();
    if (!created) return nullptr;
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    if (!start_in_job(job, process, failure)) return nullptr;
    return std::make_unique<JobProgram>(job, process_handle, thread_handle, pipes,
                                        run.output_limit);
}

}  // namespace kistel
