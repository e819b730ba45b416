#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/processors.h"

namespace kistel {

namespace {

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t allowed_by_affinity() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The tightest quota of the group and the groups above it: each one limits those below.
// A container sees its own group as "/", which is where its hierarchy is mounted.
std::optional<std::size_t> allowed_by_quota() {
    const std::optional<std::string> groups = file_text("/proc/self/cgroup");
    if (!groups) return {};
    std::optional<std::size_t> tightest;
    const auto take = [&](std::optional<std::size_t> limit) {
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
    };
    std::string v2(processor_limits::group_path(*groups, false));
    if (!v2.empty() && file_text("/sys/fs/cgroup/cgroup.controllers")) {
        for (;;) {
            if (const auto text = file_text("/sys/fs/cgroup" + v2 + "/cpu.max")) {
                take(processor_limits::from_cpu_max(*text));
            }
            if (v2.empty() || v2 == "/") break;
            v2.resize(v2.rfind('/'));
        }
        return tightest;
    }
    const std::string v1(processor_limits::group_path(*groups, true));
    if (v1.empty()) return {};
    for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        for (const std::string& folder : {std::string(mount) + v1, std::string(mount)}) {
            const auto quota = file_text(folder + "/cpu.cfs_quota_us");
            const auto period = file_text(folder + "/cpu.cfs_period_us");
            if (quota && period) {
                take(processor_limits::from_cfs(*quota, *period));
                return tightest;
            }
        }
    }
    return {};
}

}  // namespace

std::size_t usable_processors() {
    static const std::size_t usable = [] {
        std::size_t count = allowed_by_affinity();
        if (const std::optional<std::size_t> quota = allowed_by_quota()) {
            count = std::min(count, *quota);
        }
        return std::max<std::size_t>(count, 1);
    }();
    return usable;
}

}  // namespace kistel
