// Build-time helper: writes the program icon's pixels as a Windows .ico file for the
// resource script. Besides the 64-pixel original it holds the sizes Explorer and the
// task bar ask for, so Windows need not shrink the picture itself (it does that badly).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int icon_sizes[] = {16, 24, 32, 48, 64};
constexpr std::uint16_t icon_type = 1;  // 1: icon, 2: cursor
constexpr std::size_t icon_dir_length = 6;
constexpr std::size_t icon_dir_entry_length = 16;
constexpr std::uint32_t bitmap_info_length = 40;
constexpr std::uint16_t bits_per_pixel = 32;

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

// Area-weighted shrinking; colours are weighted by their alpha so that the transparent
// corners do not darken the tile's rounded edge.
std::vector<Rgba> shrink(const Bytes& pixels, int source, int target) {
    const double scale = static_cast<double>(source) / target;
    std::vector<Rgba> result(static_cast<std::size_t>(target * target));
    for (int ty = 0; ty < target; ++ty) {
        for (int tx = 0; tx < target; ++tx) {
            Rgba sum;
            double area = 0;
            for (int sy = 0; sy < source; ++sy) {
                const double wy =
                    std::min(sy + 1.0, (ty + 1) * scale) - std::max(sy * 1.0, ty * scale);
                if (wy <= 0) continue;
                for (int sx = 0; sx < source; ++sx) {
                    const double wx =
                        std::min(sx + 1.0, (tx + 1) * scale) - std::max(sx * 1.0, tx * scale);
                    if (wx <= 0) continue;
                    const std::uint8_t* p =
                        &pixels[static_cast<std::size_t>((sy * source + sx) * 4)];
                    const double weight = wx * wy;
                    const double alpha = p[3] / 255.0;
                    sum.red += p[0] * alpha * weight;
                    sum.green += p[1] * alpha * weight;
                    sum.blue += p[2] * alpha * weight;
                    sum.alpha += alpha * weight;
                    area += weight;
                }
            }
            Rgba& out = result[static_cast<std::size_t>(ty * target + tx)];
            if (sum.alpha > 0) {
                out.red = sum.red / sum.alpha;
                out.green = sum.green / sum.alpha;
                out.blue = sum.blue / sum.alpha;
            }
            out.alpha = sum.alpha / area * 255.0;
        }
    }
    return result;
}

std::uint8_t to_byte(double value) {
    const double rounded = value + 0.5;
    return static_cast<std::uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

// One image of the file: a BITMAPINFOHEADER of twice the height (colour rows and mask
// rows), the colour rows bottom-up as blue, green, red, alpha, then the 1-bit AND mask
// that systems without alpha blending use.
Bytes bitmap_image(const std::vector<Rgba>& pixels, int size) {
    const std::uint32_t mask_row = static_cast<std::uint32_t>((size + 31) / 32 * 4);
    const std::uint32_t image_bytes =
        static_cast<std::uint32_t>(size * size * 4) + mask_row * static_cast<std::uint32_t>(size);
    Bytes out;
    put_u32(out, bitmap_info_length);
    put_u32(out, static_cast<std::uint32_t>(size));
    put_u32(out, static_cast<std::uint32_t>(size * 2));
    put_u16(out, 1);  // planes
    put_u16(out, bits_per_pixel);
    put_u32(out, 0);  // BI_RGB
    put_u32(out, image_bytes);
    put_u32(out, 0);  // horizontal resolution
    put_u32(out, 0);  // vertical resolution
    put_u32(out, 0);  // colours used
    put_u32(out, 0);  // important colours
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const Rgba& p = pixels[static_cast<std::size_t>(y * size + x)];
            out.push_back(to_byte(p.blue));
            out.push_back(to_byte(p.green));
            out.push_back(to_byte(p.red));
            out.push_back(to_byte(p.alpha));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(mask_row, 0);
        for (int x = 0; x < size; ++x) {
            if (to_byte(pixels[static_cast<std::size_t>(y * size + x)].alpha) == 0) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    const Bytes pixels = kistel::icon_pixels();
    if (pixels.size() != static_cast<std::size_t>(kistel::icon_size * kistel::icon_size * 4)) {
        std::fprintf(stderr, "icon has %zu bytes, expected %d\n", pixels.size(),
                     kistel::icon_size * kistel::icon_size * 4);
        return 1;
    }

    std::vector<Bytes> images;
    for (int size : icon_sizes) {
        images.push_back(bitmap_image(shrink(pixels, kistel::icon_size, size), size));
    }

    Bytes out;
    put_u16(out, 0);  // reserved
    put_u16(out, icon_type);
    put_u16(out, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset =
        static_cast<std::uint32_t>(icon_dir_length + icon_dir_entry_length * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(icon_sizes[i]));  // width
        out.push_back(static_cast<std::uint8_t>(icon_sizes[i]));  // height
        out.push_back(0);                                         // palette size
        out.push_back(0);                                         // reserved
        put_u16(out, 1);                                          // planes
        put_u16(out, bits_per_pixel);
        put_u32(out, static_cast<std::uint32_t>(images[i].size()));
        put_u32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
