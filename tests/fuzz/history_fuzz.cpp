// The readers of the history log: the version search against a regular expression, the
// string lookup and the record reader against the log's own writer, and the backward
// reader of the last line against reading the file forward.
//
// Input: any bytes, taken as a history line and as a whole history file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>

#include "history/history_file.h"
#include "history/history_line.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string regex_version(const std::string& line) {
    static const std::regex pattern(R"re("version"\s*:\s*([0-9]+))re", std::regex::ECMAScript);
    std::smatch match;
    return std::regex_search(line, match, pattern) ? match[1].str() : std::string();
}

// The last non-empty line, read front to back; a line ended by a line feed loses one
// carriage return before it.
std::string forward_last_line(std::string_view text) {
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return last;
}

// `text` as a JSON string body with every character beyond ASCII written as \uXXXX (a
// surrogate pair beyond the first plane); none when `text` is not valid UTF-8.
std::optional<std::string> ascii_json(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    auto unit = [](std::string& out, std::uint32_t value) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[value >> shift & 0xf];
    };
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        int length = lead < 0x80    ? 1
                     : lead >= 0xf8 ? 0  // no UTF-8 sequence starts so
                     : lead >= 0xf0 ? 4
                     : lead >= 0xe0 ? 3
                     : lead >= 0xc0 ? 2
                                    : 0;
        if (length == 0 || at + length > text.size()) return std::nullopt;
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80) return std::nullopt;
            code = code << 6 | (next & 0x3f);
        }
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out += kistel::json_escape(std::string(1, static_cast<char>(code)));
        } else if (code < 0x10000) {
            unit(out, code);
        } else {
            unit(out, 0xd800 + ((code - 0x10000) >> 10));
            unit(out, 0xdc00 + ((code - 0x10000) & 0x3ff));
        }
        at += static_cast<std::size_t>(length);
    }
    return out;
}

const std::filesystem::path& scratch_file() {
    static const std::filesystem::path file = [] {
        std::random_device random;
        return std::filesystem::temp_directory_path() /
               ("kistel-history-fuzz-" + std::to_string(random()) + ".jsonl");
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // libstdc++'s regex recurses per character; short lines keep its stack in bounds.
    if (input.size() <= 512) {
        KISTEL_FUZZ_CHECK(std::string(kistel::find_history_version(input)) == regex_version(input),
                          "version search differs from the regular expression");
    }
    for (const char* key : {"version", "source", "date", ""}) {
        kistel::json_string_value(input, key);
        KISTEL_FUZZ_CHECK(kistel::json_int_value(input, key) >= 0, "negative number");
    }

    // What the log writes, the browser reads back unchanged, whatever the bytes.
    const std::string line =
        "{\"version\":7,\"source\":\"" + kistel::json_escape(input) + "\",\"files\":1}";
    KISTEL_FUZZ_CHECK(kistel::json_string_value(line, "source") == input,
                      "escaped value does not read back");
    KISTEL_FUZZ_CHECK(kistel::json_int_value(line, "version") == 7, "version lost");
    KISTEL_FUZZ_CHECK(kistel::find_history_version(line) == "7", "version search lost it");
    // Every field of a record, the list of top folders included, reads back as written.
    kistel::HistoryRecord record;
    record.version = 7;
    record.date = input;
    record.project = input;
    record.source = input;
    record.zip_roots = {input, "", input};
    record.files = size;
    KISTEL_FUZZ_CHECK(kistel::parse_history_line(kistel::format_history_line(record)) == record,
                      "record does not read back");
    // Another writer may escape every character beyond ASCII; it reads back the same.
    if (const std::optional<std::string> ascii = ascii_json(input)) {
        const std::string ascii_line = "{\"source\":\"" + *ascii + "\"}";
        KISTEL_FUZZ_CHECK(kistel::json_string_value(ascii_line, "source") == input,
                          "\\u escapes do not read back");
    }

    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    const bool same_last_line =
        kistel::last_history_line(scratch_file()) == forward_last_line(input);
    // Gone before the check can abort, so that no run leaves a file in the temp folder.
    std::error_code ignored;
    std::filesystem::remove(scratch_file(), ignored);
    KISTEL_FUZZ_CHECK(same_last_line, "last line differs from reading forward");
    return 0;
}
