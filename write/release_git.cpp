#include "write/release_git.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "base/text.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// Long enough for a large repository on a slow disk; a git that hangs does not hold the
// run.
constexpr std::chrono::seconds git_time_limit{20};

bool is_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::int64_t seconds_of(std::string_view digits) {
    std::int64_t seconds = 0;
    for (const char digit : digits) seconds = seconds * 10 + (digit - '0');
    return seconds;
}

// Past this many files git is asked about the whole history rather than about each file,
// so that the command line stays short on every system.
constexpr std::size_t max_named_files = 200;

// Starts every record of the file log; no name of a .lua, .xml or .toc file is this byte
// followed by a bare hash.
constexpr char record_start = '\x01';

}  // namespace

std::string_view release_type_name(ReleaseType type) {
    switch (type) {
        case ReleaseType::beta:
            return "beta";
        case ReleaseType::alpha:
            return "alpha";
        case ReleaseType::release:
            break;
    }
    return "release";
}

ReleaseType release_type_of_tag(std::string_view tag) {
    const std::string lower = to_lower_ascii(tag);
    if (lower.find("alpha") != std::string::npos) return ReleaseType::alpha;
    if (lower.find("beta") != std::string::npos) return ReleaseType::beta;
    return ReleaseType::release;
}

std::optional<GitVersion> version_from_describe(std::string_view described) {
    described = trim_white_space(described);
    GitVersion version;
    // "TAG-N-gHASH": the tag may hold "-" itself, so the two last parts are taken off.
    const std::size_t hash_at = described.rfind("-g");
    if (hash_at != std::string_view::npos && is_hex(described.substr(hash_at + 2))) {
        const std::string_view rest = described.substr(0, hash_at);
        const std::size_t count_at = rest.rfind('-');
        if (count_at != std::string_view::npos && count_at > 0 &&
            only_digits(rest.substr(count_at + 1))) {
            version.tag = std::string(rest.substr(0, count_at));
            const std::string_view count = rest.substr(count_at + 1);
            version.tagged = count.find_first_not_of('0') == std::string_view::npos;
            if (version.tagged) {
                version.version = version.tag;
                version.type = release_type_of_tag(version.tag);
            } else {
                version.version = std::string(described);
                version.type = ReleaseType::alpha;
            }
            return version;
        }
    }
    if (!is_hex(described)) return std::nullopt;
    version.version = std::string(described);
    version.type = ReleaseType::alpha;
    return version;
}

ProgramResult run_source_git(const std::filesystem::path& source_folder,
                             std::vector<std::string> arguments,
                             const std::function<bool()>& cancelled, std::size_t output_limit) {
    ProgramRun run;
    run.arguments = {"git",
                     "--no-pager",
                     "--literal-pathspecs",
                     "-c",
                     "core.fsmonitor=false",
                     "-c",
                     "log.showSignature=false",
                     "-c",
                     "i18n.logOutputEncoding=UTF-8",
                     "-c",
                     "core.quotePath=false"};
    run.arguments.insert(run.arguments.end(), std::make_move_iterator(arguments.begin()),
                         std::make_move_iterator(arguments.end()));
    run.working_dir = source_folder;
    run.environment = {{"GIT_TERMINAL_PROMPT", "0"},
                       {"GIT_OPTIONAL_LOCKS", "0"},
                       {"GIT_DIR", std::nullopt},
                       {"GIT_WORK_TREE", std::nullopt},
                       {"GIT_INDEX_FILE", std::nullopt},
                       {"GIT_CONFIG_PARAMETERS", std::nullopt},
                       {"GIT_CONFIG_COUNT", std::nullopt},
                       {"GIT_EXTERNAL_DIFF", std::nullopt},
                       {"GIT_PAGER", std::nullopt},
                       // A repository the source folder lies in is never taken for its own.
                       {"GIT_CEILING_DIRECTORIES", path_to_utf8(source_folder.parent_path())}};
    run.time_limit = git_time_limit;
    run.cancelled = cancelled;
    run.output_limit = output_limit;
    return run_program(run);
}

bool read_git_version(const std::filesystem::path& source_folder,
                      const std::function<bool()>& cancelled, GitVersion& version) {
    const ProgramResult result = run_source_git(
        source_folder, {"describe", "--tags", "--long", "--always"}, cancelled, 4096);
    if (!result.succeeded()) return false;
    std::optional<GitVersion> described = version_from_describe(result.output);
    if (!described) return false;
    version = std::move(*described);
    return true;
}

