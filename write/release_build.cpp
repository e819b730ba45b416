#include "write/release_build.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/wildcard.h"
#include "platform/run_program.h"
#include "platform/utf8.h"
#include "reading/read_ahead.h"
#include "reading/whole_file.h"

namespace kistel {

namespace {

struct KeywordFileEntry {
    std::size_t entry = 0;  // in the plan
    addon::KeywordFile kind = addon::KeywordFile::lua;
};

std::string archive_path(const ArchivePlan& plan, const PlannedEntry& entry) {
    const TopFolder& folder = plan.folders[entry.folder];
    return folder.name + "/" +
           std::string(inside_name(plan.files, folder, folder.items[entry.item]));
}

bool is_prepared(const PreparedFiles& prepared, std::size_t entry) {
    const auto found =
        std::lower_bound(prepared.begin(), prepared.end(), entry,
                         [](const PreparedFile& file, std::size_t at) { return file.entry < at; });
    return found != prepared.end() && found->entry == entry;
}

// The .lua, .xml and .toc files a release writes that are not prepared yet.
std::vector<KeywordFileEntry> release_files(const ArchivePlan& plan,
                                            const PreparedFiles& prepared) {
    std::vector<KeywordFileEntry> wanted;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (plan.is_dir(entry) || is_prepared(prepared, i)) continue;
        // A plain-copy pattern names the file or a folder it lies in.
        if (wildcard_names_path(plan.plain_copy, plan.file_of(entry).relative_name())) {
            continue;
        }
        const TopFolder& folder = plan.folders[entry.folder];
        const std::optional<addon::KeywordFile> kind =
            addon::keyword_file_kind(inside_name(plan.files, folder, folder.items[entry.item]));
        if (kind) wanted.push_back({i, *kind});
    }
    return wanted;
}

// What the files a release leaves unchanged may hold in memory until they are written.
constexpr std::size_t max_kept_unchanged = 64 * 1024 * 1024;

// Long enough for a large repository on a slow disk; a git that hangs does not hold the
// run.
constexpr std::chrono::seconds git_time_limit{20};

// The bytes of a release file as the read-ahead brought them; one too large to be read
// ahead, or failing there, is read here. False when it cannot be read: the writer reports
// it in its place.
bool release_file_bytes(const ArchivePlan& plan, std::size_t entry, const FileOps& files,
                        ReadAheadFile& read, std::string& bytes) {
    if (read.whole) {
        bytes = std::move(read.data);
        return true;
    }
    ReadFailure failure;
    return read_whole_file(files, plan.file_of(plan.entries[entry]).source_path(), bytes, failure);
}

// Written, the file would no longer load; it goes into the archive as it is, and the
// finding names it.
void add_unpaired_block(const ArchivePlan& plan, std::size_t entry, addon::BlockFault fault,
                        Findings& findings) {
    findings.add(load_check_finding({}, {.kind = addon::LoadFinding::Kind::unpaired_block,
                                         .file = archive_path(plan, plan.entries[entry]),
                                         .blocks = std::move(fault)}));
}

}  // namespace

bool is_git_work_tree(const std::filesystem::path& source_folder) {
    std::error_code error;
    return std::filesystem::exists(source_folder / path_from_utf8(".git"), error);
}

bool read_git_values(const std::filesystem::path& source_folder,
                     const std::function<bool()>& cancelled, addon::ReleaseValues& values) {
    if (!is_git_work_tree(source_folder)) return false;
    ProgramRun run;
    // No hook, pager or file-system monitor of the repository's own configuration runs.
    run.arguments = {"git",
                     "--no-pager",
                     "-c",
                     "core.fsmonitor=false",
                     "log",
                     "-1",
                     "--no-show-signature",
                     "--format=%H%n%h%n%an%n%ct"};
    run.working_dir = source_folder;
    run.environment = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
    run.time_limit = git_time_limit;
    run.cancelled = cancelled;
    run.output_limit = 4096;
    const ProgramResult result = run_program(run);
    if (!result.succeeded()) return false;
    std::vector<std::string_view> lines = split_lines(result.output);
    for (std::string_view& line : lines) line = trim_white_space(line);
    if (lines.size() < 4 || lines[0].empty() || lines[1].empty() || !only_digits(lines[3]) ||
        lines[3].size() > 15) {
        return false;
    }
    std::int64_t seconds = 0;
    for (const char digit : lines[3]) seconds = seconds * 10 + (digit - '0');
    const addon::DateTexts date = addon::date_texts(seconds);
    values.revision = lines[0];
    values.hash = lines[0];
    values.abbreviated_hash = lines[1];
    values.author = lines[2];
    values.date_iso = date.iso;
    values.date_integer = date.integer;
    values.timestamp = date.timestamp;
    return true;
}

