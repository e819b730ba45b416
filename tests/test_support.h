#pragma once

// Small helpers shared by the test programs.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// Makes a named pipe; false where the system has none, and the caller skips then.
bool make_fifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and tells whether it came back by itself. A call
// still running after ten seconds is taken to be stuck opening a pipe; `unblock` then
// opens the pipe's other end so that the call can return and the test can end.
bool returns_by_itself(const std::function<void()>& call, const std::function<void()>& unblock);

}  // namespace kistel::test
