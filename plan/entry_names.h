#pragma once

// Names the archive cannot hold faithfully. ZIP names are UTF-8 with "/" between folders,
// so a name that is not valid UTF-8 or holds a backslash would come out of an extracting
// program as something else; such names are refused before anything is written. Names
// that are equal ignoring case are stored faithfully but overwrite each other when they
// are extracted on Windows, so they are only warned about.

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"  // is_valid_utf8 and printable_utf8 go with these checks
#include "findings/findings.h"
#include "selection/file_entry.h"

namespace kistel {

// A pattern for the field of extra exclusions that leaves out exactly the entries named
// `name` (one path component): every byte that is not valid UTF-8, and every comma,
// semicolon and blank at either end, becomes "?", which stands for one byte.
std::string exclusion_pattern_for(std::string_view name);

// The refusal for the first entry, in list order, whose name the archive cannot hold
// faithfully; empty when every name is fine. The list is sorted, so a folder comes before
// its contents and the name at fault is always the entry's own last component.
std::string unfaithful_name_message(const FileList& entries);

// A warning naming each link and special file the walk left out of the archive; a linked
// folder makes the verdict not ready, as the files in it are missing from the archive.
void add_left_out_findings(const FileList& entries, Findings& findings);

// Names that Windows cannot create (reserved device names, the characters : * ? " < > |,
// control characters, a trailing dot or space) or folds together with another entry's
// name (letter case beyond ASCII), and names that are equal once normalised (a letter
// with its accent composed or as two code points), which extracting programs merge: one
// warning naming each, and the verdict not ready.
std::vector<Finding> windows_name_findings(const FileList& entries);
std::vector<std::string> windows_name_warnings(const FileList& entries);  // their texts
void add_windows_name_findings(const FileList& entries, Findings& findings);

// The key two names share when Windows or an extracting program takes them for one: the
// canonical decomposition with every letter in upper case (for the common alphabets).
std::string folded_name_key(std::string_view name);

}  // namespace kistel
