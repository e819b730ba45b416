#include "upload/upload_record.h"

#include <algorithm>

#include "history/history_line.h"
#include "platform/error_text.h"
#include "platform/utf8.h"

namespace kistel::upload {

namespace {

std::string field(std::string_view key, const std::string& value) {
    return ",\"" + std::string(key) + "\":\"" + json_escape(value) + "\"";
}

}  // namespace

std::string format_upload_line(const UploadEntry& entry) {
    return "{\"version\":" + std::to_string(entry.version) + field("service", entry.service) +
           field("project_id", entry.project_id) + field("file_id", entry.file_id) +
           field("url", entry.url) + field("date", entry.date) +
           field("release_type", entry.release_type) + field("label", entry.label) + "}\n";
}

UploadEntry parse_upload_line(std::string_view line) {
    UploadEntry entry;
    entry.version = json_int_value(line, "version");
    entry.service = json_string_value(line, "service");
    entry.project_id = json_string_value(line, "project_id");
    entry.file_id = json_string_value(line, "file_id");
    entry.url = json_string_value(line, "url");
    entry.date = json_string_value(line, "date");
    entry.release_type = json_string_value(line, "release_type");
    entry.label = json_string_value(line, "label");
    return entry;
}

std::vector<UploadEntry> read_uploads(const std::filesystem::path& project_dir) {
    std::vector<UploadEntry> entries;
    const FileOps& files = system_file_ops();
    std::error_code error;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read(project_dir / uploads_file_name, size, error);
    if (file == no_file) return entries;
    std::string text;
    constexpr std::uint64_t limit = 64u << 20;
    text.resize(static_cast<std::size_t>(std::min(size, limit)));
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t got = 0;
        if (!files.read(file, text.data() + done, text.size() - done, got, error) || got == 0) {
            break;
        }
        done += got;
    }
    text.resize(done);
    files.close(file, error);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            entries.push_back(parse_upload_line(line));
        }
        start = end + 1;
    }
    return entries;
}

bool already_uploaded(const std::vector<UploadEntry>& entries, std::int32_t version,
                      Service service) {
    return std::any_of(entries.begin(), entries.end(), [&](const UploadEntry& entry) {
        return entry.version == version && entry.service == service_key(service);
    });
}

bool append_upload(const std::filesystem::path& project_dir, const UploadEntry& entry,
                   const FileOps& files, std::string& error) {
    const std::filesystem::path path = project_dir / uploads_file_name;
    std::error_code code;
    const AppendFile file = files.open_append(path, code);
    if (file.handle == no_file) {
        error = "Upload-Liste nicht schreibbar: " + path_to_utf8(path) + ": " + error_text(code);
        return false;
    }
    std::string line = format_upload_line(entry);
    if (!file.ends_in_line_feed) line.insert(0, "\n");
    bool ok = files.write(file.handle, line.data(), line.size(), code);
    if (ok && files.sync) ok = files.sync(file.handle, code);
    std::error_code closing;
    if (!files.close(file.handle, closing) && ok) {
        ok = false;
        code = closing;
    }
    if (!ok) {
        error = "Upload-Liste nicht geschrieben: " + path_to_utf8(path) + ": " + error_text(code);
    }
    return ok;
}

std::string uploads_of_version(const std::vector<UploadEntry>& entries, std::int32_t version) {
    std::string text;
    for (const UploadEntry& entry : entries) {
        if (entry.version != version) continue;
        const std::optional<Service> service = service_from_key(entry.service);
        if (!text.empty()) text += "; ";
        text += service ? std::string(service_title(*service)) : entry.service;
        if (!entry.file_id.empty()) text += " (Datei " + entry.file_id + ")";
    }
    return text;
}

}  // namespace kistel::upload
