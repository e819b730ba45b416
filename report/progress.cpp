#include "report/progress.h"

#include <algorithm>
#include <cmath>

namespace kistel {

namespace {

struct Unit {
    std::uint64_t size;
    const char* name;
};

// From the largest: the unit of a size is the first that it reaches.
constexpr Unit size_units[] = {
    {std::uint64_t{1} << 30, "GB"},
    {std::uint64_t{1} << 20, "MB"},
    {std::uint64_t{1} << 10, "KB"},
};

// The size in `unit` with one decimal, rounded half up: "3,1".
std::string with_one_decimal(std::uint64_t bytes, std::uint64_t unit) {
    std::uint64_t whole = bytes / unit;
    std::uint64_t tenths = ((bytes % unit) * 10 + unit / 2) / unit;
    if (tenths == 10) {
        whole += 1;
        tenths = 0;
    }
    return grouped_number(whole) + "," + std::to_string(tenths);
}

}  // namespace

std::string grouped_number(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return text;
}

std::string size_text(std::uint64_t bytes) {
    for (const Unit& unit : size_units) {
        if (bytes >= unit.size) return with_one_decimal(bytes, unit.size) + " " + unit.name;
    }
    return grouped_number(bytes) + " Bytes";
}

std::string progress_text(const PackProgress& progress) {
    std::string text = grouped_number(progress.files_done) + " / " +
                       grouped_number(progress.files_total) +
                       (progress.files_total == 1 ? " Datei" : " Dateien") + " \u00b7 ";
    for (const Unit& unit : size_units) {
        if (progress.bytes_total >= unit.size) {
            return text + with_one_decimal(progress.bytes_done, unit.size) + " / " +
                   with_one_decimal(progress.bytes_total, unit.size) + " " + unit.name;
        }
    }
    return text + grouped_number(progress.bytes_done) + " / " +
           grouped_number(progress.bytes_total) + " Bytes";
}

int progress_percent(const PackProgress& progress) {
    const bool by_bytes = progress.bytes_total > 0;
    const std::uint64_t done = by_bytes ? progress.bytes_done : progress.files_done;
    const std::uint64_t total = by_bytes ? progress.bytes_total : progress.files_total;
    if (total == 0 || done >= total) return total == 0 ? 0 : 100;
    // Long double keeps the product exact enough for totals near the 64-bit limit.
    return static_cast<int>(static_cast<long double>(done) * 100 / total);
}

std::string time_left_text(const PackProgress& progress,
                           std::chrono::steady_clock::duration elapsed) {
    const bool by_bytes = progress.bytes_total > 0;
    const std::uint64_t done = by_bytes ? progress.bytes_done : progress.files_done;
    const std::uint64_t total = by_bytes ? progress.bytes_total : progress.files_total;
    const long double seconds = std::chrono::duration<long double>(elapsed).count();
    if (total == 0 || done == 0 || done >= total || seconds < 1 || done < total / 100) {
        return {};
    }

    const long double rest = seconds * static_cast<long double>(total - done) / done;
    // Rounded up so that the last seconds never read as nothing left.
    constexpr long double longest = 100.0L * 3600;  // beyond that the pace says little
    const auto left = static_cast<std::uint64_t>(std::ceil(std::min(rest, longest)));
    if (left < 60) {
        return "Noch etwa " + std::to_string(std::max<std::uint64_t>(left, 1)) + " s";
    }
    const std::uint64_t minutes = (left + 59) / 60;
    if (minutes < 60) return "Noch etwa " + std::to_string(minutes) + " min";
    return "Noch etwa " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
           " min";
}

bool ProgressThrottle::due(Clock::time_point now) {
    if (shown_ && now - last_ < interval_) return false;
    shown_ = true;
    last_ = now;
    return true;
}

}  // namespace kistel
