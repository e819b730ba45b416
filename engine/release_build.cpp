#include "engine/release_build.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/wildcard.h"
#include "engine/release_git.h"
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

}  // namespace

bool is_git_work_tree(const std::filesystem::path& source_folder) {
    std::error_code error;
    return std::filesystem::exists(source_folder / path_from_utf8(".git"), error);
}

bool read_git_values(const std::filesystem::path& source_folder,
                     const std::function<bool()>& cancelled, addon::ReleaseValues& values) {
    if (!is_git_work_tree(source_folder)) return false;
    // No hook, pager or file-system monitor of the repository's own configuration runs.
    const ProgramResult result = run_source_git(
        source_folder,
        {"log", "-1", "--no-show-signature", "--no-use-mailmap", "--format=%H%n%h%n%an%n%ct"},
        cancelled, 4096);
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

addon::ReleaseValues library_values(const PackedExternal& library,
                                    const addon::ReleaseValues& run) {
    addon::ReleaseValues values;
    values.build_date_iso = run.build_date_iso;
    values.build_date_integer = run.build_date_integer;
    values.build_timestamp = run.build_timestamp;
    values.flavour = run.flavour;
    values.alpha = run.alpha;
    values.nolib = run.nolib;
    values.version = library.tag;
    const std::string& revision = library.revision;
    if (revision.size() > 1 && revision.front() == 'r' && only_digits(revision.substr(1))) {
        values.revision = revision.substr(1);  // Subversion's has no hash
    } else if (!revision.empty()) {
        values.revision = revision;
        values.hash = revision;
        values.abbreviated_hash = revision.substr(0, 7);
    }
    return values;
}

namespace {

// A release file read and waiting to be written.
struct ReadReleaseFile {
    KeywordFileEntry file;
    std::string bytes;
};

}  // namespace

void prepare_release_files(const ArchivePlan& plan, const addon::ReleaseValues& values,
                           const ReleaseOrigins& origins, const FileOps& files,
                           PreparedFiles& prepared, std::vector<std::string>& rewritten,
                           Findings& findings) {
    const std::vector<KeywordFileEntry> wanted = release_files(plan, prepared);
    if (wanted.empty()) return;
    FileReadAhead ahead(
        files, wanted.size(),
        [&](std::size_t k) { return plan.file_of(plan.entries[wanted[k].entry]).source_path(); },
        FileReadAhead::default_threads());
    PreparedFiles written;
    std::size_t kept = 0;
    // The addon's files that hold file keywords wait for one git call for all of them.
    std::vector<ReadReleaseFile> waiting;
    std::vector<std::string> waiting_names;
    auto write = [&](const KeywordFileEntry& file, std::string bytes,
                     const addon::ReleaseValues& file_values) {
        std::optional<addon::BlockFault> fault;
        std::string release = addon::apply_release_keywords(bytes, file.kind, file_values, &fault);
        if (fault) {
            // Written, the file would no longer load; it goes into the archive as it is.
            findings.add(
                load_check_finding({}, {.kind = addon::LoadFinding::Kind::unpaired_block,
                                        .file = archive_path(plan, plan.entries[file.entry]),
                                        .blocks = std::move(*fault)}));
        }
        if (release == bytes) {
            // Kept, within a budget, so that the writer need not read it a second time.
            if (kept + bytes.size() <= max_kept_unchanged) {
                kept += bytes.size();
                written.push_back(PreparedFile{file.entry, std::move(bytes)});
            } else {
                ahead.recycle(std::move(bytes));
            }
            return;
        }
        rewritten.push_back(archive_path(plan, plan.entries[file.entry]));
        written.push_back(PreparedFile{file.entry, std::move(release)});
    };
    for (const KeywordFileEntry& file : wanted) {
        ReadAheadFile read = ahead.next();
        const FileEntry source = plan.file_of(plan.entries[file.entry]);
        std::string bytes;
        if (read.whole) {
            bytes = std::move(read.data);
        } else {
            // Too large to be read ahead, or failing: read here, or left to the writer.
            ReadFailure failure;
            if (!read_whole_file(files, source.source_path(), bytes, failure)) continue;
        }
        if (source.root() != 0) {
            const std::size_t library = source.root() - 1u;
            if (library < origins.libraries.size()) {
                write(file, std::move(bytes), origins.libraries[library]);
            } else {
                write(file, std::move(bytes), library_values({}, values));
            }
            continue;
        }
        if (!origins.git_folder.empty() && bytes.find("@file-") != std::string::npos) {
            waiting_names.emplace_back(source.relative_name());
            waiting.push_back({file, std::move(bytes)});
            continue;
        }
        write(file, std::move(bytes), values);
    }
    FileCommits commits;
    if (!waiting.empty()) {
        read_file_commits(origins.git_folder, waiting_names, origins.cancelled, commits);
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        addon::ReleaseValues file_values = values;
        const auto commit = commits.find(waiting_names[i]);
        if (commit != commits.end()) set_file_values(commit->second, file_values);
        write(waiting[i].file, std::move(waiting[i].bytes), file_values);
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
                // A library's files never get the addon's commit.
                const bool from_git = from_git_ && plan.file_of(entry).root() == 0;
                std::vector<addon::KeywordLeft> left =
                    addon::keywords_left(bytes, *kind, from_git, applied_);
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
