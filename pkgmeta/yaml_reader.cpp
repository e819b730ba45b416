#include "pkgmeta/yaml_reader.h"

#include "pkgmeta/yaml_scalars.h"

#include "base/text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kistel {

const YamlValue* YamlValue::find(std::string_view key) const {
    if (kind != YamlKind::map) return nullptr;
    for (const YamlEntry& entry : entries) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

namespace {

// Deep enough for any package file, shallow enough that neither reading nor destroying a
// tree can exhaust the stack.
constexpr int max_depth = 100;
// YAML readers give up on a key running more than 1024 characters up to its colon.
constexpr std::size_t max_key_length = 1024;

const std::string tab_in_indentation = "Tabulator in der Einrückung";
const std::string tab_in_line = "Tabulator außerhalb von Anführungszeichen";
const std::string bad_indentation = "Einrückung passt nicht";
const std::string missing_colon = "Doppelpunkt nach dem Schlüssel fehlt";
const std::string text_after_value = "Unerwarteter Text nach dem Wert";

// These hide base/text.h's is_blank, which takes no '\0' for a blank.
using yaml_scan::at_line_end;
using yaml_scan::check_characters;
using yaml_scan::count_characters;
using yaml_scan::Cursor;
using yaml_scan::indicator_error;
using yaml_scan::is_blank;
using yaml_scan::is_dash;
using yaml_scan::scan_scalar;
using yaml_scan::sequence_not_here;
using yaml_scan::starts_plain;
using yaml_scan::unsupported;

// One line that holds content; blank and comment lines are left out before parsing.
struct Row {
    int number = 0;         // 1-based
    std::string_view text;  // without its line break
    std::size_t indent = 0;
};

bool is_document_marker(const Row& row, std::string_view marker) {
    return row.indent == 0 && row.text.starts_with(marker) &&
           is_blank(Cursor{row.text, marker.size()}.peek());
}

class Parser {
  public:
    bool load(std::string_view text);
    bool parse_document(YamlValue& root);
    const std::string& error() const { return error_; }
    int error_line() const { return error_line_; }

  private:
    bool add_row(std::string_view line, int number);
    bool check_document_markers();

    bool parse_node(int depth, YamlValue& out);
    bool parse_sequence(int depth, bool beside_key, YamlValue& out);
    bool parse_item(std::size_t column, Cursor c, int depth, YamlValue& sequence);
    bool parse_map(int depth, YamlValue& out);
    bool parse_entry(std::size_t column, int depth, YamlValue& map);
    bool parse_entry_value(std::size_t column, Cursor c, int depth, YamlValue& value);
    bool parse_nested(std::size_t column, int depth, YamlValue& out);
    bool parse_line_value(Cursor& c, int depth, YamlValue& out);
    bool expect_line_end(Cursor& c, const YamlValue& value);

    bool parse_flow(Cursor& c, int depth, YamlValue& out);
    bool parse_flow_member(Cursor& c, int depth, YamlValue& collection);
    bool parse_flow_item(Cursor& c, int depth, YamlValue& sequence);
    bool parse_flow_entry(Cursor& c, int depth, YamlValue& map);
    bool parse_flow_node(Cursor& c, int depth, YamlValue& out);

    bool read_key(Cursor& c, std::string& key, bool& is_entry);
    bool check_key(const YamlValue& key, std::string_view span);
    bool check_new_key(const YamlValue& map, const std::string& key);
    bool parse_scalar(Cursor& c, bool flow, YamlValue& out);
    bool skip_spaces(Cursor& c);

    bool at_end() const { return row_ >= rows_.size(); }
    int line() const { return rows_[std::min(row_, rows_.size() - 1)].number; }
    Cursor cursor() const { return Cursor{rows_[row_].text, start_}; }
    void next_row();
    bool fail(const std::string& message) { return fail_at(line(), message); }
    bool fail_at(int number, const std::string& message);
    bool fail_after(const YamlValue& last);

    std::vector<Row> rows_;
    std::size_t row_ = 0;
    // Where the current row's node begins: its indentation, or further right for the node
    // that follows "- " on the same line.
    std::size_t start_ = 0;
    std::string error_;
    int error_line_ = 0;
};

bool Parser::fail_at(int number, const std::string& message) {
    error_ = message;
    error_line_ = number;
    return false;
}

// A line indented deeper than the value before it: the continuation of a plain scalar, or
// a line that belongs nowhere. (A null here was written as ~ or null: a missing value would
// have taken the deeper line as its own.)
bool Parser::fail_after(const YamlValue& last) {
    if (last.kind == YamlKind::null || (last.kind == YamlKind::scalar && !last.quoted)) {
        return fail(unsupported + "mehrzeiliger Wert");
    }
    return fail(bad_indentation);
}

void Parser::next_row() {
    ++row_;
    if (!at_end()) start_ = rows_[row_].indent;
}

bool Parser::skip_spaces(Cursor& c) {
    while (c.peek() == ' ') ++c.pos;
    if (c.peek() == '\t') return fail(tab_in_line);
    return true;
}

// --- lines ------------------------------------------------------------------------------

bool Parser::load(std::string_view text) {
    const std::vector<std::string_view> lines = yaml_lines(without_byte_order_mark(text));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!add_row(lines[i], static_cast<int>(i) + 1)) return false;
    }
    if (!check_document_markers()) return false;
    if (!rows_.empty()) start_ = rows_.front().indent;
    return true;
}

