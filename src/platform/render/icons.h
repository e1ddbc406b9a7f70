// Built-in UI icons drawn in code: white shapes on transparent, tinted by the Image colour.
// Names: "UI/star", "UI/coin", "UI/clock", "UI/bulb", "UI/pause", "UI/play", "UI/close", "UI/up",
// "UI/sound", "UI/vibration", "UI/check", "UI/hand", "UI/gear", "UI/chest", "UI/trophy",
// "UI/gift", "UI/mail", "UI/user", "UI/slash" (laid over an icon for "off"), "UI/cloud", and
// "UI/levelPath": a winding road from the bottom edge to the top, 352 × 480.
#pragma once

namespace pp {

class Pictures;

void addBuiltInIcons(Pictures& pictures);

// The centre of the road of "UI/levelPath" at height t (0 the bottom edge, 1 the top), as a
// fraction of the picture's width from its left edge.
float levelPathX(float t);

} // namespace pp
