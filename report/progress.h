#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "findings/pack_types.h"

namespace kistel {

// One line for a run's progress with German number formatting, for example
// "1.234 / 5.030 Dateien · 1,2 / 3,1 GB". The unit follows the total: GB from 1 GiB,
// MB from 1 MiB, KB from 1 KiB, below that whole bytes.
std::string progress_text(const PackProgress& progress);

// How far the run is, in whole percent from 0 to 100: by bytes, or by files when the
// files hold no bytes at all. A done part past its total (a file grown while read) counts
// as 100.
int progress_percent(const PackProgress& progress);

// The time left at the pace so far, rounded up: "Noch etwa 45 s", "Noch etwa 3 min",
// "Noch etwa 1 h 5 min". Empty while no estimate is sound yet: before the first second
// and before the first percent, and once everything is done.
std::string time_left_text(const PackProgress& progress,
                           std::chrono::steady_clock::duration elapsed);

// A size in the unit progress_text would give it: "317,0 KB", "1,2 GB", "65 Bytes".
std::string size_text(std::uint64_t bytes);

// A count with "." between groups of three digits: 5030 gives "5.030".
std::string grouped_number(std::uint64_t value);

// Lets through at most one progress report per interval; the first one always passes.
// The caller hands in the time, so tests need no clock.
class ProgressThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(100))
        : interval_(interval) {}

    // True when a report at `now` may be shown; it then counts as the last one shown.
    bool due(Clock::time_point now);
    bool due() { return due(Clock::now()); }

  private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool shown_ = false;
};

}  // namespace kistel
