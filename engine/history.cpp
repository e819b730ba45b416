#include "engine/history.h"

#include <ctime>
#include <system_error>

#include "base/project_names.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

constexpr char date_format[] = "%Y-%m-%d %H:%M:%S";

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

// The worker thread is the only caller of localtime in the program, so its shared buffer
// is not raced.
std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, date_format, local);
    return std::string(text, length);
}

}  // namespace

std::string json_escape(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\b':
                escaped += "\\b";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    escaped += "\\u00";
                    escaped += hex_digits[byte >> 4];
                    escaped += hex_digits[byte & 0x0f];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string history_line(const PackOptions& options, const PackResult& result,
                         const std::string& date) {
    std::string line = "{\"version\":" + std::to_string(result.version);
    line += ",\"date\":\"" + json_escape(date) + "\"";
    line += ",\"project\":\"" + json_escape(options.project_name) + "\"";
    line += ",\"zip\":\"" + json_escape(path_to_utf8(result.zip_path.filename())) + "\"";
    line += ",\"source\":\"" + json_escape(path_to_utf8(options.source_dir)) + "\"";
    line += ",\"files\":" + std::to_string(result.file_count);
    line += ",\"bytes\":" + std::to_string(result.total_bytes);
    line += ",\"zip_root\":\"" + json_escape(result.zip_root) + "\"";
    line += ",\"zip_roots\":[";
    for (std::size_t i = 0; i < result.zip_roots.size(); ++i) {
        if (i > 0) line += ",";
        line += "\"" + json_escape(result.zip_roots[i]) + "\"";
    }
    line += "]";
    line += ",\"wow_addon\":" + json_bool(result.wow_addon);
    line += ",\"curseforge_ready\":" + json_bool(result.curseforge_ready);
    line += ",\"warnings\":" + std::to_string(result.warnings.size());
    line += "}\n";
    return line;
}

std::string append_history(const std::filesystem::path& project_dir, const PackOptions& options,
                           const PackResult& result, const FileOps& files) {
    const std::filesystem::path history_file = project_dir / path_from_utf8(history_file_name);
    auto warning = [&](const std::error_code& error) {
        return "Der Verlauf wurde nicht fortgeschrieben: " + path_to_utf8(history_file) + " (" +
               error_text(error) + ")";
    };
    std::error_code error;
    const AppendFile file = files.open_append(history_file, error);
    if (file.handle == no_file) return warning(error);

    std::string text = history_line(options, result, local_time_now());
    text.pop_back();  // the line feed, replaced by the system's line end
    text += native_line_end();
    if (!file.ends_in_line_feed) text.insert(0, native_line_end());

    std::string message;
    if (!files.write(file.handle, text.data(), text.size(), error)) {
        message = warning(error);
        std::error_code ignored;
        files.truncate(file.handle, file.size, ignored);
    }
    std::error_code close_error;
    if (!files.close(file.handle, close_error) && message.empty()) message = warning(close_error);
    return message;
}

}  // namespace kistel
