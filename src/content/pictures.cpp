// The game's own icons, the menu's level path and the country flags, drawn with the
// platform's icon kit (platform/render/icons.h) into the pictures registry.
#include "content/pictures.h"

#include "platform/render/icons.h"
#include "platform/render/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace pairpile {

using pp::Picture;
using namespace pp::icons;

namespace {

// The road of the level path: one row of its centre line per pixel row, and the distance of a
// pixel to it from the rows nearby (the line is steep enough that those hold the nearest point).
Picture levelPath() {
    constexpr int kWidth = 352, kHeight = 480;
    constexpr float kHalfRoad = 0.075f * kWidth;
    std::vector<float> centre(kHeight + 1);
    // Row 0 is the picture's top but t runs up from the bottom, hence 1 - row / 480: row 120 asks
    // for t = 0.75.
    for (int row = 0; row <= kHeight; ++row) centre[row] = levelPathX(1.0f - float(row) / kHeight) * kWidth;
    return drawPixels(kWidth, kHeight, [&](float px, float py) {
        const int row = static_cast<int>(py);
        // 26 + 4 = 30 rows each way: a piece of the line farther off is more than the half road's
        // 26.4 pixels away by height alone, so it cannot put this pixel on the road.
        const int reach = static_cast<int>(kHalfRoad) + 4;
        float d = 1e9f;
        for (int r = std::max(0, row - reach); r < std::min(kHeight, row + reach); ++r)
            d = std::min(d, segment(px, py, centre[r], float(r), centre[r + 1], float(r + 1)));
        return d - kHalfRoad;
    });
}


// The flag of a country nobody drew: a grey-blue field with a white globe, in the flags' shape.
Picture unknownFlag() {
    constexpr int w = 160, h = 120;
    Picture pic;
    pic.width = w;
    pic.height = h;
    pic.rgba.resize(w * h * 4);
    const float cx = w / 2.0f, cy = h / 2.0f, r = 42.0f, stroke = 3.6f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            const float ring = std::abs(std::hypot(px, py) - r);
            // An ellipse 5 pixels to each side and 42 up and down: stretching x by 42 / 5 makes it
            // a circle, and 5 / 42 brings the distance back to pixels, exactly so along py = 0,
            // where px = 10 gives |84 - 42| * 5 / 42 = 5.
            const float meridian = std::abs(std::hypot(px * r / 5.0f, py) - r) * 5.0f / r;
            // Combined through max, 1e9 keeps the straight lines and the meridian from running on
            // past the circle; the ring goes without it, so its stroke keeps its full width.
            const float inside = std::hypot(px, py) <= r ? 0.0f : 1e9f;
            const float lines = std::min({ring, std::max(std::abs(py), inside), std::max(meridian, inside),
                                          std::max(std::abs(px), inside)});
            // Half a stroke is 3.6 pixels with a soft edge one pixel wide: full white up to 3.1
            // from a line, half at 3.6, none from 4.1 on.
            const float white = std::clamp(stroke + 0.5f - lines, 0.0f, 1.0f);
            std::uint8_t* o = &pic.rgba[(y * w + x) * 4];
            // Each channel ends at 255 (150 + 105, 164 + 91, 196 + 59), so the field blends into
            // pure white without overflowing a byte.
            o[0] = static_cast<std::uint8_t>(150 + white * 105);
            o[1] = static_cast<std::uint8_t>(164 + white * 91);
            o[2] = static_cast<std::uint8_t>(196 + white * 59);
            o[3] = 255;
        }
    return pic;
}

} // namespace

float levelPathX(float t) {
    // One and a quarter waves between 0.2 and 0.8 of the width: t = 0 gives 0.5, t = 0.2 and t = 1
    // give 0.8, t = 0.6 gives 0.2. levelPath() draws from this same curve, so a point computed
    // here lies on the drawn road.
    return 0.5f + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 1.25f * std::clamp(t, 0.0f, 1.0f));
}