bool Parser::add_row(std::string_view line, int number) {
    std::string error;
    if (!check_characters(line, error)) return fail_at(number, error);
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) return true;
    if (line[indent] == '\t') return fail_at(number, tab_in_indentation);
    if (line[indent] == '#') return true;
    rows_.push_back(Row{number, line, indent});
    return true;
}

// One document only: a "---" may open it, nothing may close it or start another.
bool Parser::check_document_markers() {
    if (rows_.empty()) return true;
    const Row& first = rows_.front();
    if (first.indent == 0 && first.text.starts_with('%')) return fail(indicator_error('%'));
    if (is_document_marker(first, "---")) {
        Cursor c{first.text, 3};
        if (!skip_spaces(c)) return false;
        if (!at_line_end(c)) return fail(unsupported + "Inhalt hinter ---");
        rows_.erase(rows_.begin());
    }
    for (const Row& row : rows_) {
        if (is_document_marker(row, "---")) {
            return fail_at(row.number, unsupported + "mehrere Dokumente");
        }
        if (is_document_marker(row, "...")) {
            return fail_at(row.number, unsupported + "Dokumentende (...)");
        }
    }
    return true;
}

// --- block structure --------------------------------------------------------------------

bool Parser::parse_document(YamlValue& root) {
    if (at_end()) return true;
    if (!parse_node(0, root)) return false;
    if (at_end()) return true;
    return fail_after(root);
}

// The node that begins at start_ of the current row and every row that belongs to it.
bool Parser::parse_node(int depth, YamlValue& out) {
    if (depth > max_depth) return fail("Zu tief verschachtelt");
    out.line = line();
    Cursor c = cursor();
    if (is_dash(c)) return parse_sequence(depth, false, out);
    std::string key;
    bool is_entry = false;
    if (!read_key(c, key, is_entry)) return false;
    if (is_entry) return parse_map(depth, out);
    if (!parse_line_value(c, depth, out)) return false;
    next_row();
    return true;
}

// `beside_key`: the sequence is the value of a key in the same column, as in "key:\n- a";
// a row in that column without "- " then belongs to the map.
bool Parser::parse_sequence(int depth, bool beside_key, YamlValue& out) {
    const std::size_t column = start_;
    out.kind = YamlKind::sequence;
    out.line = line();
    while (!at_end() && start_ == column) {
        const Cursor c = cursor();
        if (!is_dash(c)) return beside_key ? true : fail("Listeneintrag erwartet");
        if (!parse_item(column, c, depth + 1, out)) return false;
        if (!at_end() && start_ > column) return fail_after(out.items.back());
    }
    return true;
}

