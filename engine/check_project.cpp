#include "engine/check_project.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/project_names.h"
#include "engine/pack_project.h"
#include "history/history_line.h"
#include "report/result_json.h"

namespace kistel {

namespace {

std::error_code read_only() {
    return std::make_error_code(std::errc::read_only_file_system);
}

// `files` with nothing reaching the disk: the archive's bytes, written to no file, go
// nowhere, and every other change is refused. What reads stays as it is, so the writer
// opens, checks and reads every file as it does in a run.
FileOps written_nowhere(const FileOps& files) {
    FileOps nowhere = files;
    nowhere.write = [](FileHandle file, const void*, std::size_t, std::error_code& error) {
        error = file == no_file ? std::error_code() : read_only();
        return !error;
    };
    nowhere.write_at = [](FileHandle file, std::uint64_t, const void*, std::size_t,
                          std::error_code& error) {
        error = file == no_file ? std::error_code() : read_only();
        return !error;
    };
    nowhere.start_write_back = nullptr;
    nowhere.create_new = [](const std::filesystem::path&, std::error_code& error) {
        error = read_only();
        return no_file;
    };
    nowhere.open_append = [](const std::filesystem::path&, std::error_code& error) {
        error = read_only();
        return AppendFile{};
    };
    nowhere.sync = [](FileHandle, std::error_code& error) {
        error = read_only();
        return false;
    };
    nowhere.truncate = [](FileHandle, std::uint64_t, std::error_code& error) {
        error = read_only();
        return false;
    };
    nowhere.rename_no_replace = [](const std::filesystem::path&, const std::filesystem::path&,
                                   std::error_code& error) {
        error = read_only();
        return false;
    };
    nowhere.remove = [](const std::filesystem::path&, std::error_code& error) {
        error = read_only();
        return false;
    };
    nowhere.sync_folder = [](const std::filesystem::path&, std::error_code& error) {
        error = read_only();
        return false;
    };
    return nowhere;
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
    const FileOps nowhere = written_nowhere(files);
    PackRun run(std::move(options), nowhere);
    // The run's steps without the lock: the numbering only reads the project folder, which
    // may not exist yet.
    using Step = bool (*)(PackRun&);
    for (Step step : {check_input, collect_files, check_names, number_archive, prepare_contents}) {
        if (cancel_requested(run) || !step(run)) return failed(run);
    }
    CheckResult check;
    const EntryAdded listed = [&check](std::string_view name, std::uint64_t size, bool is_dir) {
        check.entries.push_back({.name = std::string(name), .size = size, .is_dir = is_dir});
    };
    if (cancel_requested(run) || !write_entries(run, no_file, listed)) return failed(run);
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
