// Screenshot checks for the window tests.
#include "support/screenshot.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace testing_support {

std::string artifactPath(const std::string& file) {
    const auto path = std::filesystem::path(PAIRPILE_BUILD_DIR) / "artifacts" / file;
    std::filesystem::create_directories(path.parent_path());
    // With the older picture gone, a screenshot that fails to save cannot pass on the file of an
    // earlier run.
    std::filesystem::remove(path);
    return path.string();
}

int distinctColours(const pp::Picture& p) {
    std::set<int> colours;
    // Four bytes a pixel, alpha left out. Dropping three bits merges near shades: 200 and 207 both
    // become 25.
    for (std::size_t i = 0; i + 2 < p.rgba.size(); i += 4)
        colours.insert((p.rgba[i] >> 3) << 10 | (p.rgba[i + 1] >> 3) << 5 | (p.rgba[i + 2] >> 3));
    return static_cast<int>(colours.size());
}

pp::Vec3 pixelAt(const pp::Picture& p, pp::Vec2 screen) {
    const int x = std::clamp(static_cast<int>(screen.x), 0, p.width - 1);
    // Rows are stored from the top: at height 600, screen y 0 reads row 599, and y 600 is clamped
    // to row 0.
    const int y = std::clamp(p.height - 1 - static_cast<int>(screen.y), 0, p.height - 1);
    const auto* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return pp::Vec3(c[0], c[1], c[2]) / 255.0f;
}

} // namespace testing_support
