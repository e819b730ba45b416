#pragma once

// Small helpers shared by the test programs.

#include <filesystem>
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

}  // namespace kistel::test
