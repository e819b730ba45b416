#include "addon/xml_references.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addon/block_markers.h"
#include "addon/packager_keywords.h"
#include "base/text.h"

namespace kistel::addon {

namespace {

bool is_name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool ends_name(char c) {
    return is_white_space(c) || c == '=' || c == '>' || c == '/' || c == '<';
}

std::string decode_entities(std::string_view value) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (value.find('&') == std::string_view::npos) return std::string(value);
    std::string decoded;
    for (std::size_t i = 0; i < value.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities) {
            if (value.substr(i).starts_with(entity)) {
                decoded += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) decoded += value[i++];
    }
    return decoded;
}

// Constructs that only have to be skipped, with the text that closes them.
struct Skipped {
    std::string_view open, close;
    XmlProblem problem;
};

constexpr Skipped skipped[] = {
    {"<!--", "-->", XmlProblem::comment_open},
    {"<![CDATA[", "]]>", XmlProblem::cdata_open},
    {"<?", "?>", XmlProblem::processing_instruction_open},
    {"<!", ">", XmlProblem::declaration_open},
    {"</", ">", XmlProblem::tag_open},
};

// The construct to skip that `rest` (from a "<") starts with, if any.
const Skipped* skipped_at(std::string_view rest) {
    // Every construct to skip has a '!', '?' or '/' after its '<'; a tag has not.
    if (rest.size() < 2 || (rest[1] != '!' && rest[1] != '?' && rest[1] != '/')) return nullptr;
    for (const Skipped& candidate : skipped) {
        if (rest.starts_with(candidate.open)) return &candidate;
    }
    return nullptr;
}

bool names_a_file(std::string_view element) {
    return element == "Script" || element == "Include";
}

// One pass over the text from "<" to "<"; the line number is counted along as far as the
// scan has moved, so each newline is counted once.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(without_byte_order_mark(text)) {}

    XmlScan run() {
        while (true) {
            const std::size_t open = text_.find('<', pos_);
            if (open == std::string_view::npos) break;
            move_to(open);
            if (!step()) break;
        }
        return std::move(scan_);
    }

  private:
    enum class TagEnd { closed, unclosed, stopped };

    int line_at(std::size_t at) const {
        return line_ +
               static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                           text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    }

    void move_to(std::size_t at) {
        line_ = line_at(at);
        pos_ = at;
    }

    bool stop(int at_line, XmlProblem problem) {
        scan_.problem_line = at_line;
        scan_.problem = problem;
        return false;
    }

    // What starts with the "<" at `pos_`; false once a problem has ended the scan.
    bool step() {
        const std::string_view rest = text_.substr(pos_);
        if (const Skipped* skip = skipped_at(rest)) {
            const std::size_t close = text_.find(skip->close, pos_ + skip->open.size());
            if (close == std::string_view::npos) return stop(line_, skip->problem);
            if (skip->problem == XmlProblem::comment_open) {
                const std::size_t start = pos_ + skip->open.size();
                take_block_marker(text_.substr(start, close - start));
            }
            move_to(close + skip->close.size());
            return true;
        }
        if (rest.size() < 2 || !is_name_start(rest[1])) {
            move_to(pos_ + 1);  // a stray "<" in text
            return true;
        }
        return read_tag();
    }

    bool read_tag() {
        const int tag_line = line_;
        std::size_t at = pos_ + 1;
        const std::size_t name_start = at;
        while (at < text_.size() && !ends_name(text_[at])) ++at;
        const std::string_view element = text_.substr(name_start, at - name_start);
        if (!names_a_file(element)) {
            // Nothing to take from it: a tag without quotes ends at its first ">".
            const std::size_t special = text_.find_first_of("<>\"'", at);
            if (special != std::string_view::npos && text_[special] == '>') {
                move_to(special + 1);
                return true;
            }
        }
        std::optional<std::string> file;
        const TagEnd end = read_attributes(at, file);
        if (end == TagEnd::stopped) return false;
        if (end == TagEnd::unclosed) return stop(tag_line, XmlProblem::tag_open);
        if (names_a_file(element) && file && !file->empty()) {
            scan_.references.push_back(
                {std::move(*file), tag_line, blocks_.empty() ? std::string() : blocks_.back()});
        }
        move_to(at);
        return true;
    }

    // The attributes from `at` to the tag's ">", keeping the last file attribute; `at`
    // ends after the ">".
    TagEnd read_attributes(std::size_t& at, std::optional<std::string>& file) {
        while (at < text_.size()) {
            const char c = text_[at];
            if (is_white_space(c)) {
                ++at;
            } else if (c == '>') {
                ++at;
                return TagEnd::closed;
            } else if (c == '/' || c == '=' || c == '<') {
                if (c == '<') return TagEnd::unclosed;  // the tag was never closed
                ++at;
            } else {
                const std::size_t attribute_start = at;
                while (at < text_.size() && !ends_name(text_[at])) ++at;
                const std::string_view attribute =
                    text_.substr(attribute_start, at - attribute_start);
                while (at < text_.size() && is_white_space(text_[at])) ++at;
                if (at >= text_.size() || text_[at] != '=') continue;
                ++at;
                while (at < text_.size() && is_white_space(text_[at])) ++at;
                if (at >= text_.size()) return TagEnd::unclosed;
                const std::optional<std::string_view> value = read_value(at);
                if (!value) return TagEnd::stopped;
                if (attribute == "file") file = decode_entities(*value);
            }
        }
        return TagEnd::unclosed;
    }

    // A quoted or bare attribute value at `at`; nothing when its quote is never closed.
    std::optional<std::string_view> read_value(std::size_t& at) {
        if (text_[at] == '"' || text_[at] == '\'') {
            const std::size_t close = text_.find(text_[at], at + 1);
            if (close == std::string_view::npos) {
                stop(line_at(at), XmlProblem::quote_open);
                return std::nullopt;
            }
            const std::string_view value = text_.substr(at + 1, close - at - 1);
            at = close + 1;
            return value;
        }
        const std::size_t value_start = at;
        while (at < text_.size() && !is_white_space(text_[at]) && text_[at] != '>') ++at;
        std::string_view value = text_.substr(value_start, at - value_start);
        if (value.ends_with('/') && at < text_.size() && text_[at] == '>') value.remove_suffix(1);
        return value;
    }

    // A comment that is a block marker of the build service, "<!--@debug@-->": opens the
    // block, or closes the innermost block of its name ("<!--@end-debug@-->").
    void take_block_marker(std::string_view comment) {
        if (comment.size() < 3 || comment.front() != '@') return;
        const std::optional<std::string_view> marker = keyword_name_at(comment, 0);
        if (!marker || marker->size() + 2 != comment.size()) return;
        const std::string name = to_lower_ascii(*marker);
        const bool closing = name.starts_with("end-");
        const std::string block = closing ? name.substr(4) : name;
        if (!block_runs(block, Flavour::retail)) return;
        if (!closing) {
            blocks_.push_back(block);
            return;
        }
        const auto open = std::find(blocks_.rbegin(), blocks_.rend(), block);
        if (open != blocks_.rend()) blocks_.erase(std::next(open).base(), blocks_.end());
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::vector<std::string> blocks_;  // the blocks open where the scan stands, innermost last
    XmlScan scan_;
};

}  // namespace

XmlScan scan_xml_references(std::string_view text) {
    return Scanner(text).run();
}

}  // namespace kistel::addon
