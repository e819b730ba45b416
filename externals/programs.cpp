#include "externals/programs.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/text.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

bool make_empty_file(const fs::path& file, std::error_code& error) {
    if (fs::is_regular_file(fs::symlink_status(file, error))) return true;
    const FileOps& ops = system_file_ops();
    const FileHandle handle = ops.create_new(file, error);
    if (handle == no_file) {
        // Another run may have made it meanwhile.
        return fs::is_regular_file(fs::symlink_status(file, error));
    }
    return ops.close(handle, error);
}

}  // namespace

bool prepare_quiet_settings(const fs::path& cache_root, QuietSettings& quiet,
                            std::error_code& error) {
    quiet.empty_config = cache_root / "empty-config";
    quiet.no_hooks = cache_root / "no-hooks";
    quiet.svn_config = cache_root / "svn-config";
    for (const fs::path& folder : {quiet.no_hooks, quiet.svn_config}) {
        fs::create_directories(folder, error);
        if (error) return false;
    }
    return make_empty_file(quiet.empty_config, error);
}

ProgramResult ProgramRunner::git(std::vector<std::string> arguments) const {
    std::vector<std::string> all = {"git"};
    const std::string hooks = path_to_utf8(quiet_.no_hooks);
    for (const std::string& setting :
         {"core.hooksPath=" + hooks, std::string("core.fsmonitor=false"),
          std::string("credential.helper="), std::string("protocol.allow=never"),
          std::string("protocol.https.allow=always"), std::string("protocol.http.allow=always"),
          std::string("protocol.git.allow=always"), std::string("protocol.ssh.allow=always"),
          std::string("protocol.file.allow=always"), std::string("submodule.recurse=false"),
          std::string("advice.detachedHead=false"), std::string("init.defaultBranch=main")}) {
        all.push_back("-c");
        all.push_back(setting);
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    Environment environment = {
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", std::nullopt},
        {"SSH_ASKPASS", std::nullopt},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", path_to_utf8(quiet_.empty_config)},
        {"GIT_CONFIG_SYSTEM", path_to_utf8(quiet_.empty_config)},
        {"GIT_ALLOW_PROTOCOL", "https:http:git:ssh:file"},
        {"GIT_PROTOCOL_FROM_USER", "0"},
        {"GIT_DIR", std::nullopt},
        {"GIT_WORK_TREE", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
        {"GIT_CONFIG", std::nullopt},
        {"GIT_CONFIG_PARAMETERS", std::nullopt},
        {"GIT_CONFIG_COUNT", std::nullopt},
        {"GIT_EXTERNAL_DIFF", std::nullopt},
        // A repository found above the working folder is never taken for the one meant.
        {"GIT_CEILING_DIRECTORIES", path_to_utf8(working_folder_.parent_path())},
    };
    // ssh would ask for a password on the terminal, beyond the empty input.
    if (std::getenv("GIT_SSH_COMMAND") == nullptr && std::getenv("GIT_SSH") == nullptr) {
        environment.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
    }
    ProgramRun program;
    program.arguments = std::move(all);
    program.environment = std::move(environment);
    return run(std::move(program));
}

ProgramResult ProgramRunner::svn(std::vector<std::string> arguments) const {
    std::vector<std::string> all = {"svn", "--non-interactive", "--no-auth-cache", "--config-dir",
                                    path_to_utf8(quiet_.svn_config)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProgramRun program;
    program.arguments = std::move(all);
    program.environment = {{"LC_ALL", "C"}};
    if (std::getenv("SVN_SSH") == nullptr) {
        program.environment.emplace_back("SVN_SSH", "ssh -o BatchMode=yes");
    }
    return run(std::move(program));
}

ProgramResult ProgramRunner::hg(std::vector<std::string> arguments) const {
    // HGRCPATH names only the empty file, so no setting of the system or the user is read;
    // HGRCSKIPREPO keeps out the .hg/hgrc of the repository itself, whose hooks and
    // extensions would run with a local source.
    std::vector<std::string> all = {"hg",       "--noninteractive",
                                    "--config", "ui.archivemeta=false",
                                    "--config", "ui.ssh=ssh -o BatchMode=yes"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProgramRun program;
    program.arguments = std::move(all);
    program.environment = {
        {"HGRCPATH", path_to_utf8(quiet_.empty_config)}, {"HGRCSKIPREPO", "1"}, {"HGPLAIN", "1"}};
    return run(std::move(program));
}

ProgramResult ProgramRunner::run(ProgramRun program) const {
    program.working_dir = working_folder_;
    program.time_limit = options_.time_limit;
    program.cancelled = options_.cancelled;
    return run_program(program);
}

std::string program_failure_text(const std::string& program, const ProgramResult& result,
                                 const FetchOptions& options) {
    if (result.not_found) return program + " ist nicht installiert (nicht im Suchpfad gefunden)";
    if (result.cancelled) return "abgebrochen";
    if (result.timed_out) {
        return program + " hat nach " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count()) +
               " s nicht geantwortet und wurde beendet";
    }
    if (!result.started) return program + " konnte nicht gestartet werden: " + result.failure;
    const std::vector<std::string> lines = output_lines(result.errors);
    std::string last =
        lines.empty() ? "Status " + std::to_string(result.exit_status) : lines.back();
    for (const std::string& line : lines) {
        // git and svn put the real reason on the line that says "fatal:"/"E…:".
        if (line.starts_with("fatal:") || line.starts_with("svn: E") ||
            line.starts_with("abort:")) {
            last = line;
            break;
        }
    }
    return program + " meldet: " + last;
}

bool is_connection_failure(const ProgramResult& result) {
    if (!result.started || result.cancelled || result.timed_out) return false;
    // What git (curl, ssh, its own transport), svn (serf, svnserve) and hg (Python's
    // sockets) say, with LC_ALL=C where the program takes it.
    static constexpr std::string_view words[] = {
        "could not resolve host",      // curl
        "could not resolve hostname",  // ssh
        "temporary failure in name resolution",
        "name or service not known",
        "no address associated with hostname",
        "unable to look up",     // git://
        "failed to connect to",  // curl
        "connection refused",
        "connection timed out",
        "network is unreachable",
        "no route to host",
        "e670002",  // svn: the host's name not resolved
        "e670008",  // svn: unknown host name
        "e000111",  // svn: connection refused
        "e000113",  // svn: no route to host
        "e000101",  // svn: network unreachable
    };
    const std::string errors = to_lower_ascii(result.errors);
    for (const std::string_view word : words) {
        if (errors.find(word) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (const std::string_view line : split_lines(output)) {
        const std::string_view trimmed = trim_blanks(line);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    return lines;
}

std::string first_output_line(std::string_view output) {
    const std::vector<std::string> lines = output_lines(output);
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace kistel
