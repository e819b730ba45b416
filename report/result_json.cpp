#include "report/result_json.h"

#include <string_view>
#include <vector>

#include "base/project_names.h"
#include "platform/utf8.h"
#include "report/history.h"

namespace kistel {

namespace {

// Writes the members of one object: each call adds `"key":value`, with the comma between.
class JsonObject {
  public:
    JsonObject& text(std::string_view key, std::string_view value) {
        return raw(key, quoted(value));
    }
    // Only a value that is there: a key that a run of another kind never has.
    JsonObject& text_if(std::string_view key, std::string_view value) {
        return value.empty() ? *this : text(key, value);
    }
    JsonObject& number(std::string_view key, std::uint64_t value) {
        return raw(key, std::to_string(value));
    }
    JsonObject& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    JsonObject& texts(std::string_view key, const std::vector<std::string>& values) {
        return raw(key, text_array(values));
    }
    JsonObject& raw(std::string_view key, const std::string& json) {
        json_ += json_.size() > 1 ? ",\"" : "\"";
        json_ += json_escape(key);
        json_ += "\":";
        json_ += json;
        return *this;
    }
    std::string done() { return json_ + "}"; }

    static std::string quoted(std::string_view value) { return "\"" + json_escape(value) + "\""; }
    static std::string text_array(const std::vector<std::string>& values) {
        std::string json = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) json += ",";
            json += quoted(values[i]);
        }
        return json + "]";
    }

  private:
    std::string json_ = "{";
};

std::string interfaces_json(const std::vector<TocInterface>& interfaces) {
    std::string json = "[";
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        if (i > 0) json += ",";
        json += JsonObject()
                    .text("toc_file", interfaces[i].toc_file)
                    .texts("values", interfaces[i].values)
                    .done();
    }
    return json + "]";
}

std::string externals_json(const std::vector<PackedExternal>& externals) {
    std::string json = "[";
    for (std::size_t i = 0; i < externals.size(); ++i) {
        if (i > 0) json += ",";
        json += JsonObject()
                    .text("path", externals[i].path)
                    .text("url", externals[i].url)
                    .text("revision", externals[i].revision)
                    .boolean("from_cache", externals[i].from_cache)
                    .done();
    }
    return json + "]";
}

// Every finding for a program: its kind, what it is about, more detail, the text, and
// whether it is a reason the archive is not ready.
std::string findings_json(const std::vector<ReportedFinding>& findings) {
    std::string json = "[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) json += ",";
        JsonObject finding;
        finding.text("kind", findings[i].kind)
            .text("file", findings[i].file)
            .text("detail", findings[i].detail)
            .text("text", findings[i].text)
            .boolean("blocking", findings[i].blocking);
        if (!findings[i].files.empty()) finding.texts("files", findings[i].files);
        json += finding.done();
    }
    return json + "]";
}

}  // namespace

std::string result_json(const PackResult& result, std::optional<std::uint64_t> archive_size) {
    JsonObject json;
    json.boolean("ok", result.ok).text("message", result.message);
    if (!result.ok) return json.done();
    json.text("zip", path_to_utf8(result.zip_path))
        .text("project_dir", path_to_utf8(result.project_dir))
        .number("version", static_cast<std::uint64_t>(result.version))
        .text("version_text", "v" + format_version(result.version));
    if (archive_size) {
        json.number("size", *archive_size);
    } else {
        json.raw("size", "null");
    }
    return json.number("bytes", result.total_bytes)
        .number("files", result.file_count)
        .text("zip_root", result.zip_root)
        .texts("zip_roots", result.zip_roots)
        .texts("toc_files", result.toc_files)
        .raw("toc_interfaces", interfaces_json(result.toc_interfaces))
        .texts("rewritten_files", result.rewritten_files)
        .raw("externals", externals_json(result.externals))
        .text_if("release_version", result.release_version)
        .text_if("release_type", result.release_type)
        .text_if("nolib_zip",
                 result.nolib_zip_path.empty() ? "" : path_to_utf8(result.nolib_zip_path))
        .text_if("changelog_file", result.changelog_file)
        .text_if("changelog_markup", result.changelog_markup)
        .boolean("wow_addon", result.wow_addon)
        .boolean("curseforge_ready", result.curseforge_ready)
        .texts("warnings", result.warnings)
        .raw("findings", findings_json(result.findings))
        .done();
}

}  // namespace kistel
