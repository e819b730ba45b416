#pragma once

// The form's rules that need no toolkit: which project a new source folder goes to, and
// which switches the form takes for it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "history/history_line.h"

namespace kistel {

// Remembers the project name the form put into its field itself (from a folder, from the
// project list, after a run). A name the field holds that is not that one was typed.
class ProjectNameOrigin {
  public:
    // The form wrote `name` into the field.
    void filled(const std::string& name) { filled_ = name; }
    // True when the field's text `field` is the user's: not empty (blanks count) and not
    // the name the form filled.
    bool typed(const std::string& field) const { return !field.empty() && field != filled_; }

  private:
    std::string filled_;
};

// The switches as they are at every start: the three exclusions on, the packager keywords
// off, the package file and its external libraries on, no extra patterns.
RunSwitches start_switches();

// The recorded switches, each one a line lacks taken from start_switches().
RunSwitches switches_or_start(const RunSwitches& recorded);

// What the archive root knows of one project before a run.
struct ProjectDestination {
    std::string project;            // as the run will name it (sanitised)
    bool known = false;             // its folder exists below the root
    std::int32_t next_version = 1;  // what the next run will be numbered
    RunSwitches switches;           // from its last history line, the rest at start
    bool switches_from_history = false;
    // The form kept the switches it showed (a list selection whose line recorded none):
    // the text says nothing of them.
    bool switches_kept = false;
};

// Reads the project's folder below `root`: its next version and its last history line.
// Only reads; a missing folder is an unknown project with the start switches.
ProjectDestination project_destination(const std::filesystem::path& root,
                                       const std::string& project_name);

// The status line that says where the folder `folder` will go, and, when a typed name
// was kept, that it was.
std::string destination_text(const std::string& folder, const ProjectDestination& destination,
                             bool typed_name_kept);

}  // namespace kistel
