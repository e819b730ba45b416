#include "engine/check_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/pack_project.h"
#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/support/broken_files.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The system's file operations with every slot that changes the disk refusing, counted.
struct ReadOnlyFiles {
    ReadOnlyFiles() {
        auto refuse = [this](std::error_code& error) {
            ++writes;
            error = std::make_error_code(std::errc::read_only_file_system);
        };
        files.create_new = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return no_file;
        };
        files.write = [refuse](FileHandle, const void*, std::size_t, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.write_at = [refuse](FileHandle, std::uint64_t, const void*, std::size_t,
                                  std::error_code& error) {
            refuse(error);
            return false;
        };
        files.sync = [refuse](FileHandle, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.open_append = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return AppendFile{};
        };
        files.truncate = [refuse](FileHandle, std::uint64_t, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.rename_no_replace = [refuse](const fs::path&, const fs::path&,
                                           std::error_code& error) {
            refuse(error);
            return false;
        };
        files.remove = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return false;
        };
        files.sync_folder = [refuse](const fs::path&, std::error_code& error) {
            refuse(error);
            return false;
        };
        const auto open_read = files.open_read;
        files.open_read = [this, open_read](const fs::path& path, std::uint64_t& size,
                                            std::error_code& error) {
            // The readers ahead of the writer open files on threads of their own.
            std::lock_guard<std::mutex> lock(opening);
            opened.push_back(path.filename().string());
            return open_read(path, size, error);
        };
    }

    FileOps files = system_file_ops();
    int writes = 0;
    std::mutex opening;
    std::vector<std::string> opened;  // file names, in order
};

class CheckProject : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(source / "Demo.toc", "## Interface: 110000\nKern.lua\nUI.xml\n");
        write_file(source / "Kern.lua", "print(1)\n");
        write_file(source / "UI.xml", "<Ui><Script file=\"Teil.lua\"/></Ui>\n");
        write_file(source / "Teil.lua", "-- teil\n");
        write_file(source / "Bilder" / "a.tga", std::string(70000, 'x'));
    }

    PackOptions options() const {
        PackOptions o;
        o.source_dir = source;
        o.project_name = "Demo";
        o.archive_root = root;
        return o;
    }

    TempDir tmp;
    fs::path source = tmp / "Demo";
    fs::path root = tmp / "Archiv";
};

TEST_F(CheckProject, JudgesWithoutAnyWriteAndListsWhatThePackWrites) {
    ReadOnlyFiles read_only;
    const CheckResult check = check_project(options(), read_only.files);
    ASSERT_TRUE(check.result.ok) << check.result.message;
    EXPECT_EQ(read_only.writes, 0);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(check.result.curseforge_ready);
    EXPECT_EQ(check.result.message, "Version v0001 würde erstellt (nur geprüft).");
    // Every file was opened and read as the run reads it, the large picture, which the
    // checks do not want, too.
    for (const char* name : {"Demo.toc", "Kern.lua", "UI.xml", "Teil.lua", "a.tga"}) {
        EXPECT_NE(std::find(read_only.opened.begin(), read_only.opened.end(), name),
                  read_only.opened.end())
            << name;
    }

    const PackResult packed = pack_project(options());
    ASSERT_TRUE(packed.ok) << packed.message;
    const test::ParsedArchive written = test::parse_archive(test::read_file(packed.zip_path));
    ASSERT_EQ(written.problem, "");
    ASSERT_EQ(check.entries.size(), written.centrals.size());
    for (std::size_t i = 0; i < written.centrals.size(); ++i) {
        const test::CentralHeader& entry = written.centrals[i];
        EXPECT_EQ(check.entries[i].name, entry.name);
        EXPECT_EQ(check.entries[i].size, entry.size) << entry.name;
        EXPECT_EQ(check.entries[i].is_dir, entry.name.back() == '/');
    }
    EXPECT_EQ(check.result.file_count, packed.file_count);
    EXPECT_EQ(check.result.total_bytes, packed.total_bytes);
    EXPECT_EQ(check.result.zip_path, packed.zip_path);

    // The next check takes the version after the one just written, still writing nothing.
    const CheckResult next = check_project(options(), read_only.files);
    ASSERT_TRUE(next.result.ok) << next.result.message;
    EXPECT_EQ(next.result.version, 2);
    EXPECT_EQ(read_only.writes, 0);
}

