#include "app/icon.h"

#include <algorithm>
#include <cmath>

namespace kistel {

namespace {

// The picture is laid out on a square grid of this many units, drawn at any pixel size.
constexpr float grid_size = 64;

struct Color {
    float red, green, blue;
};

struct Pixel {
    float red = 0, green = 0, blue = 0, alpha = 0;
};

// Signed distance to a rounded rectangle given by its edges; negative inside.
float rounded_rect_distance(float px, float py, float left, float top, float right, float bottom,
                            float radius) {
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const float dx = std::fabs(px - cx) - hx, dy = std::fabs(py - cy) - hy;
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f) - radius;
}

// Signed distance to a line segment drawn with round ends of half-width `half_width`.
float stroke_distance(float px, float py, float ax, float ay, float bx, float by,
                      float half_width) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(px - ax - t * vx, py - ay - t * vy) - half_width;
}

// Coverage of a pixel by a shape from its distance: a one-pixel soft edge.
float coverage(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

void paint(Pixel& pixel, const Color& color, float alpha) {
    if (alpha <= 0) return;
    const float keep = pixel.alpha * (1 - alpha);
    const float out = alpha + keep;
    pixel.red = (color.red * alpha + pixel.red * keep) / out;
    pixel.green = (color.green * alpha + pixel.green * keep) / out;
    pixel.blue = (color.blue * alpha + pixel.blue * keep) / out;
    pixel.alpha = out;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

float mix(float from, float to, float amount) {
    return from + (to - from) * amount;
}

}  // namespace

std::vector<std::uint8_t> icon_pixels(int size) {
    const Color tile_top{96, 165, 250};
    const Color tile_bottom{37, 99, 235};
    const Color letter{255, 255, 255};
    const Color badge_body{13, 20, 36};
    const Color badge_lid{24, 35, 59};
    const Color badge_clasp{250, 204, 21};

    // Shapes are measured in grid units; a distance times `scale` is a distance in pixels,
    // so every size gets the same one-pixel soft edge.
    const float scale = static_cast<float>(size) / grid_size;
    const auto cover = [scale](float distance) { return coverage(distance * scale); };

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const float x = (column + 0.5f) / scale, y = (row + 0.5f) / scale;
            Pixel pixel;

            const float shade = y / grid_size;
            const Color tile{mix(tile_top.red, tile_bottom.red, shade),
                             mix(tile_top.green, tile_bottom.green, shade),
                             mix(tile_top.blue, tile_bottom.blue, shade)};
            paint(pixel, tile, cover(rounded_rect_distance(x, y, 2, 2, 62, 62, 13)));

            const float stem = stroke_distance(x, y, 19, 15, 19, 49, 4.5f);
            const float upper_arm = stroke_distance(x, y, 21, 34, 40, 15, 4.5f);
            const float lower_arm = stroke_distance(x, y, 27, 29, 42, 47, 4.5f);
            paint(pixel, letter, cover(std::min({stem, upper_arm, lower_arm})));

            // The badge gets a ring in the tile's colour so it stands off the letter.
            const float badge = rounded_rect_distance(x, y, 37, 38, 59, 58, 4);
            paint(pixel, tile_bottom, cover(badge - 2));
            paint(pixel, badge_body, cover(badge));
            paint(pixel, badge_lid, cover(rounded_rect_distance(x, y, 39, 40, 57, 45, 1.5f)));
            paint(pixel, badge_clasp, cover(rounded_rect_distance(x, y, 45, 43, 51, 49, 1)));

            bytes.push_back(to_byte(pixel.red));
            bytes.push_back(to_byte(pixel.green));
            bytes.push_back(to_byte(pixel.blue));
            bytes.push_back(to_byte(pixel.alpha * 255));
        }
    }
    return bytes;
}

}  // namespace kistel