bool Parser::parse_item(std::size_t column, Cursor c, int depth, YamlValue& sequence) {
    YamlValue item;
    item.line = line();
    ++c.pos;
    if (!skip_spaces(c)) return false;
    if (at_line_end(c)) {
        next_row();
        if (!parse_nested(column, depth, item)) return false;
    } else {
        start_ = c.pos;
        if (!parse_node(depth, item)) return false;
    }
    sequence.items.push_back(std::move(item));
    return true;
}

bool Parser::parse_map(int depth, YamlValue& out) {
    const std::size_t column = start_;
    out.kind = YamlKind::map;
    out.line = line();
    while (!at_end() && start_ == column) {
        if (!parse_entry(column, depth + 1, out)) return false;
        if (!at_end() && start_ > column) return fail_after(out.entries.back().value);
    }
    return true;
}

bool Parser::parse_entry(std::size_t column, int depth, YamlValue& map) {
    Cursor c = cursor();
    std::string key;
    bool is_entry = false;
    if (!read_key(c, key, is_entry)) return false;
    if (!is_entry) {
        if (is_dash(c)) return fail(sequence_not_here);
        YamlValue ignored;
        if (!parse_line_value(c, depth, ignored)) return false;
        return fail(missing_colon);
    }
    if (!check_new_key(map, key)) return false;
    YamlValue value;
    value.line = line();
    if (!parse_entry_value(column, c, depth, value)) return false;
    map.entries.push_back(YamlEntry{std::move(key), std::move(value)});
    return true;
}

// `c` stands on the colon after the key.
bool Parser::parse_entry_value(std::size_t column, Cursor c, int depth, YamlValue& value) {
    ++c.pos;
    if (!skip_spaces(c)) return false;
    if (!at_line_end(c)) {
        if (!parse_line_value(c, depth, value)) return false;
        next_row();
        return true;
    }
    next_row();
    if (!at_end() && start_ == column && is_dash(cursor())) {
        return parse_sequence(depth, true, value);
    }
    return parse_nested(column, depth, value);
}

// The value on the rows below a key or "-" with nothing after it: whatever is indented
// deeper than `column`, or null.
bool Parser::parse_nested(std::size_t column, int depth, YamlValue& out) {
    if (at_end() || start_ <= column) return true;
    return parse_node(depth, out);
}

// A scalar or a [ ] / { } collection that must end on this line.
bool Parser::parse_line_value(Cursor& c, int depth, YamlValue& out) {
    out.line = line();
    if (c.peek() == '[' || c.peek() == '{') {
        if (!parse_flow(c, depth, out)) return false;
    } else if (!parse_scalar(c, false, out)) {
        return false;
    }
    return expect_line_end(c, out);
}

bool Parser::expect_line_end(Cursor& c, const YamlValue& value) {
    if (!skip_spaces(c)) return false;
    if (at_line_end(c)) return true;
    if (c.peek() == ':' && value.kind == YamlKind::scalar && !value.quoted) {
        return fail("Doppelpunkt mit Leerzeichen im Wert (Wert in Anführungszeichen setzen)");
    }
    return fail(text_after_value);
}

// --- keys and scalars -------------------------------------------------------------------

// Whether the node at `c` is the key of a map entry, followed by a colon and a blank; if
// so, `c` is left on that colon.
bool Parser::read_key(Cursor& c, std::string& key, bool& is_entry) {
    is_entry = false;
    if (c.peek() == ':' && is_blank(c.peek(1))) return fail("Schlüssel fehlt");
    if (c.peek() != '\'' && c.peek() != '"' && !starts_plain(c, false)) return true;
    Cursor probe = c;
    YamlValue scalar;
    if (!parse_scalar(probe, false, scalar)) return false;
    if (!skip_spaces(probe)) return false;
    if (probe.peek() != ':' || !is_blank(probe.peek(1))) return true;
    if (!check_key(scalar, c.text.substr(c.pos, probe.pos - c.pos))) return false;
    key = std::move(scalar.text);
    is_entry = true;
    c = probe;
    return true;
}

