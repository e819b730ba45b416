// The processors a pool may use: the quota texts of both control-group versions, the
// group found in /proc/self/cgroup, and the count itself, also under a narrowed affinity.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/processors.h"

namespace kistel {
namespace {

using processor_limits::from_cfs;
using processor_limits::from_cpu_max;
using processor_limits::group_path;

TEST(ProcessorLimits, QuotaTextsGiveTheProcessorsRoundedUp) {
    struct Case {
        const char* text;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"max 100000\n", std::nullopt},  // no limit
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},  // one and a half processors keep two threads busy
        {"50000 100000", 1},     // less than one still runs one
        {"400000 100000", 4},
        {"  200000 50000 \n", 4},
        {"", std::nullopt},
        {"100000", std::nullopt},          // no period
        {"zwei 100000", std::nullopt},     // not a number
        {"100000 0", std::nullopt},        // no period to divide by
        {"-1 100000", std::nullopt},       // v1's "none" written into v2
        {"100000 100000x", std::nullopt},  // trailing rubbish
    };
    for (const Case& c : cases) {
        EXPECT_EQ(from_cpu_max(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(from_cfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(from_cfs("250000\n", "100000\n"), 3u);
    EXPECT_EQ(from_cfs("100000", "100000"), 1u);
    EXPECT_EQ(from_cfs("", "100000"), std::nullopt);
    EXPECT_EQ(from_cfs("100000", "null"), std::nullopt);
}

TEST(ProcessorLimits, GroupPathOfEachHierarchy) {
    const std::string hybrid =
        "12:memory:/user.slice\n"
        "4:cpuset:/ignored\n"
        "3:cpu,cpuacct:/user.slice/session-2.scope\n"
        "0::/user.slice/user-1000.slice/session-2.scope\n";
    EXPECT_EQ(group_path(hybrid, false), "/user.slice/user-1000.slice/session-2.scope");
    EXPECT_EQ(group_path(hybrid, true), "/user.slice/session-2.scope");
    // "cpuset" and "cpuacct" alone are not the "cpu" controller.
    EXPECT_EQ(group_path("4:cpuset:/a\n5:cpuacct:/b\n", true), "");
    EXPECT_EQ(group_path("2:cpuacct,cpu:/beide", true), "/beide");
    EXPECT_EQ(group_path("0::/\n", false), "/");
    EXPECT_EQ(group_path("0::/\n", true), "");
    EXPECT_EQ(group_path("", false), "");
    EXPECT_EQ(group_path("kaputt\n1:name=systemd:/x", false), "");
}

// The build runs this test a second time on one processor (taskset), telling it so.
TEST(UsableProcessors, NeverMoreThanTheMachineHasNorFewerThanOne) {
    const std::size_t usable = usable_processors();
    EXPECT_GE(usable, 1u);
    const unsigned machine = std::thread::hardware_concurrency();
    if (machine > 0) {
        EXPECT_LE(usable, machine);
    }
    EXPECT_EQ(usable_processors(), usable);
    if (const char* expected = std::getenv("KISTEL_EXPECTED_PROCESSORS")) {
        EXPECT_EQ(usable, static_cast<std::size_t>(std::atoi(expected)));
    }
}

}  // namespace
}  // namespace kistel
