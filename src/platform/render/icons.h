// Built-in UI icons drawn in code: white shapes on transparent, tinted by the Image colour.
// Names: "UI/pause", "UI/play", "UI/close", "UI/up", "UI/sound", "UI/vibration", "UI/check",
// "UI/gear", "UI/mail", "UI/user", "UI/slash" (laid over an icon for "off") and "UI/cloud".
//
// The kit they are drawn with (pp::icons) is for the game's own icons too: a shape is a signed
// distance (negative inside) in the icon's units, -1..1 across, y down; draw() makes a
// 128 x 128 picture of it, antialiased over one pixel.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace pp {

class Pictures;
struct Picture;

void addBuiltInIcons(Pictures& pictures);

namespace icons {

using Shape = std::function<float(float x, float y)>;

Picture draw(const Shape& shape);
// A picture of any size; the shape works in pixels of it (origin top-left, y down).
Picture drawPixels(int width, int height, const std::function<float(float px, float py)>& shape);

float circle(float x, float y, float cx, float cy, float r);
float box(float x, float y, float cx, float cy, float hw, float hh, float round = 0.0f);
// Distance to a closed polygon (even-odd inside test).
float polygon(float x, float y, const std::vector<std::pair<float, float>>& points);
// A five-pointed star's corners, point up.
std::vector<std::pair<float, float>> starPoints(float outer, float inner);
float segment(float x, float y, float ax, float ay, float bx, float by);
float unite(float a, float b);
float cut(float a, float b);       // a without b
float intersect(float a, float b);

} // namespace icons
} // namespace pp
