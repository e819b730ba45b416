// The program the run_program tests start: each first argument names what it does.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/run_program.h"
#include "platform/utf8.h"

int main(int argc, char** argv) {
    // In UTF-8 on every system (argv is in the ANSI code page on Windows).
    const std::vector<std::string> arguments = kistel::command_line_arguments(argc, argv);
    if (arguments.size() < 2) return 64;
    const std::string what = arguments[1];
    if (what == "echo") {
        for (std::size_t i = 2; i < arguments.size(); ++i)
            std::cout << '[' << arguments[i] << "]\n";
        return 0;
    }
    if (what == "env" && arguments.size() == 3) {
        const char* value = std::getenv(arguments[2].c_str());
        std::cout << (value != nullptr ? std::string("=") + value : std::string("unset"));
        return 0;
    }
    if (what == "exit" && arguments.size() == 3) return std::atoi(arguments[2].c_str());
    if (what == "cwd") {
        std::cout << std::filesystem::current_path().filename().string();
        return 0;
    }
    if (what == "stdin") {
        std::size_t count = 0;
        while (std::getchar() != EOF) ++count;
        std::cout << count;
        return 0;
    }
    if (what == "spew" && arguments.size() == 3) {
        // Both streams at once, more than a pipe holds, so a reader that drains one stream
        // at a time would stall the program.
        const std::string block(4096, 'x');
        const long blocks = std::atol(arguments[2].c_str()) / 4096;
        for (long i = 0; i < blocks; ++i) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            std::fwrite(block.data(), 1, block.size(), stderr);
        }
        return 0;
    }
    if (what == "run" && arguments.size() >= 4) {
        // The caller of run_program, for the tests that end it from outside:
        //   run <working folder or -> [--set NAME=VALUE]... <program> <argument>...
        kistel::ProgramRun run;
        if (arguments[2] != "-") run.working_dir = kistel::path_from_utf8(arguments[2]);
        std::size_t next = 3;
        while (next + 1 < arguments.size() && arguments[next] == "--set") {
            const std::string& setting = arguments[next + 1];
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos) return 64;
            run.environment.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
            next += 2;
        }
        run.arguments.assign(arguments.begin() + static_cast<long>(next), arguments.end());
        const kistel::ProgramResult result = kistel::run_program(run);
        std::cout << result.output << result.errors << result.failure;
        return result.succeeded() ? 0 : 1;
    }
    if (what == "hang") {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    return 64;
}
