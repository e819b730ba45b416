#pragma once

// Starting git, svn and hg for a fetch so that nothing but the fetch itself can happen: no
// settings of the user's or of any repository, no hooks or extensions, no prompts, only
// the transports a library may come over, and a working folder that is empty and the
// fetch's own. Also what their failures mean in the user's words.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "externals/fetch_externals.h"
#include "platform/run_program.h"

namespace kistel {

// The files and folders that keep the programs away from every setting: an empty
// configuration file, an empty folder of hooks and an own Subversion configuration, kept
// in the cache folder.
struct QuietSettings {
    std::filesystem::path empty_config;
    std::filesystem::path no_hooks;
    std::filesystem::path svn_config;
};

// Makes them below `cache_root` where they are missing.
bool prepare_quiet_settings(const std::filesystem::path& cache_root, QuietSettings& quiet,
                            std::error_code& error);

class ProgramRunner {
  public:
    // `working_folder` is where every program starts: an empty folder of this fetch's own,
    // never the source folder, whose repository settings a program would read.
    ProgramRunner(const FetchOptions& options, const QuietSettings& quiet,
                  std::filesystem::path working_folder)
        : options_(options), quiet_(quiet), working_folder_(std::move(working_folder)) {}

    ProgramResult git(std::vector<std::string> arguments) const;
    ProgramResult svn(std::vector<std::string> arguments) const;
    ProgramResult hg(std::vector<std::string> arguments) const;

  private:
    ProgramResult run(ProgramRun program) const;

    const FetchOptions& options_;
    const QuietSettings& quiet_;
    std::filesystem::path working_folder_;
};

// The reason a program's run failed, in the user's words.
std::string program_failure_text(const std::string& program, const ProgramResult& result,
                                 const FetchOptions& options);

// True when the program's words say that the host could not be reached at all: its name
// not resolved, no route, the connection refused or timed out. Not for a host that
// answered "no such repository".
bool is_connection_failure(const ProgramResult& result);

// The lines of a program's output, trimmed, the empty ones left out.
std::vector<std::string> output_lines(std::string_view output);

// The first line of a program's output, trimmed.
std::string first_output_line(std::string_view output);

}  // namespace kistel
