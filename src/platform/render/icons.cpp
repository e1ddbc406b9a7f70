// UI icons from signed distances, antialiased over one pixel: the kit, and the generic glyphs.
#include "platform/render/icons.h"

#include "platform/render/pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace pp {

namespace icons {

namespace {
// Draws icons as white pictures whose alpha is the coverage of a shape. A shape is a function that
// returns a distance, negative inside, built from circle, box, polygon and segment and joined by
// unite, cut and intersect. draw() samples it at each pixel centre of a square this many pixels
// wide, in coordinates from -1 to 1 with y growing downwards. addBuiltInIcons() registers one
// generator per name, each returning a finished picture.
constexpr int kSize = 128;
} // namespace

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// hw and hh are half sizes that include the rounding: the corners are cut from within and the box
// does not grow. With hw 0.17 and round 0.08, a point 0.17 to the side has dx = 0.08 and a
// distance of 0.
float box(float x, float y, float cx, float cy, float hw, float hh, float round) {
    const float dx = std::abs(x - cx) - hw + round, dy = std::abs(y - cy) - hh + round;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - round;
}

// Distance to a closed polygon (even-odd inside test).
float polygon(float x, float y, const std::vector<std::pair<float, float>>& p) {
    float d = 1e9f;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is covered without repeating
    // the first point.
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const float ax = p[j].first, ay = p[j].second, bx = p[i].first, by = p[i].second;
        const float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
        // The nearest point on the edge, held between its ends. Two equal neighbouring points
        // would divide zero by zero, so the list must not contain them.
        const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
        // Counts the edges crossed by a ray to the right. Comparing with > on both ends counts a
        // shared corner once and skips level edges, so ey is not zero in the division.
        if ((ay > y) != (by > y) && x < ax + (y - ay) * ex / ey) inside = !inside;
    }
    return inside ? -d : d;
}

std::vector<std::pair<float, float>> starPoints(float outer, float inner) {
    std::vector<std::pair<float, float>> p;
    for (int i = 0; i < 10; ++i) {
        // Starts at a quarter turn, the top tip, and goes in steps of 36 degrees, alternating
        // outer and inner radius. Sine is negated because y points down.
        const float a = std::numbers::pi_v<float> / 2 + i * std::numbers::pi_v<float> / 5;
        const float r = i % 2 ? inner : outer;
        p.emplace_back(r * std::cos(a), -r * std::sin(a) + 0.05f);
    }
    return p;
}

Picture draw(const Shape& shape) {
    Picture pic;
    pic.width = pic.height = kSize;
    // Starts all white and opaque; only alpha is written below, so the icon takes whatever colour
    // it is multiplied by.
    pic.rgba.assign(kSize * kSize * 4, 255);
    const float pixel = 2.0f / kSize;
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            const float x = (px + 0.5f) * pixel - 1.0f, y = (py + 0.5f) * pixel - 1.0f;
            // Dividing by the pixel size, 2 / 128, turns the distance into pixels. A pixel centre
            // exactly on the edge gets 0.5, stored as 128.
            const float coverage = std::clamp(0.5f - shape(x, y) / pixel, 0.0f, 1.0f);
            pic.rgba[(py * kSize + px) * 4 + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return pic;
}

// A picture of any size; the shape works in pixels of it (origin top-left, y down).
Picture drawPixels(int width, int height, const std::function<float(float px, float py)>& shape) {
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            // The shape already measures in pixels, so its distance is used without scaling.
            const float coverage = std::clamp(0.5f - shape(px + 0.5f, py + 0.5f), 0.0f, 1.0f);
            pic.rgba[(static_cast<std::size_t>(py) * width + px) * 4 + 3] =
                static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    return pic;
}

// Distance to a line without thickness, so it is not negative anywhere; callers subtract half the
// stroke width. The two ends must differ.
float segment(float x, float y, float ax, float ay, float bx, float by) {
    const float ex = bx - ax, ey = by - ay;
    const float t = std::clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return std::hypot(x - ax - ex * t, y - ay - ey * t);
}

float unite(float a, float b) { return std::min(a, b); }
// Negating b swaps its inside and outside, so what remains is the part of a that lies outside b.
float cut(float a, float b) { return std::max(a, -b); }

float intersect(float a, float b) { return std::max(a, b); }

} // namespace icons

