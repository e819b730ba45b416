#include "engine/progress.h"

namespace kistel {

namespace {

struct Unit {
    std::uint64_t size;
    const char* name;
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

std::string progress_text(const PackProgress& progress) {
    std::string text = grouped_number(progress.files_done) + " / " +
                       grouped_number(progress.files_total) +
                       (progress.files_total == 1 ? " Datei" : " Dateien") + " \u00b7 ";
    static constexpr Unit units[] = {
        {std::uint64_t{1} << 30, "GB"},
        {std::uint64_t{1} << 20, "MB"},
        {std::uint64_t{1} << 10, "KB"},
    };
    for (const Unit& unit : units) {
        if (progress.bytes_total >= unit.size) {
            return text + with_one_decimal(progress.bytes_done, unit.size) + " / " +
                   with_one_decimal(progress.bytes_total, unit.size) + " " + unit.name;
        }
    }
    return text + grouped_number(progress.bytes_done) + " / " +
           grouped_number(progress.bytes_total) + " Bytes";
}

bool ProgressThrottle::due(Clock::time_point now) {
    if (shown_ && now - last_ < interval_) return false;
    shown_ = true;
    last_ = now;
    return true;
}

}  // namespace kistel
