#pragma once

#include <FL/Enumerations.H>

namespace kistel {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

inline Fl_Color to_fl_color(const Rgb& c) {
    return fl_rgb_color(static_cast<uchar>(c.red), static_cast<uchar>(c.green),
                        static_cast<uchar>(c.blue));
}

namespace palette {
inline constexpr Rgb window_background{10, 15, 28};
inline constexpr Rgb header{13, 20, 36};
inline constexpr Rgb panel{18, 27, 46};
inline constexpr Rgb panel_shadow{5, 9, 18};
inline constexpr Rgb field{9, 15, 29};
inline constexpr Rgb accent{59, 130, 246};
inline constexpr Rgb light_text{226, 232, 240};
inline constexpr Rgb muted_text{148, 163, 184};
inline constexpr Rgb badge{24, 35, 59};
inline constexpr Rgb error_text{251, 113, 133};
inline constexpr Rgb success_text{52, 211, 153};
inline constexpr Rgb warning_text{250, 204, 21};
inline constexpr Rgb button_standard{42, 54, 82};
inline constexpr Rgb button_standard_hover{59, 75, 112};
inline constexpr Rgb button_primary{37, 99, 235};
inline constexpr Rgb button_primary_hover{96, 165, 250};
inline constexpr Rgb button_danger{112, 42, 61};
inline constexpr Rgb button_danger_hover{157, 54, 80};
}  // namespace palette

}  // namespace kistel