void addBuiltInIcons(Pictures& pictures) {
    using namespace icons;
    pictures.addGenerated("UI/pause", [] {
        return draw([](float x, float y) { return unite(box(x, y, -0.3f, 0, 0.17f, 0.65f, 0.08f), box(x, y, 0.3f, 0, 0.17f, 0.65f, 0.08f)); });
    });
    pictures.addGenerated("UI/play", [] {
        const std::vector<std::pair<float, float>> tri{{-0.45f, -0.7f}, {0.75f, 0.0f}, {-0.45f, 0.7f}};
        // Subtracting from the distance grows the shape by that much and rounds its corners.
        return draw([tri](float x, float y) { return polygon(x, y, tri) - 0.08f; });
    });
    pictures.addGenerated("UI/close", [] {
        return draw([](float x, float y) {
            // Turns the point by 45 degrees, so an upright cross becomes an X: (0.5, 0.5) gives u
            // = 0.707 and v = 0, inside the long bar.
            const float u = (x + y) * 0.7071f, v = (x - y) * 0.7071f;
            return unite(box(u, v, 0, 0, 0.75f, 0.13f, 0.12f), box(u, v, 0, 0, 0.13f, 0.75f, 0.12f));
        });
    });
    pictures.addGenerated("UI/up", [] {
        return draw([](float x, float y) {
            // With y pointing down, the shared end at -0.32 is the upper one, so the arrow points
            // up.
            return unite(segment(x, y, -0.62f, 0.32f, 0.0f, -0.32f), segment(x, y, 0.0f, -0.32f, 0.62f, 0.32f)) - 0.15f;
        });
    });
    pictures.addGenerated("UI/check", [] {
        const std::vector<std::pair<float, float>> tick{{-0.75f, 0.0f}, {-0.5f, -0.25f}, {-0.2f, 0.08f}, {0.55f, -0.7f},
                                                        {0.8f, -0.45f}, {-0.2f, 0.55f}};
        return draw([tick](float x, float y) { return polygon(x, y, tick) - 0.03f; });
    });
    pictures.addGenerated("UI/sound", [] {
        const std::vector<std::pair<float, float>> cone{{-0.8f, -0.25f}, {-0.45f, -0.25f}, {0.0f, -0.65f},
                                                        {0.0f, 0.65f}, {-0.45f, 0.25f}, {-0.8f, 0.25f}};
        return draw([cone](float x, float y) {
            float d = polygon(x, y, cone) - 0.04f;
            for (const float r : {0.38f, 0.68f}) {
                // The absolute value turns the disc into a ring, 0.07 thick on each side of the
                // radius.
                const float arc = std::abs(circle(x, y, 0.05f, 0, r)) - 0.07f;
                // Keeps only the part of the ring where x is above 0.12 + 0.2 * |y|, so at y = 0.5
                // it begins at x = 0.22.
                d = unite(d, std::max(arc, -(x - 0.12f) * 1.0f + std::abs(y) * 0.2f));
            }
            return d;
        });
    });
    pictures.addGenerated("UI/vibration", [] {
        return draw([](float x, float y) {
            // The opening sits slightly above the middle, leaving a border of 0.16 at the top,
            // 0.24 at the bottom and 0.12 at the sides.
            const float phone = cut(box(x, y, 0, 0, 0.32f, 0.62f, 0.12f), box(x, y, 0, -0.04f, 0.2f, 0.42f, 0.03f));
            const float waves = unite(box(x, y, -0.62f, 0, 0.06f, 0.32f, 0.05f), box(x, y, 0.62f, 0, 0.06f, 0.32f, 0.05f));
            return unite(phone, waves);
        });
    });
    pictures.addGenerated("UI/gear", [] {
        return draw([](float x, float y) {
            float d = circle(x, y, 0, 0, 0.62f);
            for (int i = 0; i < 8; ++i) {
                const float a = i * std::numbers::pi_v<float> / 4;
                // Turns the point instead of the tooth, in eight steps of 45 degrees. Each tooth
                // spans 0.5 to 0.9 from the centre and so overlaps the disc of radius 0.62 without
                // a gap.
                const float u = x * std::cos(a) + y * std::sin(a), v = -x * std::sin(a) + y * std::cos(a);
                d = unite(d, box(u, v, 0.7f, 0, 0.2f, 0.15f, 0.05f));
            }
            return cut(d, circle(x, y, 0, 0, 0.26f));
        });
    });
    pictures.addGenerated("UI/mail", [] {
        return draw([](float x, float y) {
            // The box's outline, 0.14 thick and centred on its edge, so it reaches 0.89 sideways.
            const float frame = std::abs(box(x, y, 0, 0, 0.82f, 0.56f, 0.1f)) - 0.07f;
            const float flap = unite(segment(x, y, -0.72f, -0.44f, 0, 0.1f), segment(x, y, 0.72f, -0.44f, 0, 0.1f)) - 0.07f;
            return unite(frame, flap);
        });
    });
    pictures.addGenerated("UI/user", [] {
        return draw([](float x, float y) {
            const float head = circle(x, y, 0, -0.38f, 0.34f);
            // The half-plane y < 0.72 cuts the large circle flat at the bottom; without it the
            // circle would run on to 1.45, out of the picture.
            const float shoulders = intersect(circle(x, y, 0, 0.75f, 0.7f), y - 0.72f);
            return unite(head, shoulders);
        });
    });
    pictures.addGenerated("UI/slash", [] {
        return draw([](float x, float y) { return segment(x, y, -0.72f, -0.72f, 0.72f, 0.72f) - 0.1f; });
    });
    pictures.addGenerated("UI/cloud", [] {
        return draw([](float x, float y) {
            const float puffs = unite(unite(circle(x, y, -0.42f, 0.12f, 0.34f), circle(x, y, 0.05f, -0.1f, 0.46f)),
                                      circle(x, y, 0.5f, 0.15f, 0.3f));
            // The middle circle ends at 0.36, higher than the outer two; this box down to 0.45
            // fills the gaps and gives a nearly flat base.
            return unite(puffs, box(x, y, 0.04f, 0.3f, 0.78f, 0.15f, 0.15f));
        });
    });
}

} // namespace pp
