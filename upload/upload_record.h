#pragma once

// uploads.jsonl beside a project's history.jsonl: one JSON line for each upload a service
// took, appended and never rewritten. It holds what the service said about the upload and
// nothing about how it was let in: no token.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "upload/services.h"

namespace kistel::upload {

inline constexpr std::string_view uploads_file_name = "uploads.jsonl";

struct UploadEntry {
    std::int32_t version = 0;
    std::string service;  // service_key
    std::string project_id;
    std::string file_id;  // the service's ID for what it took; may be empty
    std::string url;      // where it shows it; may be empty
    std::string date;     // local time, "%Y-%m-%d %H:%M:%S"
    std::string release_type;
    std::string label;

    friend bool operator==(const UploadEntry&, const UploadEntry&) = default;
};

std::string format_upload_line(const UploadEntry& entry);
UploadEntry parse_upload_line(std::string_view line);

// Every line of project_dir/uploads.jsonl, in order; none when it is missing or cannot be
// read. A link in its place is not followed.
std::vector<UploadEntry> read_uploads(const std::filesystem::path& project_dir);

// Whether a line says the version went to the service.
bool already_uploaded(const std::vector<UploadEntry>& entries, std::int32_t version,
                      Service service);

// Appends the entry's line through `files` (a link in the file's place refused, a last
// line without its line end ended first) and syncs it. False, with `error` in German,
// when it could not be written.
bool append_upload(const std::filesystem::path& project_dir, const UploadEntry& entry,
                   const FileOps& files, std::string& error);

// "CurseForge (Datei 4711)" per service for the project details, "; " between them;
// empty when the version went nowhere.
std::string uploads_of_version(const std::vector<UploadEntry>& entries, std::int32_t version);

}  // namespace kistel::upload
