#pragma once

// The build service's block markers in .lua, .xml and .toc files: where a marker stands,
// and whether a file's markers pair up, so that writing it as a release keeps it whole.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "addon/packager_keywords.h"

namespace kistel::addon {

// A letter, digit, "-" or "_": what the name of a keyword or block is made of.
bool is_keyword_name_char(char c);

// "@name@" starting at `at`, `name` made of those: the name, or nothing.
std::optional<std::string_view> keyword_name_at(std::string_view text, std::size_t at);

// The three shapes a marker takes in Lua and XML. Lua: "--@name@", "--[===[@name@" and
// "--@name@]===]"; XML: "<!--@name@-->", "<!--@name@" and "@name@-->".
enum class MarkerForm { plain, opening_comment, closing_comment };

struct Marker {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the marker
    MarkerForm form = MarkerForm::plain;
    std::string_view name;  // between the two "@"
};

// The Lua or XML marker whose "@name@" starts at `at`, or nothing.
std::optional<Marker> marker_at(std::string_view text, std::size_t at, KeywordFile kind);

// Why a file's block markers do not pair up. Written as a release, such a file breaks:
// a Lua long comment or an XML comment that never ends, or ends in the wrong place, TOC
// lines commented out to the end of the file.
enum class BlockFaultKind {
    unclosed,   // the block's end marker never comes
    crossed,    // an end marker comes while a block opened inside its block is still open
    stray_end,  // an end marker while no block of its name is open
};

struct BlockFault {
    BlockFaultKind kind = BlockFaultKind::unclosed;
    std::string marker;    // as written: "--@debug@", "<!--@end-alpha@-->", "#@debug@"
    std::size_t line = 0;  // the marker's, from 1
    // Crossed: the marker of the block opened inside, still open, and its line.
    std::string inner = {};
    std::size_t inner_line = 0;
};

// The first fault of the markers of the blocks the build service knows, or nothing when
// each block is closed by its own end marker, innermost first. What a do-not-package block
// removes is not looked at, except for the end marker of a block opened before it, which
// the removal takes along; one left open removes the rest of the file, which is no fault.
std::optional<BlockFault> block_fault(std::string_view text, KeywordFile kind);

}  // namespace kistel::addon
