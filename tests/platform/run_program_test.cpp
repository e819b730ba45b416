#include "platform/run_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8.h"

namespace kistel {
namespace {

// Text-mode output on Windows ends its lines in CR LF.
std::string lines(std::string text) {
    std::erase(text, '\r');
    return text;
}

ProgramRun child(std::vector<std::string> arguments) {
    ProgramRun run;
    run.arguments = {RUN_PROGRAM_CHILD};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run;
}

TEST(RunProgram, ArgumentsArriveAsGivenWithoutAShell) {
    // Each text a shell would act on reaches the program as one plain argument.
    const std::vector<std::string> arguments = {
        "a b", "$(touch pwned)", "x;y", "\"q\"", "back\\slash\\", "", "*", "Grüße"};
    ProgramRun run = child({"echo"});
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run_program(run);
    ASSERT_TRUE(result.succeeded()) << result.failure << result.errors;
    std::string expected;
    for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
    EXPECT_EQ(lines(result.output), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(RunProgram, ExitStatusAndEmptyInput) {
    const ProgramResult failed = run_program(child({"exit", "3"}));
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exit_status, 3);
    EXPECT_FALSE(failed.succeeded());

    const ProgramResult input = run_program(child({"stdin"}));
    ASSERT_TRUE(input.succeeded());
    EXPECT_EQ(input.output, "0");
}

TEST(RunProgram, EnvironmentChangesAndWorkingDirectory) {
    ProgramRun set = child({"env", "KISTEL_RUN_TEST"});
    set.environment = {{"KISTEL_RUN_TEST", "wert"}};
    EXPECT_EQ(run_program(set).output, "=wert");

    ProgramRun removed = child({"env", "PATH"});
    removed.environment = {{"PATH", std::nullopt}};
    EXPECT_EQ(run_program(removed).output, "unset");

    const std::filesystem::path folder = std::filesystem::path(KISTEL_TEST_TMP) / "run-cwd";
    std::filesystem::create_directories(folder);
    ProgramRun in_folder = child({"cwd"});
    in_folder.working_dir = folder;
    EXPECT_EQ(run_program(in_folder).output, "run-cwd");
}

TEST(RunProgram, BothStreamsAreDrainedAndCappedAtTheLimit) {
    ProgramRun run = child({"spew", "1048576"});
    run.output_limit = 100000;
    const ProgramResult result = run_program(run);
    ASSERT_TRUE(result.succeeded()) << result.failure;
    EXPECT_EQ(result.output.size(), 100000u);
    EXPECT_EQ(result.errors.size(), 100000u);
}

TEST(RunProgram, TimeLimitAndCancelStopTheProgram) {
    ProgramRun limited = child({"hang"});
    limited.time_limit = std::chrono::milliseconds(200);
    const ProgramResult timed_out = run_program(limited);
    EXPECT_TRUE(timed_out.started);
    EXPECT_TRUE(timed_out.timed_out);
    EXPECT_FALSE(timed_out.succeeded());

    std::atomic<int> asked{0};
    ProgramRun cancelled = child({"hang"});
    cancelled.cancelled = [&] { return ++asked > 3; };
    const ProgramResult stopped = run_program(cancelled);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.exit_status, -1);
}

TEST(RunProgram, AMissingProgramIsNamed) {
    ProgramRun run;
    run.arguments = {"kistel-no-such-program-here"};
    const ProgramResult result = run_program(run);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.not_found);
    EXPECT_NE(result.failure.find("kistel-no-such-program-here ist nicht installiert"),
              std::string::npos);
    EXPECT_TRUE(find_program("kistel-no-such-program-here").empty());
}

}  // namespace
}  // namespace kistel
