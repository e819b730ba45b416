#pragma once

// How the status area's text is laid out and coloured, without the toolkit: which lines
// are reasons that block an upload, which are notes, which is the line that says all is
// well, and where a long finding breaks so that its further lines stand under its text
// rather than under its dash.

#include <functional>
#include <string>
#include <string_view>

namespace kistel {

// The style letters of a style buffer, one per byte of the text.
enum class StatusTone : char {
    base = 'A',      // the colour the text was shown in
    blocking = 'B',  // "Nicht bereit, weil:" and its reasons
    note = 'C',      // "Hinweise:" and its notes
    ok = 'D',        // "WoW/CurseForge: OK …"
    neutral = 'E',   // the facts of a result: path, version, counts
};

// One style letter per byte of `text`. A result (a text with a "WoW/CurseForge: " line)
// keeps the base colour for its first line; the reasons and notes, with the lines their
// findings continue on, and the OK line have tones of their own, and the rest of it is
// neutral. Any other text is all base.
std::string status_styles(std::string_view text);

// The width of a piece of text as drawn, in the unit `width` is given in.
using TextMeasure = std::function<double(std::string_view)>;

// `text` with every finding (a line starting with "- ") broken at blanks to fit `width`,
// its further lines indented by two blanks. A word longer than the width stays whole on a
// line of its own; other lines are left to the display's own wrapping.
std::string hang_findings(std::string_view text, double width, const TextMeasure& measure);

}  // namespace kistel
