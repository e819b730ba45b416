#include "report/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kistel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(GroupedNumber, PutsADotBetweenGroupsOfThree) {
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1.000"},
        {5030, "5.030"},
        {123456, "123.456"},
        {1234567, "1.234.567"},
        {UINT64_MAX, "18.446.744.073.709.551.615"},
    };
    for (const auto& c : cases) EXPECT_EQ(grouped_number(c.value), c.text) << c.value;
}

TEST(SizeText, OneUnitStyleFromBytesToGigabytes) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {65, "65 Bytes"},
        {KiB - 1, "1.023 Bytes"},
        {KiB, "1,0 KB"},
        {317043, "309,6 KB"},
        {MiB - 1, "1.024,0 KB"},  // rounded up within its unit, not into the next
        {MiB, "1,0 MB"},
        {GiB + GiB / 5, "1,2 GB"},
        {9876543210, "9,2 GB"},
        {4096 * GiB, "4.096,0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(ProgressText, ChoosesTheUnitByTheTotalAndFormatsTheGermanWay) {
    const struct {
        PackProgress progress;
        const char* text;
    } cases[] = {
        // The example of a large run: thousands separated by ".", one decimal after ",".
        {{1234, 5030, 1288490188, 3328599654}, "1.234 / 5.030 Dateien · 1,2 / 3,1 GB"},
        {{12, 40, 3565158, 10276045}, "12 / 40 Dateien · 3,4 / 9,8 MB"},
        // At the start nothing is done yet.
        {{0, 5030, 0, 3 * GiB}, "0 / 5.030 Dateien · 0,0 / 3,0 GB"},
        // The unit switches at exactly 1 GiB, 1 MiB and 1 KiB of the total.
        {{1, 2, GiB / 2, GiB}, "1 / 2 Dateien · 0,5 / 1,0 GB"},
        {{1, 2, MiB / 2, GiB - 1}, "1 / 2 Dateien · 0,5 / 1.024,0 MB"},
        {{1, 2, 512, MiB}, "1 / 2 Dateien · 0,0 / 1,0 MB"},
        {{1, 2, 512, KiB}, "1 / 2 Dateien · 0,5 / 1,0 KB"},
        {{1, 2, 512, KiB - 1}, "1 / 2 Dateien · 512 / 1.023 Bytes"},
        {{0, 2, 0, 0}, "0 / 2 Dateien · 0 / 0 Bytes"},
        // Rounded to the nearest tenth: 52429 bytes are just over 0.05 MiB, 52428 just
        // under; a value just under 10 carries into the whole part.
        {{1, 2, MiB + 52429, 2 * MiB}, "1 / 2 Dateien · 1,1 / 2,0 MB"},
        {{1, 2, MiB + 52428, 2 * MiB}, "1 / 2 Dateien · 1,0 / 2,0 MB"},
        {{1, 2, 10 * MiB - 52428, 20 * MiB}, "1 / 2 Dateien · 10,0 / 20,0 MB"},
        // Very large totals keep their grouping in the whole part.
        {{1, 1, 2048 * GiB, 2048 * GiB}, "1 / 1 Datei · 2.048,0 / 2.048,0 GB"},
        {{0, 1, 0, 100}, "0 / 1 Datei · 0 / 100 Bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_text(c.progress), c.text)
            << c.progress.files_done << " " << c.progress.bytes_done;
    }
}

TEST(ProgressPercent, CountsBytesOrFilesWhenThereAreNoBytes) {
    const struct {
        PackProgress progress;
        int percent;
    } cases[] = {
        {{.files_done = 0, .files_total = 0, .bytes_done = 0, .bytes_total = 0}, 0},
        {{.files_done = 0, .files_total = 4, .bytes_done = 0, .bytes_total = 1000}, 0},
        // Bytes decide, not files: one of four files done but 999 of 1000 bytes.
        {{.files_done = 1, .files_total = 4, .bytes_done = 999, .bytes_total = 1000}, 99},
        {{.files_done = 3, .files_total = 4, .bytes_done = 1, .bytes_total = 1000}, 0},
        {{.files_done = 2, .files_total = 4, .bytes_done = 500, .bytes_total = 1000}, 50},
        {{.files_done = 4, .files_total = 4, .bytes_done = 1000, .bytes_total = 1000}, 100},
        // Only empty files: the files count.
        {{.files_done = 1, .files_total = 3, .bytes_done = 0, .bytes_total = 0}, 33},
        // A file grown while it was read takes the done part past the total.
        {{.files_done = 1, .files_total = 1, .bytes_done = 1200, .bytes_total = 1000}, 100},
        {{.files_done = 0,
          .files_total = 1,
          .bytes_done = UINT64_MAX - 1,
          .bytes_total = UINT64_MAX},
         99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_percent(c.progress), c.percent)
            << c.progress.bytes_done << " / " << c.progress.bytes_total;
    }
}

TEST(TimeLeftText, EstimatesFromThePaceSoFarAndRoundsUp) {
    const auto bytes = [](std::uint64_t done, std::uint64_t total) {
        return PackProgress{
            .files_done = 0, .files_total = 2, .bytes_done = done, .bytes_total = total};
    };
    const struct {
        PackProgress progress;
        std::chrono::milliseconds elapsed;
        const char* text;
    } cases[] = {
        {bytes(500, 1000), 10s, "Noch etwa 10 s"},
        {bytes(250, 1000), 10s, "Noch etwa 30 s"},
        {bytes(999, 1000), 10s, "Noch etwa 1 s"},  // never "0 s" while work is left
        {bytes(300, 1000), 3s, "Noch etwa 7 s"},
        {bytes(100, 1000), 10s, "Noch etwa 2 min"},
        {bytes(10, 1000), 60s, "Noch etwa 1 h 39 min"},
        {bytes(100, 1000), 5min, "Noch etwa 45 min"},
        {bytes(500, 1000), 59min + 30s, "Noch etwa 1 h 0 min"},
        {bytes(200, 1000), 1h, "Noch etwa 4 h 0 min"},
        {bytes(10, 1000), 2h, "Noch etwa 100 h 0 min"},  // capped: the pace says little
        // No sound estimate: too early, too little done, nothing to do or all done.
        {bytes(500, 1000), 999ms, ""},
        {bytes(9, 1000), 60s, ""},
        {bytes(0, 1000), 60s, ""},
        {bytes(1000, 1000), 60s, ""},
        {bytes(0, 0), 60s, ""},  // two empty files, none done yet
        // Only empty files: the files set the pace.
        {{.files_done = 1, .files_total = 4, .bytes_done = 0, .bytes_total = 0},
         20s,
         "Noch etwa 1 min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_left_text(c.progress, c.elapsed), c.text)
            << c.progress.bytes_done << " / " << c.progress.bytes_total << " after "
            << c.elapsed.count() << " ms";
    }
}

TEST(ProgressThrottle, LetsThroughOneReportPerInterval) {
    using Clock = ProgressThrottle::Clock;
    const Clock::time_point start{};
    // Offsets of the reports from `start`, and whether each is shown.
    const struct {
        std::chrono::milliseconds at;
        bool shown;
    } steps[] = {
        {0ms, true},     // the first report always passes
        {1ms, false},    //
        {99ms, false},   // just before the interval is over
        {100ms, true},   // exactly one interval after the last shown one
        {150ms, false},  // counted from the last shown report, not from the first
        {199ms, false},  //
        {250ms, true},   //
        {900ms, true},   // a long pause lets the next one through at once
        {901ms, false},
    };
    ProgressThrottle throttle;
    for (const auto& step : steps) {
        EXPECT_EQ(throttle.due(start + step.at), step.shown) << step.at.count() << " ms";
    }
}

TEST(ProgressThrottle, ShowsAtMostTenReportsASecondOfAStream) {
    using Clock = ProgressThrottle::Clock;
    ProgressThrottle throttle;
    const Clock::time_point start{};
    int shown = 0;
    // A report every 3 ms for one second, as a run of many small files gives.
    for (auto at = 0ms; at < 1000ms; at += 3ms) shown += throttle.due(start + at) ? 1 : 0;
    EXPECT_EQ(shown, 10);
}

TEST(ProgressThrottle, KeepsItsOwnInterval) {
    using Clock = ProgressThrottle::Clock;
    ProgressThrottle throttle(1s);
    const Clock::time_point start{};
    EXPECT_TRUE(throttle.due(start));
    EXPECT_FALSE(throttle.due(start + 999ms));
    EXPECT_TRUE(throttle.due(start + 1s));
}

}  // namespace
}  // namespace kistel
