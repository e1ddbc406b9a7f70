// Screenshot checks shared by the window tests: where artifacts go, whether a frame is a real
// picture, and the colour at a screen point.
#pragma once

#include "platform/math.h"
#include "platform/render/pictures.h"

#include <string>

namespace testing_support {

// build/artifacts/<file>, its folder made and any older file of that name removed.
std::string artifactPath(const std::string& file);
// Distinct colours at 5 bits a channel: a blank or flat frame has very few.
int distinctColours(const pp::Picture& picture);
// The colour (0..1) at a screen point, pixels from the bottom-left corner as the engine counts.
pp::Vec3 pixelAt(const pp::Picture& picture, pp::Vec2 screen);

} // namespace testing_support
