// Built-in UI icons drawn in code: white shapes on transparent, tinted by the Image colour.
// Names: "UI/star", "UI/coin", "UI/clock", "UI/bulb", "UI/pause", "UI/play", "UI/close",
// "UI/sound", "UI/vibration", "UI/check", "UI/hand".
#pragma once

namespace pp {

class Pictures;

void addBuiltInIcons(Pictures& pictures);

} // namespace pp
