#include "write/archive_writing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plan/archive_plan.h"
#include "tests/support/test_support.h"
#include "write/part_file.h"
#include "write/release_build.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const ArchivePlan& plan) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) names.push_back(plan.name_of(i).text());
    return names;
}

// The plan of the files below tmp/src, an addon archived below tmp/root.
bool plan_of(const test::TempDir& tmp, ArchivePlan& plan, std::string& message) {
    PackOptions options;
    options.source_dir = tmp / "src";
    options.project_name = "Addon";
    options.archive_root = tmp / "root";
    Findings findings;
    return plan_archive(options, plan, findings, message);
}

// Writes the plan into tmp/root/Addon.zip; `adjust` sets what else the write needs.
bool write_into(const test::TempDir& tmp, const ArchivePlan& plan, const PreparedFiles& prepared,
                const std::vector<EntryListener>& listeners,
                const std::function<void(ArchiveWrite&)>& adjust, WrittenArchive& written,
                std::string& message) {
    fs::create_directories(tmp / "root");
    const FileOps& files = system_file_ops();
    PartFile part(files);
    std::error_code error;
    if (!part.create(tmp / "root/Addon.zip", error)) {
        message = error.message();
        return false;
    }
    const std::function<void(const PackProgress&)> no_progress;
    const std::function<bool()> never;
    ArchiveWrite write{files, part.handle(), prepared, listeners, no_progress, never};
    if (adjust) adjust(write);
    if (!write_archive(plan, write, written, message)) return false;
    if (!part.close(error)) {
        message = error.message();
        return false;
    }
    part.keep();
    return true;
}

