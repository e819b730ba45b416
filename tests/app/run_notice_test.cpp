#include <gtest/gtest.h>

#include "app/run_notice.h"

#include <chrono>

namespace kistel {
namespace {

using namespace std::chrono_literals;

TEST(AnnounceRunEnd, OnlyALongRunWhileTheWindowIsNotInFront) {
    const struct {
        std::chrono::steady_clock::duration took;
        bool in_front;
        bool announced;
    } cases[] = {
        {0s, false, false}, {9999ms, false, false}, {10s, false, true},
        {10s, true, false}, {2h, false, true},      {2h, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(announce_run_end(c.took, c.in_front), c.announced)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.took).count() << " ms, "
            << (c.in_front ? "in front" : "behind");
    }
    EXPECT_TRUE(announce_run_end(1s, false, 1s));
}

TEST(RunEndNotice, SaysHowTheRunEnded) {
    PackResult packed;
    packed.ok = true;
    packed.message = "Version v0003 wurde erstellt.";
    packed.zip_path = "/a/b/Addon-v0003.zip";
    packed.warnings = {"x", "y"};
    PackResult one_note = packed;
    one_note.warnings = {"x"};
    PackResult failed;
    failed.message = "Der Quellordner existiert nicht: /x";
    PackResult cancelled;
    cancelled.cancelled = true;
    cancelled.message = "Abgebrochen.";
    const struct {
        const PackResult* result;
        const char* summary;
        const char* body;
    } cases[] = {
        {&packed, "Kistel: Archiv erstellt",
         "Version v0003 wurde erstellt.\nAddon-v0003.zip\n2 Hinweise"},
        {&one_note, "Kistel: Archiv erstellt",
         "Version v0003 wurde erstellt.\nAddon-v0003.zip\n1 Hinweis"},
        {&failed, "Kistel: Verpacken fehlgeschlagen", "Der Quellordner existiert nicht: /x"},
        {&cancelled, "Kistel: Verpacken abgebrochen", "Abgebrochen."},
    };
    for (const auto& c : cases) {
        const RunEndNotice notice = run_end_notice(*c.result);
        EXPECT_EQ(notice.summary, c.summary);
        EXPECT_EQ(notice.body, c.body);
    }
}

}  // namespace
}  // namespace kistel
