#include "platform/processors.h"

#include <charconv>
#include <cstdint>

namespace kistel {

namespace processor_limits {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> number(std::string_view text) {
    text = trimmed(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

std::optional<std::size_t> rounded_up(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return {};
    return static_cast<std::size_t>((quota + period - 1) / period);
}

}  // namespace

std::optional<std::size_t> from_cpu_max(std::string_view text) {
    text = trimmed(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return {};
    const std::string_view quota = text.substr(0, space);
    if (quota == "max") return {};
    const std::optional<std::int64_t> q = number(quota);
    const std::optional<std::int64_t> p = number(text.substr(space + 1));
    if (!q || !p) return {};
    return rounded_up(*q, *p);
}

std::optional<std::size_t> from_cfs(std::string_view quota, std::string_view period) {
    const std::optional<std::int64_t> q = number(quota);
    const std::optional<std::int64_t> p = number(period);
    if (!q || !p) return {};
    return rounded_up(*q, *p);
}

// Each line is "id:controllers:path"; v2's has id 0 and no controllers.
std::string_view group_path(std::string_view proc_self_cgroup, bool v1) {
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = proc_self_cgroup.find('\n');
        std::string_view line = proc_self_cgroup.substr(0, end);
        proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size()
                                                                     : end + 1);
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (!v1) {
            if (id == "0" && controllers.empty()) return path;
            continue;
        }
        while (!controllers.empty()) {
            const std::size_t comma = controllers.find(',');
            if (controllers.substr(0, comma) == "cpu") return path;
            if (comma == std::string_view::npos) break;
            controllers.remove_prefix(comma + 1);
        }
    }
    return {};
}

}  // namespace processor_limits

}  // namespace kistel