// The writer offers a listener what the archive holds of every file it reads whole or
// takes from memory, in archive order, and says when it is done.
TEST(ArchiveWriting, ListenersGetTheBytesAsWritten) {
    test::TempDir tmp;
    test::write_file(tmp / "src/Addon.toc", "## Interface: 110000\n");
    test::write_file(tmp / "src/a.xml", "<Ui/>");
    test::write_file(tmp / "src/big.blp", std::string(300 * 1024, 'b'));
    ArchivePlan plan;
    std::string message;
    ASSERT_TRUE(plan_of(tmp, plan, message)) << message;
    ASSERT_EQ(names_of(plan),
              (std::vector<std::string>{"src/", "src/Addon.toc", "src/a.xml", "src/big.blp"}));

    const PreparedFiles prepared{{1, "## Interface: 120000\n"}};
    std::vector<std::pair<std::string, std::string>> heard;
    std::vector<std::pair<std::string, std::size_t>> heard_large;
    int done = 0;
    const std::vector<EntryListener> listeners{
        EntryListener{
            .wants = [](const PlannedEntry&) { return true; },
            .take =
                [&](const PlannedEntry& entry, std::string_view bytes) {
                    heard.emplace_back(plan.file_of(entry).relative_name(), bytes);
                },
            .done = [&]() { ++done; },
        },
        // Wants large files too: the writer reads them whole for it, and only for it.
        EntryListener{
            .wants =
                [&](const PlannedEntry& entry) {
                    return plan.file_of(entry).relative_name() != "a.xml";
                },
            .wants_large = true,
            .take =
                [&](const PlannedEntry& entry, std::string_view bytes) {
                    heard_large.emplace_back(plan.file_of(entry).relative_name(), bytes.size());
                },
            .done = {},
        }};
    WrittenArchive written;
    ASSERT_TRUE(write_into(tmp, plan, prepared, listeners, {}, written, message)) << message;

    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{
                         {"Addon.toc", "## Interface: 120000\n"}, {"a.xml", "<Ui/>"}}));
    EXPECT_EQ(heard_large, (std::vector<std::pair<std::string, std::size_t>>{
                               {"Addon.toc", 21u}, {"big.blp", 300u * 1024u}}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(written.file_count, 3u);
    EXPECT_EQ(written.total_bytes, 21u + 5u + 300u * 1024u);
    const std::string archive = test::read_file(tmp / "root/Addon.zip");
    EXPECT_NE(archive.find("## Interface: 120000\n"), std::string::npos);
    EXPECT_EQ(archive.find("## Interface: 110000\n"), std::string::npos);
}

// A listener that takes bytes on any thread sees each file once, with the bytes the archive
// holds: a file written anew with its new bytes, whoever read it. The keyword scan, which is
// such a listener, names its files in archive order however the readers ran.
TEST(ArchiveWriting, ListenersOnAnyThreadSeeEachFileOnceAsWritten) {
    test::TempDir tmp;
    test::write_file(tmp / "src/Addon.toc", "## Interface: 110000\n");
    constexpr int file_count = 60;
    for (int i = 0; i < file_count; ++i) {
        // Some large enough to be offered only to listeners that want large files.
        const std::string padding(i % 7 == 0 ? 80 * 1024 : 10, ' ');
        test::write_file(tmp / ("src/f" + std::to_string(100 + i) + ".lua"),
                         "-- @left-" + std::to_string(i) + "@" + padding + "\n");
    }
    ArchivePlan plan;
    std::string message;
    ASSERT_TRUE(plan_of(tmp, plan, message)) << message;
    std::size_t rewritten_entry = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (plan.name_of(i).text() == "src/f105.lua") rewritten_entry = i;
    }
    ASSERT_NE(rewritten_entry, 0u);

    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> heard;  // file: the bytes of each offer
    std::map<std::string, std::vector<std::string>> heard_small;
    auto hear = [&](auto& into) {
        return [&](const PlannedEntry& entry, std::string_view bytes) {
            const std::lock_guard<std::mutex> lock(mutex);
            into[std::string(plan.file_of(entry).relative_name())].emplace_back(bytes);
        };
    };
    KeywordScan scan(false, false);
    const std::vector<EntryListener> listeners{
        EntryListener{.wants = [](const PlannedEntry&) { return true; },
                      .wants_large = true,
                      .any_thread = true,
                      .take = hear(heard),
                      .done = {}},
        EntryListener{.wants = [](const PlannedEntry&) { return true; },
                      .any_thread = true,
                      .take = hear(heard_small),
                      .done = {}},
        scan.listener(plan)};
    // That one file is written anew.
    const auto anew = [&](ArchiveWrite& write) {
        write.rewrites = [&](std::size_t entry) { return entry == rewritten_entry; };
        write.rewrite = [](std::size_t, std::string_view) {
            return std::optional<std::string>("-- @anew@\n");
        };
    };
    WrittenArchive written;
    ASSERT_TRUE(write_into(tmp, plan, {}, listeners, anew, written, message)) << message;

    ASSERT_EQ(heard.size(), file_count + 1u);
    for (int i = 0; i < file_count; ++i) {
        const std::string name = "f" + std::to_string(100 + i) + ".lua";
        SCOPED_TRACE(name);
        const bool large = i % 7 == 0;
        const std::string bytes = i == 5 ? "-- @anew@\n"
                                         : "-- @left-" + std::to_string(i) + "@" +
                                               std::string(large ? 80 * 1024 : 10, ' ') + "\n";
        EXPECT_EQ(heard[name], std::vector<std::string>{bytes});
        EXPECT_EQ(heard_small.count(name), large ? 0u : 1u);
        if (!large) {
            EXPECT_EQ(heard_small[name], std::vector<std::string>{bytes});
        }
    }
    Findings scanned;
    scan.finish(scanned);
    std::vector<std::string> named;
    for (const Finding& finding : scanned.all()) named.push_back(archive_path_of(finding));
    std::vector<std::string> expected;
    for (int i = 0; i < file_count; ++i) {
        expected.push_back("src/f" + std::to_string(100 + i) + ".lua");
    }
    EXPECT_EQ(named, expected);
}

}  // namespace
}  // namespace kistel
