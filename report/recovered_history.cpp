#include "report/recovered_history.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#include "base/project_names.h"
#include "base/utf8.h"
#include "findings/messages.h"
#include "history/history_file.h"
#include "platform/utf8.h"
#include "report/history.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// When the archive was last written, in the history's form; empty when the system cannot
// tell.
std::string archive_date(const fs::path& zip) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(zip, error);
    if (error) return {};
    const auto moment = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    return history_date(std::chrono::system_clock::to_time_t(moment));
}

}  // namespace

HistoryRecord recovered_record(const std::string& project, std::int32_t version,
                               const std::string& zip, const ZipDirectory& directory,
                               const std::string& date) {
    HistoryRecord record;
    record.version = version;
    record.date = date;
    record.project = project;
    record.zip = zip;
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::size_t slash = entry.name.find('/');
        if (slash != std::string::npos && slash > 0) {
            // The line is UTF-8 text; a name of another archiver may be none.
            std::string root = printable_utf8(std::string_view(entry.name).substr(0, slash));
            if (std::find(record.zip_roots.begin(), record.zip_roots.end(), root) ==
                record.zip_roots.end()) {
                record.zip_roots.push_back(std::move(root));
            }
        }
        if (entry.is_folder()) continue;
        record.files += 1;
        record.bytes += entry.size;
    }
    if (!record.zip_roots.empty()) record.zip_root = record.zip_roots.front();
    record.recovered = true;
    return record;
}

std::vector<StoredArchive> archives_without_lines(const fs::path& project_dir,
                                                  const std::string& project,
                                                  std::int32_t own_version) {
    // Its own line will fail on anything but a file, and say so; no line goes there first.
    std::error_code error;
    const fs::file_status history =
        fs::symlink_status(project_dir / path_from_utf8(history_file_name), error);
    if (fs::exists(history) && !fs::is_regular_file(history)) return {};

    std::vector<StoredArchive> archives = stored_archives(project_dir, project);
    const std::int32_t last = last_logged_version(project_dir);
    std::erase_if(archives, [&](const StoredArchive& archive) {
        return archive.version <= last || archive.version >= own_version;
    });
    if (archives.empty()) return archives;  // the usual case: the history is not read whole
    // A history put together by hand may name a newer version before an older one.
    std::vector<std::int32_t> logged = logged_versions(project_dir);
    std::sort(logged.begin(), logged.end());
    std::erase_if(archives, [&](const StoredArchive& archive) {
        return std::binary_search(logged.begin(), logged.end(), archive.version);
    });
    return archives;
}

std::vector<std::string> recover_history(const fs::path& project_dir, const std::string& project,
                                         std::int32_t own_version, const FileOps& files) {
    std::vector<std::string> warnings;
    for (const StoredArchive& archive : archives_without_lines(project_dir, project, own_version)) {
        const fs::path zip = project_dir / path_from_utf8(archive.file_name);
        const ZipDirectory directory = read_zip_directory(zip, files);
        if (!directory.ok()) {
            warnings.push_back(
                unrecovered_archive_text(archive.file_name, directory.error, directory.cause));
            continue;
        }
        const HistoryRecord record = recovered_record(project, archive.version, archive.file_name,
                                                      directory, archive_date(zip));
        HistoryWriteFailure failure;
        if (append_history_line(project_dir, record, files, failure)) continue;
        warnings.push_back(recovery_failure_text(archive.file_name, failure));
        // A line missing in between would never be looked for again: the next run starts
        // after the last line there is.
        if (!failure.written) break;
    }
    return warnings;
}

void recover_history(const PackOptions& options, PackResult& result, const FileOps& files) {
    for (std::string& warning :
         recover_history(result.project_dir, options.project_name, result.version, files)) {
        add_history_warning(result, std::move(warning));
    }
}

}  // namespace kistel