void addGamePictures(pp::Pictures& pictures) {
    // The same pixels at every start of one build: kept on disk.
    const auto add = [&pictures](const char* name, std::function<Picture()> make) {
        pictures.addGenerated(name, std::move(make), true);
    };
    const auto star = starPoints(0.92f, 0.42f);
    add("UI/star", [star] { return draw([star](float x, float y) { return polygon(x, y, star) - 0.04f; }); });
    add("UI/coin", [] {
        return draw([](float x, float y) {
            const float disc = circle(x, y, 0, 0, 0.9f);
            // The absolute distance less 0.07 turns a circle into a ring, here from 0.55 to 0.69;
            // the clock's rim, the trophy's handles and the gift's bows are made the same way.
            const float ring = std::abs(circle(x, y, 0, 0, 0.62f)) - 0.07f;
            return cut(disc, ring);
        });
    });
    add("UI/clock", [] {
        return draw([](float x, float y) {
            const float rim = std::abs(circle(x, y, 0, 0.05f, 0.72f)) - 0.12f;
            const float hands = unite(box(x, y, 0, -0.17f, 0.07f, 0.3f, 0.07f), box(x, y, 0.17f, 0.05f, 0.24f, 0.07f, 0.07f));
            const float button = box(x, y, 0, -0.86f, 0.16f, 0.1f, 0.05f);
            return unite(unite(rim, hands), button);
        });
    });
    add("UI/bulb", [] {
        return draw([](float x, float y) {
            const float glass = circle(x, y, 0, -0.2f, 0.6f);
            const float neck = box(x, y, 0, 0.45f, 0.3f, 0.18f, 0.06f);
            const float base = box(x, y, 0, 0.75f, 0.22f, 0.1f, 0.08f);
            return unite(unite(glass, neck), base);
        });
    });
    add("UI/chest", [] {
        return draw([](float x, float y) {
            const float lid = box(x, y, 0, -0.36f, 0.86f, 0.36f, 0.3f);
            const float body = box(x, y, 0, 0.38f, 0.86f, 0.44f, 0.1f);
            const float gap = box(x, y, 0, 0.0f, 1.0f, 0.045f);
            const float lock = box(x, y, 0, 0.04f, 0.17f, 0.2f, 0.06f);
            const float keyhole = unite(circle(x, y, 0, 0.0f, 0.06f), box(x, y, 0, 0.1f, 0.025f, 0.08f));
            const float chest = cut(unite(lid, body), gap);
            // The order matters: a box wider than the lock is cut first to leave a gap around it,
            // then the lock is put in, and the keyhole is cut last, or the lock would fill it.
            return cut(unite(cut(chest, box(x, y, 0, 0.04f, 0.25f, 0.28f, 0.08f)), lock), keyhole);
        });
    });
    add("UI/trophy", [] {
        return draw([](float x, float y) {
            // The second shape is below zero where y > -0.62 (y grows downwards), so the bowl is
            // cut flat there and the box added next closes the top.
            const float bowl = intersect(circle(x, y, 0, -0.42f, 0.58f), -(y + 0.62f));
            const float cup = unite(bowl, box(x, y, 0, -0.7f, 0.58f, 0.08f, 0.04f));
            const float handles = unite(std::abs(circle(x, y, -0.56f, -0.4f, 0.22f)) - 0.07f,
                                        std::abs(circle(x, y, 0.56f, -0.4f, 0.22f)) - 0.07f);
            const float stem = box(x, y, 0, 0.3f, 0.09f, 0.25f);
            const float base = box(x, y, 0, 0.7f, 0.42f, 0.13f, 0.06f);
            return unite(unite(unite(cup, intersect(handles, -x * x + 0.08f)), stem), base);
        });
    });
    add("UI/gift", [] {
        return draw([](float x, float y) {
            const float lid = box(x, y, 0, -0.18f, 0.8f, 0.17f, 0.06f);
            const float body = box(x, y, 0, 0.43f, 0.68f, 0.4f, 0.06f);
            const float ribbon = unite(box(x, y, 0, 0.15f, 0.1f, 0.7f), box(x, y, 0, -0.18f, 0.8f, 0.05f));
            const float bows = unite(std::abs(circle(x, y, -0.25f, -0.55f, 0.2f)) - 0.07f,
                                     std::abs(circle(x, y, 0.25f, -0.55f, 0.2f)) - 0.07f);
            // The bows are kept above y = -0.36 and joined after the ribbon is cut, so the
            // ribbon's groove does not run through them.
            return unite(cut(unite(lid, body), ribbon), intersect(bows, y + 0.36f));
        });
    });
    add("UI/levelPath", [] { return levelPath(); });
    add("UI/hand", [] {
        return draw([](float x, float y) {
            const float palm = box(x, y, 0.05f, 0.35f, 0.42f, 0.38f, 0.25f);
            const float finger = box(x, y, -0.2f, -0.35f, 0.14f, 0.5f, 0.14f);
            return unite(palm, finger);
        });
    });
    // 320 x 240: sharp at any size a ranking row draws them (mipmapped down, never blown up).
    pictures.addFolder("flags", "/usr/share/iso-flags-png-320x240");
    pictures.addGenerated("flags/undifini_flag", [] { return unknownFlag(); }, true);
}

} // namespace pairpile