addon::ReleaseValues release_values(std::string version_text, std::int64_t now) {
    const addon::DateTexts date = addon::date_texts(now);
    addon::ReleaseValues values;
    values.version = std::move(version_text);
    values.date_iso = date.iso;
    values.date_integer = date.integer;
    values.timestamp = date.timestamp;
    values.build_date_iso = date.iso;
    values.build_date_integer = date.integer;
    values.build_timestamp = date.timestamp;
    return values;
}

void prepare_release_files(const ArchivePlan& plan, const addon::ReleaseValues& values,
                           const FileOps& files, PreparedFiles& prepared,
                           std::vector<std::string>& rewritten, Findings& findings) {
    const std::vector<KeywordFileEntry> wanted = release_files(plan, prepared);
    if (wanted.empty()) return;
    FileReadAhead ahead(
        files, wanted.size(),
        [&](std::size_t k) { return plan.file_of(plan.entries[wanted[k].entry]).source_path(); },
        FileReadAhead::default_threads());
    PreparedFiles written;
    std::size_t kept = 0;
    for (const KeywordFileEntry& file : wanted) {
        ReadAheadFile read = ahead.next();
        std::string bytes;
        if (!release_file_bytes(plan, file.entry, files, read, bytes)) continue;
        std::optional<addon::BlockFault> fault;
        std::string release = addon::apply_release_keywords(bytes, file.kind, values, &fault);
        if (fault) add_unpaired_block(plan, file.entry, std::move(*fault), findings);
        if (release == bytes) {
            // Kept, within a budget, so that the writer need not read it a second time.
            if (kept + bytes.size() <= max_kept_unchanged) {
                kept += bytes.size();
                written.push_back(PreparedFile{file.entry, std::move(bytes)});
            } else {
                ahead.recycle(std::move(bytes));
            }
            continue;
        }
        rewritten.push_back(archive_path(plan, plan.entries[file.entry]));
        written.push_back(PreparedFile{file.entry, std::move(release)});
    }
    std::move(written.begin(), written.end(), std::back_inserter(prepared));
    std::sort(prepared.begin(), prepared.end(),
              [](const PreparedFile& a, const PreparedFile& b) { return a.entry < b.entry; });
}

EntryListener KeywordScan::listener(const ArchivePlan& plan) {
    return EntryListener{
        .wants =
            [&plan](const PlannedEntry& entry) {
                if (entry.item == PlannedEntry::top_folder_itself) return false;
                const TopFolder& folder = plan.folders[entry.folder];
                return addon::keyword_file_kind(
                           inside_name(plan.files, folder, folder.items[entry.item]))
                    .has_value();
            },
        .wants_large = true,
        .take =
            [this, &plan](const PlannedEntry& entry, std::string_view bytes) {
                if (bytes.find('@') == std::string_view::npos) return;
                const TopFolder& folder = plan.folders[entry.folder];
                const std::optional<addon::KeywordFile> kind = addon::keyword_file_kind(
                    inside_name(plan.files, folder, folder.items[entry.item]));
                if (!kind) return;
                std::vector<addon::KeywordLeft> left =
                    addon::keywords_left(bytes, *kind, from_git_, applied_);
                if (!left.empty()) found_.push_back({archive_path(plan, entry), std::move(left)});
            },
        .done = {},
    };
}

void KeywordScan::finish(Findings& findings) {
    for (FileKeywords& file : found_) {
        findings.add(load_check_finding({}, {.kind = addon::LoadFinding::Kind::keywords_left,
                                             .file = std::move(file.path),
                                             .keywords = std::move(file.keywords)}));
    }
    found_.clear();
}

}  // namespace kistel
