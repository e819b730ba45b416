#pragma once

// Reading an addon's TOC file: the files its lines name, the "## Interface:" values and
// what the build service's keywords have left in it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::addon {

// Why a TOC line cannot be read as a file name.
enum class TocLineProblem {
    none,
    unmatched_bracket,       // a "[" or "]" without its partner, or a "/" inside a pair
    condition_without_name,  // only load conditions
};

// A file a TOC line names, as written (separators and case unchanged), without the load
// conditions at its end; or, for a line that cannot be read as a name, why not.
struct TocLine {
    std::string name;
    TocLineProblem problem = TocLineProblem::none;
    // The values of its "[AllowLoadTextLocale …]" and "[AllowLoadGameType …]" conditions,
    // as written; empty when it has none.
    std::vector<std::string> text_locales;
    std::vector<std::string> game_types;
};

// Empty `name` and no problem for a blank or comment line.
TocLine read_toc_line(std::string_view line);

// A line that names a file or has a problem, with its number from 1.
struct NumberedTocLine {
    std::size_t number = 0;
    TocLine line;
    // The build service's block ("do-not-package", "debug") the line stands in, when the
    // TOC is read as written; empty outside one.
    std::string block = {};
};

struct TocFile {
    std::vector<NumberedTocLine> lines;  // blank and comment lines left out
    // "@keyword@" texts still in its fields ("## "), each once, in order.
    std::vector<std::string> placeholders;
    // A block marker ("#@name@") is left that writing the TOC did not act on.
    bool kept_blocks = false;
    // The values of the first "## Interface:" field; nothing when it has none or no values.
    std::optional<std::vector<std::string>> interface_values;
    // The "## Interface-Type:" fields with values ("Interface-Mainline"), each once, in
    // order: the game versions the build service's TOC split would give each flavour.
    std::vector<std::string> flavour_interfaces;
};

// Each file a line with the variables "[TextLocale]", "[Game]" or "[Family]" stands for
// on the clients its load conditions allow: one name per listed locale or game type, the
// variable written out. Without such a condition the name stays as it is (its variables
// then match any file).
std::vector<std::string> names_per_client(const TocLine& line);

// The TOC file as the archive holds it (a byte-order mark allowed). `keywords_applied`:
// the build service's block markers were acted on, so only other markers count as kept.
// A line that stands for one file per client (names_per_client) is listed once per file.
TocFile read_toc_file(std::string_view bytes, bool keywords_applied);

}  // namespace kistel::addon