TEST_F(CheckProject, FindsWhatTheFollowedFilesLackAndFailsAsTheRunWould) {
    fs::remove(source / "Teil.lua");
    const CheckResult missing = check_project(options());
    ASSERT_TRUE(missing.result.ok) << missing.result.message;
    EXPECT_FALSE(missing.result.curseforge_ready);
    ASSERT_EQ(missing.result.warnings.size(), 1u);
    EXPECT_NE(missing.result.warnings[0].find("Teil.lua"), std::string::npos)
        << missing.result.warnings[0];

    PackOptions gone = options();
    gone.source_dir = tmp / "fehlt";
    const CheckResult failed = check_project(gone);
    EXPECT_FALSE(failed.result.ok);
    const std::string gone_text =
        "Der Quellordner existiert nicht oder ist kein Ordner: " + path_to_utf8(tmp / "fehlt");
    EXPECT_EQ(failed.result.message, gone_text);
    // In JSON a Windows path's backslashes are doubled.
    std::string gone_json;
    for (const char c : gone_text) gone_json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(check_json(failed), "{\"ok\":false,\"message\":\"" + gone_json + "\"}");
}

// A check reads every file through the run's own steps: whatever makes the run fail on a
// file it reads makes the check fail with the same message.
TEST_F(CheckProject, FailsWhereTheRunFailsOnAFileItReads) {
    std::error_code probe_error;
    fs::create_symlink(tmp / "nirgends", tmp / "probe-link", probe_error);
    const bool links_work = !probe_error;
    const fs::path outside = tmp / "draussen.lua";
    write_file(outside, "-- von draussen, kein Teil der Quelle");

    enum class Fault { cannot_open, read_fails, link_after_walk, resized_after_walk, torn };
    struct Case {
        const char* what;
        const char* file;  // below the source folder
        Fault fault;
        const char* message;    // followed by the file's path
        std::error_code cause;  // in brackets after it, when there is one
    };
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    const std::error_code broken = std::make_error_code(std::errc::io_error);
    const Case cases[] = {
        {"the TOC file cannot be opened", "Demo.toc", Fault::cannot_open,
         "Datei kann nicht gelesen werden: ", denied},
        {"a file the checks do not want cannot be opened", "Kern.lua", Fault::cannot_open,
         "Datei kann nicht gelesen werden: ", denied},
        {"the XML file the TOC loads cannot be read", "UI.xml", Fault::read_fails,
         "Datei kann nicht gelesen werden: ", broken},
        {"a large file cannot be read", "Bilder/a.tga", Fault::read_fails,
         "Datei kann nicht gelesen werden: ", broken},
        {"the package file cannot be opened", ".pkgmeta", Fault::cannot_open,
         "Paketbeschreibung kann nicht gelesen werden: ", denied},
        {"a file replaced by a link after the walk",
         "Kern.lua",
         Fault::link_after_walk,
         "Datei wurde während des Laufs ersetzt oder ist eine Verknüpfung: ",
         {}},
        {"a file of another size after the walk",
         "Kern.lua",
         Fault::resized_after_walk,
         "Datei hat sich seit dem Durchsuchen des Quellordners geändert: ",
         {}},
        {"the XML file rewritten while it is read",
         "UI.xml",
         Fault::torn,
         "Datei hat sich beim Lesen geändert und wird geladen: ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == Fault::link_after_walk && !links_work) continue;
        // Joined a name at a time, as the walk joins them: with the system's separator.
        fs::path victim = source;
        for (std::string_view rest = c.file; !rest.empty();) {
            const std::size_t slash = std::min(rest.find('/'), rest.size());
            victim /= path_from_utf8(rest.substr(0, slash));
            rest.remove_prefix(std::min(slash + 1, rest.size()));
        }
        std::string expected = c.message + path_to_utf8(victim);
        if (c.cause) expected += " (" + error_text(c.cause) + ")";
        std::vector<PackResult> outcomes;
        for (const bool check : {true, false}) {
            SCOPED_TRACE(check ? "check" : "run");
            fs::remove_all(source);
            fs::remove_all(root);
            SetUp();
            write_file(source / ".pkgmeta", "package-as: Demo\n");
            test::BrokenFiles faulty;
            std::mutex mutex;  // the readers ahead of the writer open files on their threads
            std::set<FileHandle> unread;
            switch (c.fault) {
                case Fault::cannot_open:
                    test::break_open_of(faulty, victim);
                    break;
                case Fault::read_fails:
                    test::break_read_of(faulty, victim);
                    break;
                case Fault::link_after_walk:
                case Fault::resized_after_walk:
                    // Changed as it is first opened, after the walk has seen it.
                    faulty.files.open_read = [&](const fs::path& path, std::uint64_t& size,
                                                 std::error_code& error) {
                        std::lock_guard<std::mutex> lock(mutex);
                        if (path == victim && faulty.calls++ == 0) {
                            if (c.fault == Fault::link_after_walk) {
                                fs::remove(victim);
                                fs::create_symlink(outside, victim);
                            } else {
                                // Rewritten in place: the same file, so only its size tells.
                                write_file(victim, "-- länger als zuvor, gleiche Datei nicht\n");
                            }
                        }
                        return system_file_ops().open_read(path, size, error);
                    };
                    break;
                case Fault::torn:
                    // Rewritten at the same size under each reader's hands at its first read.
                    faulty.files.open_read = [&](const fs::path& path, std::uint64_t& size,
                                                 std::error_code& error) {
                        const FileHandle handle = system_file_ops().open_read(path, size, error);
                        std::lock_guard<std::mutex> lock(mutex);
                        if (path == victim) unread.insert(handle);
                        return handle;
                    };
                    faulty.files.read = [&](FileHandle file, void* data, std::size_t size,
                                            std::size_t& got, std::error_code& error) {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            if (unread.erase(file) != 0) {
                                ++faulty.calls;
                                const std::string bytes = test::read_file(victim);
                                // The file's times move on by at least one tick of its clock.
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                write_file(victim, std::string(bytes.size(), 'X'));
                            }
                        }
                        return system_file_ops().read(file, data, size, got, error);
                    };
                    break;
            }
            PackResult outcome = check ? check_project(options(), faulty.files).result
                                       : pack_project(options(), faulty.files);
            EXPECT_GT(faulty.calls, 0) << "the fault was never met";
            EXPECT_FALSE(outcome.ok);
            EXPECT_FALSE(outcome.cancelled);
            EXPECT_EQ(outcome.message, expected);
            if (check) {
                EXPECT_FALSE(fs::exists(root)) << "a check writes nothing";
            }
            EXPECT_FALSE(fs::exists(root / "Demo" / "Demo-v0001.zip"));
            outcomes.push_back(std::move(outcome));
        }
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_EQ(outcomes[0].message, outcomes[1].message);
    }
}

