#include "engine/check_project.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/project_names.h"
#include "engine/messages.h"
#include "engine/pack_project.h"
#include "engine/result_json.h"
#include "history/history_line.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

bool cancelled(PackRun& run) {
    const auto& asked = run.options.observer.cancelled;
    if (!asked || !asked()) return false;
    run.cancelled = true;
    run.message = "Verpacken abgebrochen.";
    return true;
}

// The message the writer gives for a source file it cannot read.
std::string unreadable(const std::filesystem::path& path, const std::error_code& error) {
    return zip_failure_text({ZipFailureKind::read_source, error, path_to_utf8(path)});
}

// The whole file through `files`, as the writer would read it. False with the reason in
// `message`.
bool read_whole(const FileOps& files, const std::filesystem::path& path, std::string& bytes,
                std::string& message) {
    std::error_code error;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read(path, size, error);
    if (file == no_file) {
        message = unreadable(path, error);
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    bool read_ok = true;
    for (;;) {
        std::size_t got = 0;
        if (!files.read(file, buffer, sizeof buffer, got, error)) {
            read_ok = false;
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    std::error_code ignored;
    files.close(file, ignored);
    if (!read_ok) {
        message = unreadable(path, error);
    }
    return read_ok;
}

// Each entry in archive order, its size as the archive would store it; the load checks
// take the bytes they want, as they would from the writer.
bool list_entries(PackRun& run, std::vector<CheckedEntry>& entries) {
    const ArchivePlan& plan = run.plan;
    const EntryListener listener = run.load_checks.listener();
    std::size_t next_prepared = 0;
    std::string bytes;
    entries.reserve(plan.entries.size());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        CheckedEntry checked{
            .name = plan.name_of(i).text(), .size = 0, .is_dir = plan.is_dir(entry)};
        if (checked.is_dir) {
            entries.push_back(std::move(checked));
            continue;
        }
        if (cancelled(run)) return false;
        while (next_prepared < run.prepared.size() && run.prepared[next_prepared].entry < i) {
            ++next_prepared;
        }
        const bool wanted = listener.wants(entry);
        if (next_prepared < run.prepared.size() && run.prepared[next_prepared].entry == i) {
            const std::string& prepared = run.prepared[next_prepared].bytes;
            checked.size = prepared.size();
            if (wanted) listener.take(entry, prepared);
        } else if (wanted) {
            if (!read_whole(run.files, plan.file_of(entry).source_path(), bytes, run.message)) {
                return false;
            }
            checked.size = bytes.size();
            listener.take(entry, bytes);
        } else {
            // Not read: the size the file system gives now, which the writer would store
            // unless the file changes before it is read.
            std::error_code error;
            const std::uintmax_t size =
                std::filesystem::file_size(plan.file_of(entry).source_path(), error);
            if (error) {
                run.message = unreadable(plan.file_of(entry).source_path(), error);
                return false;
            }
            checked.size = size;
        }
        entries.push_back(std::move(checked));
    }
    listener.done();
    return true;
}

CheckResult failed(PackRun& run) {
    CheckResult check;
    check.result.cancelled = run.cancelled;
    check.result.message = std::move(run.message);
    return check;
}

}  // namespace

CheckResult check_project(PackOptions options, const FileOps& files) {
    // A check runs in pre-commit hooks: it starts no program and writes nothing, so the
    // package file's libraries come only from what the cache already holds.
    options.dry_run = true;
    PackRun run(std::move(options), files);
    using Step = bool (*)(PackRun&);
    for (Step step : {check_input, collect_files, check_names}) {
        if (cancelled(run) || !step(run)) return failed(run);
    }
    // The numbering only reads the project folder, which may not exist yet.
    if (!number_archive(run) || !prepare_contents(run)) return failed(run);

    CheckResult check;
    if (!list_entries(run, check.entries)) {
        run.load_checks.abandon();
        return failed(run);
    }
    for (const CheckedEntry& entry : check.entries) {
        if (entry.is_dir) continue;
        run.written.file_count += 1;
        run.written.total_bytes += entry.size;
    }
    judge(run);
    check.result = make_result(run);
    check.result.ok = true;
    check.result.message =
        "Version v" + format_version(check.result.version) + " würde erstellt (nur geprüft).";
    return check;
}

CheckResult check_project_guarded(PackOptions options, const FileOps& files) {
    try {
        return check_project(std::move(options), files);
    } catch (const std::exception& failure) {
        CheckResult check;
        check.result.message = std::string("Interner Fehler: ") + failure.what();
        return check;
    } catch (...) {
        CheckResult check;
        check.result.message = "Unbekannter interner Fehler.";
        return check;
    }
}

std::string check_json(const CheckResult& check) {
    std::string json = result_json(check.result, std::nullopt);
    if (!check.result.ok || json.empty() || json.back() != '}') return json;
    json.pop_back();
    json += ",\"entries\":[";
    for (std::size_t i = 0; i < check.entries.size(); ++i) {
        if (i > 0) json += ",";
        json += "{\"name\":\"" + json_escape(check.entries[i].name) +
                "\",\"size\":" + std::to_string(check.entries[i].size) + "}";
    }
    return json + "]}";
}

}  // namespace kistel