FileCommits file_commits_from_log(std::string_view log, const std::vector<std::string>& wanted) {
    const std::set<std::string_view> open(wanted.begin(), wanted.end());
    FileCommits commits;
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = std::min(log.find('\0', at), log.size());
        fields.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    FileCommit current;
    bool in_commit = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        // A record: "\x01HASH", the abbreviated hash, the author, the time; the names
        // follow, the first after a line feed.
        if (field.size() > 1 && field.front() == record_start && is_hex(field.substr(1)) &&
            i + 3 < fields.size() && is_hex(fields[i + 1]) && only_digits(fields[i + 3]) &&
            !fields[i + 3].empty() && fields[i + 3].size() <= 15) {
            current = FileCommit{std::string(field.substr(1)), std::string(fields[i + 1]),
                                 std::string(fields[i + 2]), seconds_of(fields[i + 3])};
            in_commit = true;
            i += 3;
            continue;
        }
        if (field.starts_with('\n')) field.remove_prefix(1);
        if (!in_commit || !open.contains(field) || commits.contains(field)) continue;
        commits.emplace(std::string(field), current);
    }
    return commits;
}

bool read_file_commits(const std::filesystem::path& source_folder,
                       const std::vector<std::string>& wanted,
                       const std::function<bool()>& cancelled, FileCommits& commits) {
    if (wanted.empty()) return true;
    std::vector<std::string> arguments = {"log",
                                          "--no-show-signature",
                                          "--no-use-mailmap",
                                          "--no-renames",
                                          "-z",
                                          "--name-only",
                                          "--format=%x01%H%x00%h%x00%an%x00%ct",
                                          "HEAD",
                                          "--"};
    if (wanted.size() <= max_named_files) {
        arguments.insert(arguments.end(), wanted.begin(), wanted.end());
    }
    // The whole history of a large repository names many files; what is cut off past the
    // limit leaves the files it would have named without a commit.
    const ProgramResult result =
        run_source_git(source_folder, std::move(arguments), cancelled, std::size_t{64} << 20);
    if (!result.succeeded()) return false;
    commits = file_commits_from_log(result.output, wanted);
    return true;
}

void set_file_values(const FileCommit& commit, addon::ReleaseValues& values) {
    const addon::DateTexts date = addon::date_texts(commit.time);
    values.file_hash = commit.hash;
    values.file_abbreviated_hash = commit.abbreviated_hash;
    values.file_author = commit.author;
    values.file_date_iso = date.iso;
    values.file_date_integer = date.integer;
    values.file_timestamp = date.timestamp;
}

bool read_commit_messages(const std::filesystem::path& source_folder, const std::string& since_tag,
                          const std::function<bool()>& cancelled,
                          std::vector<std::string>& messages) {
    std::vector<std::string> arguments = {"log", "--no-show-signature", "-z", "--format=%B"};
    // The tag is a name git printed; "refs/tags/" keeps it from being read as an option.
    arguments.push_back(since_tag.empty() ? "HEAD" : "refs/tags/" + since_tag + "..HEAD");
    arguments.push_back("--");
    const ProgramResult result =
        run_source_git(source_folder, std::move(arguments), cancelled, std::size_t{4} << 20);
    if (!result.succeeded()) return false;
    messages.clear();
    std::string_view output = result.output;
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\0'), output.size());
        const std::string_view message = trim_white_space(output.substr(0, end));
        if (!message.empty()) messages.emplace_back(message);
        output.remove_prefix(std::min(output.size(), end + 1));
    }
    return true;
}

std::string read_previous_tag(const std::filesystem::path& source_folder, const std::string& tag,
                              const std::function<bool()>& cancelled) {
    const ProgramResult result = run_source_git(
        source_folder, {"describe", "--tags", "--abbrev=0", "refs/tags/" + tag + "^"}, cancelled,
        4096);
    if (!result.succeeded()) return {};
    return std::string(trim_white_space(result.output));
}

std::string changelog_markdown(std::string_view title, std::string_view version,
                               std::string_view date, const std::vector<std::string>& messages) {
    std::string text = "# " + std::string(title) + "\n\n## " + std::string(version);
    if (!date.empty()) text += " (" + std::string(date) + ")";
    text += "\n\n";
    for (const std::string& message : messages) {
        bool first = true;
        for (std::string_view line : split_lines(message)) {
            line = trim_white_space(line);
            if (line.empty()) continue;
            // Two spaces end a Markdown line where the message's own line ends.
            text += first ? "- " : "    ";
            text += line;
            text += "  \n";
            first = false;
        }
    }
    return text;
}

}  // namespace kistel
