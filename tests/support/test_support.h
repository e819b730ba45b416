#pragma once

// Small helpers shared by the test programs.

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::test {

// A fresh, empty folder for one test, removed again when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view utf8_name) const;

  private:
    std::filesystem::path path_;
};

// Writes `content` to `file` (binary), creating missing parent folders.
void write_file(const std::filesystem::path& file, std::string_view content);

// The whole file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// A moment as local broken-down time, the months and years counted as people write them;
// whether summer time applies is left to the system.
std::tm local_time(int year, int month, int day, int hour, int minute, int second);

// `length` bytes that deflate cannot shrink, the same ones for the same seed.
std::string random_bytes(std::size_t length, unsigned seed);

// Every folder, file and link below `root`, links not followed, by relative name: a
// folder's and a file's time of last change, a file's bytes, a link's target. Two of them
// equal: nothing below `root` was made, removed, written or touched in between.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

// For the tests that run tools through a POSIX shell: a word in single quotes that the
// shell takes as it is (UTF-8 text, or a path's UTF-8 form), whether a tool is on PATH,
// and a command run with its output dropped, true when it succeeded.
std::string shell_word(std::string_view text);
std::string shell_quoted(const std::filesystem::path& path);
bool tool_exists(const std::string& tool);
bool run_quietly(const std::string& command);

// Makes a named pipe; false where the system has none, and the caller skips then.
bool make_fifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and tells whether it came back by itself. A call
// still running after ten seconds is taken to be stuck opening a pipe; `unblock` then
// opens the pipe's other end so that the call can return and the test can end.
bool returns_by_itself(const std::function<void()>& call, const std::function<void()>& unblock);

// The environment as UTF-8 text; on Windows through its wide form, which the program reads.
std::optional<std::string> get_environment(const char* name);

// Sets a variable, or removes it when there is no value.
void set_environment(const char* name, const std::optional<std::string>& value);

// Puts a variable back as it was when the object was made.
class SavedEnvironment {
  public:
    explicit SavedEnvironment(const char* name) : name_(name), value_(get_environment(name)) {}
    ~SavedEnvironment() { set_environment(name_, value_); }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> value_;
};

// False where this process may write into a folder that has no write permission: when it
// runs as root, or on a system without POSIX permissions.
bool permissions_are_enforced();

// Where a test of denied access is to run.
enum class DenialRun {
    here,      // permissions bind this process: the test goes on
    in_child,  // the test ran again in a child and its result has been recorded here
    nowhere,   // no way to make permissions bind: the test skips
};

// Tests of denied access start with KISTEL_NEEDS_BINDING_PERMISSIONS(). As root the
// permissions would not bind, and CI runs as root; so there the current test is run once
// more in a child process that has given up the capabilities that pass over them, and its
// result counts. A child in which they still do not bind fails rather than skips.
DenialRun where_denial_binds();

#define KISTEL_NEEDS_BINDING_PERMISSIONS()                                                   \
    do {                                                                                     \
        const ::kistel::test::DenialRun kistel_where = ::kistel::test::where_denial_binds(); \
        if (kistel_where == ::kistel::test::DenialRun::in_child) return;                     \
        if (kistel_where == ::kistel::test::DenialRun::nowhere)                              \
            GTEST_SKIP() << "folder permissions cannot be made to bind here";                \
    } while (false)

}  // namespace kistel::test
