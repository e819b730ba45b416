#include "app/status_text.h"

#include <vector>

namespace kistel {

namespace {

constexpr std::string_view finding_mark = "- ";
constexpr std::string_view continuation = "  ";
constexpr std::string_view verdict_label = "WoW/CurseForge: ";
constexpr std::string_view ok_verdict = "WoW/CurseForge: OK";

// The lines of `text` with their line feeds (the last one may lack it).
std::vector<std::string_view> lines_with_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string_view without_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

bool is_result(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        if (line.starts_with(verdict_label)) return true;
    }
    return false;
}

}  // namespace

std::string status_styles(std::string_view text) {
    const std::vector<std::string_view> lines = lines_with_ends(text);
    if (!is_result(lines)) return std::string(text.size(), static_cast<char>(StatusTone::base));
    std::string styles;
    styles.reserve(text.size());
    StatusTone block = StatusTone::neutral;  // the list the lines below belong to
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = without_end(lines[i]);
        StatusTone tone = StatusTone::neutral;
        if (i == 0) {
            tone = StatusTone::base;
        } else if (line == "Nicht bereit, weil:") {
            tone = block = StatusTone::blocking;
        } else if (line == "Hinweise:") {
            tone = block = StatusTone::note;
        } else if (block != StatusTone::neutral &&
                   (line.starts_with(finding_mark) || line.starts_with(continuation))) {
            tone = block;
        } else {
            block = StatusTone::neutral;
            if (line.starts_with(ok_verdict)) tone = StatusTone::ok;
        }
        styles.append(lines[i].size(), static_cast<char>(tone));
    }
    return styles;
}

std::string hang_findings(std::string_view text, double width, const TextMeasure& measure) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const std::string_view with_end : lines_with_ends(text)) {
        const std::string_view line = without_end(with_end);
        const bool ends = with_end.size() != line.size();
        if (!line.starts_with(finding_mark) || width <= 0 || measure(line) <= width) {
            out += with_end;
            continue;
        }
        std::string current(finding_mark);
        std::string_view rest = line.substr(finding_mark.size());
        bool first_word = true;
        while (!rest.empty()) {
            const std::size_t blank = rest.find(' ');
            const std::string_view word = rest.substr(0, blank);
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
            const std::string candidate =
                first_word ? current + std::string(word) : current + " " + std::string(word);
            if (first_word || measure(candidate) <= width) {
                current = candidate;
            } else {
                out += current + "\n";
                current = std::string(continuation) + std::string(word);
            }
            first_word = false;
        }
        out += current;
        if (ends) out += '\n';
    }
    return out;
}

}  // namespace kistel
