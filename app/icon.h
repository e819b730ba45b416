#pragma once

// The program's icon as plain pixels, without any toolkit: the window program wraps them
// in an image, the build turns them into the installed PNG and the Windows icon resource.

#include <cstdint>
#include <vector>

namespace kistel {

// The window icon's size; the icon theme gets the same picture at other sizes too.
inline constexpr int icon_size = 64;

// size * size pixels, 4 bytes each (red, green, blue, alpha; straight alpha), rows top to
// bottom: a rounded blue tile with a white "K" and a small dark archive badge in its lower
// right corner. Each size is drawn afresh from the shapes, not scaled from another one.
std::vector<std::uint8_t> icon_pixels(int size = icon_size);

}  // namespace kistel
