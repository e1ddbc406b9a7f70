// The game's pictures: its icons ("UI/star", "UI/coin", "UI/clock", "UI/bulb", "UI/chest",
// "UI/trophy", "UI/gift", "UI/hand"), the menu's road "UI/levelPath" (352 x 480, from the
// bottom edge to the top) and the country flags: "flags/<code>" from Debian's ISO flags at
// 320 x 240, "flags/undifini_flag" the flag of an unknown country.
#pragma once

namespace pp {
class Pictures;
}

namespace pairpile {

// Adds them to `pictures` (again: no change). Every scene of the game is built after it.
void addGamePictures(pp::Pictures& pictures);

// The centre of the road of "UI/levelPath" at height t (0 the bottom edge, 1 the top), as a
// fraction of the picture's width from its left edge.
float levelPathX(float t);

} // namespace pairpile