TEST_F(CheckProject, StopsWhenAskedBetweenEntries) {
    for (int asks_before_stop : {1, 3, 5}) {
        SCOPED_TRACE(asks_before_stop);
        PackOptions stopped = options();
        int asked = 0;
        stopped.observer.cancelled = [&asked, asks_before_stop] {
            return ++asked >= asks_before_stop;
        };
        const CheckResult check = check_project(stopped);
        EXPECT_FALSE(check.result.ok);
        EXPECT_TRUE(check.result.cancelled);
        EXPECT_EQ(check.result.message, "Verpacken abgebrochen.");
        EXPECT_TRUE(check.entries.empty());
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(CheckProject, JsonCarriesTheEntriesAfterTheRunsKeys) {
    const CheckResult check = check_project(options());
    ASSERT_TRUE(check.result.ok);
    const std::string json = check_json(check);
    EXPECT_EQ(json.rfind("{\"ok\":true,", 0), 0u) << json;
    EXPECT_NE(json.find(",\"size\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find(",\"entries\":[{\"name\":\"Demo/\",\"size\":0},"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\":\"Demo/Bilder/a.tga\",\"size\":70000}"), std::string::npos)
        << json;
    EXPECT_EQ(json.substr(json.size() - 2), "]}");
}

}  // namespace
}  // namespace kistel