// `span` runs from the key's first character up to its colon.
bool Parser::check_key(const YamlValue& key, std::string_view span) {
    if (key.kind == YamlKind::null) return fail(unsupported + "null als Schlüssel");
    if (count_characters(span) > max_key_length) return fail("Schlüssel zu lang");
    return true;
}

bool Parser::check_new_key(const YamlValue& map, const std::string& key) {
    if (map.find(key) != nullptr) return fail("Doppelter Schlüssel: " + key);
    return true;
}

bool Parser::parse_scalar(Cursor& c, bool flow, YamlValue& out) {
    out.line = line();
    std::string error;
    if (!scan_scalar(c, flow, out, error)) return fail(error);
    return true;
}

// --- one-line [ ] and { } ---------------------------------------------------------------

bool Parser::parse_flow(Cursor& c, int depth, YamlValue& out) {
    if (depth > max_depth) return fail("Zu tief verschachtelt");
    const bool is_map = c.peek() == '{';
    const char close = is_map ? '}' : ']';
    out.kind = is_map ? YamlKind::map : YamlKind::sequence;
    out.line = line();
    ++c.pos;
    while (true) {
        if (!skip_spaces(c)) return false;
        if (at_line_end(c)) return fail(unsupported + "[ ] oder { } über mehrere Zeilen");
        if (c.peek() == close) break;
        if (!parse_flow_member(c, depth + 1, out)) return false;
        if (!skip_spaces(c)) return false;
        if (at_line_end(c)) return fail(unsupported + "[ ] oder { } über mehrere Zeilen");
        if (c.peek() == close) break;
        if (c.peek() != ',') return fail(std::string("Komma oder ") + close + " erwartet");
        ++c.pos;
    }
    ++c.pos;
    return true;
}

bool Parser::parse_flow_member(Cursor& c, int depth, YamlValue& collection) {
    if (collection.kind == YamlKind::map) return parse_flow_entry(c, depth, collection);
    return parse_flow_item(c, depth, collection);
}

bool Parser::parse_flow_item(Cursor& c, int depth, YamlValue& sequence) {
    YamlValue item;
    if (!parse_flow_node(c, depth, item)) return false;
    if (!skip_spaces(c)) return false;
    if (c.peek() == ':') return fail(unsupported + "Schlüssel mit Wert in [ ]");
    sequence.items.push_back(std::move(item));
    return true;
}

bool Parser::parse_flow_entry(Cursor& c, int depth, YamlValue& map) {
    if (c.peek() == '[' || c.peek() == '{') return fail(unsupported + "[ ] oder { } als Schlüssel");
    if (c.peek() == ':') return fail("Schlüssel fehlt");
    const std::size_t key_start = c.pos;
    YamlValue key;
    if (!parse_scalar(c, true, key)) return false;
    if (!skip_spaces(c)) return false;
    if (c.peek() != ':') return fail(missing_colon);
    if (!check_key(key, c.text.substr(key_start, c.pos - key_start))) return false;
    if (!check_new_key(map, key.text)) return false;
    ++c.pos;
    if (!skip_spaces(c)) return false;
    YamlValue value;
    value.line = line();
    if (c.peek() != ',' && c.peek() != '}' && !at_line_end(c)) {
        if (!parse_flow_node(c, depth, value)) return false;
    }
    map.entries.push_back(YamlEntry{std::move(key.text), std::move(value)});
    return true;
}

bool Parser::parse_flow_node(Cursor& c, int depth, YamlValue& out) {
    if (c.peek() == '[' || c.peek() == '{') return parse_flow(c, depth, out);
    return parse_scalar(c, true, out);
}

}  // namespace

YamlResult read_yaml(std::string_view text) {
    Parser parser;
    YamlResult result;
    result.ok = parser.load(text) && parser.parse_document(result.root);
    if (!result.ok) {
        result.error = parser.error();
        result.line = parser.error_line();
        result.root = YamlValue{};
    }
    return result;
}

std::vector<std::string_view> yaml_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        lines.push_back(text.substr(0, end));
        const bool crlf = text.substr(end).starts_with("\r\n");
        text.remove_prefix(std::min(text.size(), end + (crlf ? 2 : 1)));
    }
    return lines;
}

}  // namespace kistel
