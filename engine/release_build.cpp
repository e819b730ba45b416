#include "engine/release_build.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/load_findings_text.h"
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
    return folder.name + "/" + std::string(inside_name(plan.files, folder.items[entry.item]));
}

bool is_prepared(const PreparedFiles& prepared, std::size_t entry) {
    const auto found =
        std::lower_bound(prepared.begin(), prepared.end(), entry,
                         [](const PreparedFile& file, std::size_t at) { return file.entry < at; });
    return found != prepared.end() && found->entry == entry;
}

}  // namespace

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
                           std::vector<std::string>& rewritten) {
    std::vector<KeywordFileEntry> wanted;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (plan.is_dir(entry) || is_prepared(prepared, i)) continue;
        const TopFolder& folder = plan.folders[entry.folder];
        const std::optional<addon::KeywordFile> kind =
            addon::keyword_file_kind(inside_name(plan.files, folder.items[entry.item]));
        if (kind) wanted.push_back({i, *kind});
    }
    if (wanted.empty()) return;
    FileReadAhead ahead(
        files, wanted.size(),
        [&](std::size_t k) { return plan.file_of(plan.entries[wanted[k].entry]).source_path(); },
        FileReadAhead::default_threads());
    PreparedFiles written;
    for (const KeywordFileEntry& file : wanted) {
        ReadAheadFile read = ahead.next();
        std::string bytes;
        if (read.whole) {
            bytes = std::move(read.data);
        } else {
            // Too large to be read ahead, or failing: read here, or left to the writer.
            ReadFailure failure;
            if (!read_whole_file(files, plan.file_of(plan.entries[file.entry]).source_path(), bytes,
                                 failure)) {
                continue;
            }
        }
        std::string release = addon::apply_release_keywords(bytes, file.kind, values);
        if (release == bytes) {
            ahead.recycle(std::move(bytes));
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
                return addon::keyword_file_kind(inside_name(plan.files, folder.items[entry.item]))
                    .has_value();
            },
        .take =
            [this, &plan](const PlannedEntry& entry, std::string_view bytes) {
                if (bytes.find('@') == std::string_view::npos) return;
                const TopFolder& folder = plan.folders[entry.folder];
                const std::optional<addon::KeywordFile> kind =
                    addon::keyword_file_kind(inside_name(plan.files, folder.items[entry.item]));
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
        findings.add(FindingSection::loading,
                     load_finding_text({.kind = addon::LoadFinding::Kind::keywords_left,
                                        .file = std::move(file.path),
                                        .keywords = std::move(file.keywords)}));
    }
    found_.clear();
}

}  // namespace kistel
