#pragma once

// The program's icon as plain pixels, without any toolkit: the window program wraps them
// in an image, the build turns them into the installed PNG and the Windows icon resource.

#include <cstdint>
#include <vector>

namespace kistel {

inline constexpr int icon_size = 64;

// icon_size * icon_size pixels, 4 bytes each (red, green, blue, alpha; straight alpha),
// rows top to bottom: a rounded blue tile with a white "K" and a small dark archive badge
// in its lower right corner.
std::vector<std::uint8_t> icon_pixels();

}  // namespace kistel
