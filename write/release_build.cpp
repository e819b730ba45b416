#include "write/release_build.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/wildcard.h"
#include "platform/utf8.h"
#include "write/release_git.h"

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

ReleaseRewriter::ReleaseRewriter(const ArchivePlan& plan, addon::ReleaseValues values,
                                 ReleaseOrigins origins, const PreparedFiles& prepared)
    : plan_(plan), values_(std::move(values), std::move(origins)), kinds_(plan.entries.size()) {
    for (const KeywordFileEntry& file : release_files(plan, prepared)) {
        kinds_[file.entry] = file.kind;
    }
}

std::optional<std::string> ReleaseRewriter::rewrite(std::size_t entry, std::string_view bytes) {
    if (!rewrites(entry)) return std::nullopt;
    const addon::KeywordFile kind = *kinds_[entry];
    std::optional<addon::BlockFault> fault;
    std::string release = addon::apply_release_keywords(
        bytes, kind, values_.of(plan_.file_of(plan_.entries[entry]), bytes), &fault);
    if (fault) {
        // Written, the file would no longer load; it goes into the archive as it is.
        findings_.add(load_check_finding({}, {.kind = addon::LoadFinding::Kind::unpaired_block,
                                              .file = archive_path(plan_, plan_.entries[entry]),
                                              .blocks = std::move(*fault)}));
    }
    if (release == bytes) return std::nullopt;
    rewritten_.push_back(archive_path(plan_, plan_.entries[entry]));
    return release;
}

void ReleaseRewriter::finish(std::vector<std::string>& rewritten, Findings& findings) {
    std::move(rewritten_.begin(), rewritten_.end(), std::back_inserter(rewritten));
    rewritten_.clear();
    for (Finding& finding : findings_.all()) findings.add(std::move(finding));
    findings_ = Findings();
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
        .any_thread = true,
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
                if (left.empty()) return;
                FileKeywords file{.entry = static_cast<std::size_t>(&entry - plan.entries.data()),
                                  .path = archive_path(plan, entry),
                                  .keywords = std::move(left)};
                const std::lock_guard<std::mutex> lock(found_mutex_);
                found_.push_back(std::move(file));
            },
        .done = {},
    };
}

void KeywordScan::finish(Findings& findings) {
    std::sort(found_.begin(), found_.end(),
              [](const FileKeywords& a, const FileKeywords& b) { return a.entry < b.entry; });
    for (FileKeywords& file : found_) {
        findings.add(load_check_finding({}, {.kind = addon::LoadFinding::Kind::keywords_left,
                                             .file = std::move(file.path),
                                             .keywords = std::move(file.keywords)}));
    }
    found_.clear();
}

}  // namespace kistel
