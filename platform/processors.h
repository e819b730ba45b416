#pragma once

// How many processors this process may keep busy at once, for sizing its thread pools
// (portable part processors.cpp; posix_processors.cpp, win32_processors.cpp).

#include <cstddef>
#include <optional>
#include <string_view>

namespace kistel {

// The processors the process may run on (its affinity mask), and on Linux no more than
// its control group's CPU quota allows, rounded up; at least 1. Asked of the system once
// and then remembered: the answer sizes pools for the whole run.
std::size_t usable_processors();

// The parts of usable_processors() that read the system's texts, kept apart so that they
// can be tried on any text.
namespace processor_limits {

// A cgroup v2 "cpu.max" text ("max 100000", "150000 100000"): the processors the quota
// allows, rounded up, or none when it sets no limit or cannot be read.
std::optional<std::size_t> from_cpu_max(std::string_view text);
// A cgroup v1 quota and period ("cpu.cfs_quota_us", "cpu.cfs_period_us"; -1: no quota).
std::optional<std::size_t> from_cfs(std::string_view quota, std::string_view period);
// From "/proc/self/cgroup": the group's path in the v2 hierarchy ("0::/path"), or in the v1
// hierarchy whose controllers include "cpu" (`v1` true); empty when there is none.
std::string_view group_path(std::string_view proc_self_cgroup, bool v1);

}  // namespace processor_limits

}  // namespace kistel
