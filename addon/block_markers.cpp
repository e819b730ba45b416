#include "addon/block_markers.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/text.h"

namespace kistel::addon {

namespace {

bool holds_at(std::string_view text, std::size_t at, std::string_view piece) {
    return at <= text.size() && text.substr(at).starts_with(piece);
}

// One marker of a block the build service knows, in the order of the file.
struct BlockMarker {
    std::string name;  // the block's, without "end-"
    bool closing = false;
    bool removes = false;       // opens a do-not-package block, which a release removes
    bool ends_removal = false;  // the end marker that stops that removal
    std::string_view written;
    std::size_t line = 0;
};

// Fills in the block's name and whether it ends; false for a name no release acts on.
bool known_block(std::string_view name, BlockMarker& marker) {
    marker.closing = name.starts_with("end-");
    if (marker.closing) name.remove_prefix(4);
    if (!block_runs(name, Flavour::retail)) return false;
    marker.name = std::string(name);
    return true;
}

std::vector<BlockMarker> lua_or_xml_markers(std::string_view text, KeywordFile kind) {
    std::vector<BlockMarker> markers;
    std::size_t line = 1;
    std::size_t counted = 0;  // the text before this holds `line - 1` line ends
    std::size_t last_end = 0;
    std::size_t at = text.find('@');
    while (at != std::string_view::npos) {
        const std::optional<Marker> marker = marker_at(text, at, kind);
        if (!marker || marker->begin < last_end) {
            at = text.find('@', at + 1);
            continue;
        }
        last_end = marker->end;
        at = text.find('@', marker->end);
        BlockMarker block;
        if (!known_block(marker->name, block)) continue;
        line += static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                       text.begin() + static_cast<std::ptrdiff_t>(marker->begin), '\n'));
        counted = marker->begin;
        const bool plain = marker->form == MarkerForm::plain;
        block.removes = plain && !block.closing && block.name == "do-not-package";
        block.ends_removal = plain && block.closing && block.name == "do-not-package";
        block.written = text.substr(marker->begin, marker->end - marker->begin);
        block.line = line;
        markers.push_back(std::move(block));
    }
    return markers;
}

std::vector<BlockMarker> toc_markers(std::string_view toc_text) {
    std::vector<BlockMarker> markers;
    const std::vector<std::string_view> lines = split_lines(without_byte_order_mark(toc_text));
    for (std::size_t line = 1; line <= lines.size(); ++line) {
        const std::string_view raw = lines[line - 1];
        const std::optional<std::string> marker = block_marker(raw);
        if (!marker) continue;
        BlockMarker block;
        if (!known_block(std::string_view(*marker).substr(2, marker->size() - 3), block)) {
            continue;
        }
        block.removes = *marker == do_not_package_start;
        block.ends_removal = *marker == do_not_package_end;
        block.written = trim_white_space(raw);
        block.line = line;
        markers.push_back(std::move(block));
    }
    return markers;
}

bool is_open(const std::vector<const BlockMarker*>& open, const std::string& name) {
    return std::any_of(open.begin(), open.end(),
                       [&](const BlockMarker* block) { return block->name == name; });
}

BlockFault fault(BlockFaultKind kind, const BlockMarker& marker) {
    return BlockFault{kind, std::string(marker.written), marker.line};
}

BlockFault crossed(const BlockMarker& end, const BlockMarker& inner) {
    BlockFault crossing = fault(BlockFaultKind::crossed, end);
    crossing.inner = std::string(inner.written);
    crossing.inner_line = inner.line;
    return crossing;
}

}  // namespace

bool is_keyword_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

std::optional<std::string_view> keyword_name_at(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && is_keyword_name_char(text[end])) ++end;
    if (end == at + 1 || end >= text.size() || text[end] != '@') return std::nullopt;
    return text.substr(at + 1, end - at - 1);
}

std::optional<Marker> marker_at(std::string_view text, std::size_t at, KeywordFile kind) {
    const std::optional<std::string_view> name = keyword_name_at(text, at);
    if (!name) return std::nullopt;
    const std::size_t after = at + name->size() + 2;
    if (kind == KeywordFile::lua) {
        if (at >= 7 && holds_at(text, at - 7, "--[===[")) {
            return Marker{at - 7, after, MarkerForm::opening_comment, *name};
        }
        if (at < 2 || !holds_at(text, at - 2, "--")) return std::nullopt;
        if (holds_at(text, after, "]===]")) {
            return Marker{at - 2, after + 5, MarkerForm::closing_comment, *name};
        }
        return Marker{at - 2, after, MarkerForm::plain, *name};
    }
    const bool opened = at >= 4 && holds_at(text, at - 4, "<!--");
    const bool closed = holds_at(text, after, "-->");
    if (opened && closed) return Marker{at - 4, after + 3, MarkerForm::plain, *name};
    if (opened) return Marker{at - 4, after, MarkerForm::opening_comment, *name};
    if (closed) return Marker{at, after + 3, MarkerForm::closing_comment, *name};
    return std::nullopt;
}

std::optional<BlockFault> block_fault(std::string_view text, KeywordFile kind) {
    const std::vector<BlockMarker> markers =
        kind == KeywordFile::toc ? toc_markers(text) : lua_or_xml_markers(text, kind);
    std::vector<const BlockMarker*> open;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const BlockMarker& marker = markers[i];
        if (marker.removes) {
            std::size_t end = i + 1;
            for (; end < markers.size() && !markers[end].ends_removal; ++end) {
                const BlockMarker& removed = markers[end];
                if (removed.closing && is_open(open, removed.name)) return crossed(removed, marker);
            }
            if (end == markers.size()) break;  // the rest of the file goes
            i = end;
            continue;
        }
        if (!marker.closing) {
            open.push_back(&marker);
        } else if (!is_open(open, marker.name)) {
            return fault(BlockFaultKind::stray_end, marker);
        } else if (open.back()->name != marker.name) {
            return crossed(marker, *open.back());
        } else {
            open.pop_back();
        }
    }
    if (!open.empty()) return fault(BlockFaultKind::unclosed, *open.front());
    return std::nullopt;
}

}  // namespace kistel::addon
