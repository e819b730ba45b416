#include "report/history.h"

#include "base/project_names.h"
#include "findings/finding_text.h"
#include "findings/messages.h"
#include "history/history_file.h"
#include "platform/utf8.h"

namespace kistel {

// Absolute and without "." or "..": the same folder whatever the working directory of
// whoever reads the line. No trailing separator, unless it is a root.
std::filesystem::path logged_source(const std::filesystem::path& source) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(source, error);
    if (error) absolute = source;
    absolute = absolute.lexically_normal();
    if (absolute.has_relative_path() && !absolute.has_filename()) {
        absolute = absolute.parent_path();
    }
    return absolute;
}

HistoryRecord history_record(const PackOptions& options, const PackResult& result,
                             const std::string& date) {
    HistoryRecord record;
    record.version = result.version;
    record.date = date;
    record.project = options.project_name;
    record.zip = path_to_utf8(result.zip_path.filename());
    record.source = path_to_utf8(options.source_dir);
    record.files = result.file_count;
    record.bytes = result.total_bytes;
    record.zip_root = result.zip_root;
    record.zip_roots = result.zip_roots;
    record.wow_addon = result.wow_addon;
    record.curseforge_ready = result.curseforge_ready;
    record.warnings = result.warnings.size();
    RunSwitches& switches = record.switches;
    switches.exclude_vcs = options.exclude_vcs;
    switches.exclude_editor_temp = options.exclude_editor_temp;
    switches.exclude_caches = options.exclude_caches;
    switches.extra_patterns = options.extra_patterns;
    switches.apply_keywords = options.apply_keywords;
    switches.use_package_file = options.use_package_file;
    switches.fetch_externals = options.fetch_externals;
    switches.compress = options.compress;
    for (const PackedExternal& library : result.externals) {
        record.externals.push_back(library.revision + " " + library.url + " " + library.path);
    }
    record.release_version = result.release_version;
    record.release_type = result.release_type;
    if (!result.nolib_zip_path.empty())
        record.nolib_zip = path_to_utf8(result.nolib_zip_path.filename());
    record.changelog_file = result.changelog_file;
    record.changelog_markup = result.changelog_markup;
    return record;
}

std::string history_line(const PackOptions& options, const PackResult& result,
                         const std::string& date) {
    return format_history_line(history_record(options, result, date));
}

std::string append_history(const std::filesystem::path& project_dir, const PackOptions& options,
                           const PackResult& result, const FileOps& files) {
    HistoryWriteFailure failure;
    if (append_history_line(project_dir, history_record(options, result, history_date_now()), files,
                            failure)) {
        return {};
    }
    return history_failure_text(failure);
}

void add_history_warning(PackResult& result, std::string warning) {
    const Finding finding{.kind = FindingKind::history,
                          .path = std::string(history_file_name),
                          .reason = std::move(warning)};
    result.findings.push_back(reported_finding(finding));
    result.warnings.push_back(result.findings.back().text);
}

}  // namespace kistel
