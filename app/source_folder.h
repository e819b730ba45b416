#pragma once

// Where a source folder comes from besides the chooser: a drop onto the source field and
// the program's arguments. Plain text in, UTF-8 path text out; no toolkit involved.

#include <string>
#include <string_view>
#include <vector>

namespace kistel {

// The path named by text dropped from another program: its first entry, the lines being
// separated by line feeds (CR LF or LF) and blank lines and "#" comment lines skipped as
// in a text/uri-list. A "file:" URI is percent-decoded ("file:///p", "file://host/p" with
// the host left out, "file:/p", and "file:///C:/p" on Windows); anything else is taken as
// a plain path. The path comes with the system's own separators (backslashes on Windows).
// Empty when the first entry is no absolute path, holds a NUL byte, or there is no entry.
std::string dropped_path(std::string_view text);

// True when the UTF-8 path text names an existing folder (links followed).
bool names_folder(const std::string& text);

// Why the program's arguments that name no folder were not taken, one line each ("Der
// Ordner existiert nicht: /x", "Das ist kein Ordner: /x/a.txt"); empty when all do.
std::string unusable_arguments_text(const std::vector<std::string>& arguments);

// What a second copy says when the running one refused the folder: a run is going.
inline constexpr const char* handoff_refused_text =
    "Kistel läuft bereits und erstellt gerade ein Archiv; der Ordner wurde deshalb nicht "
    "übernommen.\nBitte warten, bis das Archiv fertig ist (oder den Lauf abbrechen), und den "
    "Ordner dann erneut übergeben.";

// The first of `texts` that names an existing folder, made absolute against the working
// directory and with "." and ".." steps resolved as text; empty when none does.
std::string first_folder(const std::vector<std::string>& texts);

}  // namespace kistel
