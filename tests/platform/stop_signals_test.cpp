#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

ProgramResult run_child(const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.arguments = {STOP_SIGNAL_CHILD};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run_program(run);
}

// A process ended at once by a stop signal removes the file it listed, with 128 plus the
// signal's number, and nothing else: not another file put under the name, not a link put
// there nor what it leads to, not a file it no longer lists.
TEST(StopSignals, ASuddenEndRemovesTheListedFileAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals";
#endif
    test::TempDir dir;
    struct Case {
        const char* mode;
        int signal;
        int exit_status;
        bool file_stays;   // whatever is under the listed name afterwards
        bool other_stays;  // the file put in its place, or the link's target
    };
    const Case cases[] = {
        {"listed", 15, 143, false, true},    // SIGTERM
        {"listed", 2, 130, false, true},     // SIGINT
        {"listed", 1, 129, false, true},     // SIGHUP
        {"replaced", 15, 143, true, false},  // the other file now has the name
        {"linked", 15, 143, true, true},    {"forgotten", 15, 143, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.signal));
        const fs::path file = dir / "Demo-v0001.zip.part";
        const fs::path other = dir / "anderes";
        test::write_file(file, "teil");
        test::write_file(other, "anderes");
        const ProgramResult result =
            run_child({c.mode, path_to_utf8(file), path_to_utf8(other), std::to_string(c.signal)});
        ASSERT_TRUE(result.started) << result.failure;
        EXPECT_EQ(result.exit_status, c.exit_status) << result.errors;
        std::error_code error;
        EXPECT_EQ(fs::exists(fs::symlink_status(file, error)), c.file_stays);
        if (c.file_stays && std::string(c.mode) == "replaced") {
            EXPECT_EQ(test::read_file(file), "anderes");
        }
        EXPECT_EQ(fs::exists(other), c.other_stays);
        fs::remove(file, error);
        fs::remove(other, error);
    }
}

// Under catch_stop_signals the first request only records itself and writes the notice at
// once; the second ends the process and removes the file. A signal ignored from the start
// stays ignored.
TEST(StopSignals, TheFirstRequestIsRecordedTheSecondEndsAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals";
#endif
    test::TempDir dir;
    const fs::path file = dir / "Demo-v0001.zip.part";
    struct Case {
        const char* mode;
        int exit_status;
        const char* output;
        const char* errors;
        bool file_stays;
    };
    const Case cases[] = {
        {"catch", 143, "interrupt\n", "halt\n", false},
        {"catch-ignored", 0, "none\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::write_file(file, "teil");
        const ProgramResult result = run_child({c.mode, path_to_utf8(file)});
        ASSERT_TRUE(result.started) << result.failure;
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(fs::exists(file), c.file_stays);
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

TEST(StopSignals, OnlyAFileThatIsThereIsListedAndTheListHasRoom) {
    test::TempDir dir;
    EXPECT_EQ(remove_at_sudden_exit(dir / "fehlt"), -1);
    std::vector<int> tokens;
    for (int i = 0; i < 40; ++i) {
        const fs::path file = dir / ("teil" + std::to_string(i));
        test::write_file(file, "x");
        tokens.push_back(remove_at_sudden_exit(file));
    }
    // Sixteen at once, the rest refused; a slot given back is taken again.
    EXPECT_EQ(std::count_if(tokens.begin(), tokens.end(), [](int t) { return t >= 0; }), 16);
    forget_at_sudden_exit(tokens[3]);
    EXPECT_EQ(remove_at_sudden_exit(dir / "teil39"), tokens[3]);
    for (const int token : tokens) forget_at_sudden_exit(token);
    forget_at_sudden_exit(tokens[3]);
    forget_at_sudden_exit(-1);  // a refused one is given back without harm
}

}  // namespace
}  // namespace kistel
