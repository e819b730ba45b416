#pragma once

// What the desktop is told when a long run ends while the window is not in front.

#include <chrono>
#include <string>

#include "findings/pack_types.h"

namespace kistel {

// A run at least this long is announced: the user may have turned to something else.
inline constexpr std::chrono::seconds long_run_time{10};

// True when a run that took `took` is to be announced.
bool announce_run_end(std::chrono::steady_clock::duration took, bool window_in_front,
                      std::chrono::steady_clock::duration long_run = long_run_time);

struct RunEndNotice {
    std::string summary;
    std::string body;
};

// "Kistel: Archiv erstellt" and the version and file, or the failure or the cancel and
// its message.
RunEndNotice run_end_notice(const PackResult& result);

}  // namespace kistel
