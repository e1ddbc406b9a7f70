// shrink-flags SOURCE DEST FACTOR: the country flags for the browser build, each side divided by
// FACTOR (box filter, alpha-weighted). The ranking board draws a flag a few dozen pixels wide, and
// at full size the flags were three quarters of what a first visit downloads. Flags whose name
// starts with '_' (regions, specials) are never asked for and are left out; a flag already made
// and newer than its source is kept, so a rebuild does nothing.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool shrink(const fs::path& from, const fs::path& to, int factor) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, from.c_str())) {
        std::fprintf(stderr, "shrink-flags: %s: %s\n", from.c_str(), image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "shrink-flags: %s: %s\n", from.c_str(), image.message);
        return false;
    }
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    const int w = std::max(1, width / factor), h = std::max(1, height / factor);
    std::vector<png_byte> small(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < factor && y * factor + dy < height; ++dy)
                for (int dx = 0; dx < factor && x * factor + dx < width; ++dx) {
                    const png_byte* p = &pixels[(static_cast<std::size_t>(y * factor + dy) * width + x * factor + dx) * 4];
                    const double a = p[3] / 255.0;
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;  // a transparent pixel lends no colour
                    sum[3] += p[3];
                    ++n;
                }
            png_byte* out = &small[(static_cast<std::size_t>(y) * w + x) * 4];
            const double alpha = sum[3] / n;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<png_byte>(alpha > 0 ? sum[c] * 255.0 / sum[3] + 0.5 : 0);
            out[3] = static_cast<png_byte>(alpha + 0.5);
        }
    png_image outImage{};
    outImage.version = PNG_IMAGE_VERSION;
    outImage.width = static_cast<png_uint_32>(w);
    outImage.height = static_cast<png_uint_32>(h);
    outImage.format = PNG_FORMAT_RGBA;
    const fs::path partial = fs::path(to).concat(".part");
    if (!png_image_write_to_file(&outImage, partial.c_str(), 0, small.data(), 0, nullptr)) {
        std::fprintf(stderr, "shrink-flags: %s: %s\n", partial.c_str(), outImage.message);
        return false;
    }
    std::error_code error;
    fs::rename(partial, to, error);
    if (error) std::fprintf(stderr, "shrink-flags: %s: %s\n", to.c_str(), error.message().c_str());
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::stoi(argv[3]) < 1) {
        std::fprintf(stderr, "usage: shrink-flags SOURCE_FOLDER DEST_FOLDER FACTOR\n");
        return 2;
    }
    const fs::path source = argv[1], dest = argv[2];
    const int factor = std::stoi(argv[3]);
    std::error_code error;
    fs::create_directories(dest, error);
    if (error) {
        std::fprintf(stderr, "shrink-flags: %s: %s\n", dest.c_str(), error.message().c_str());
        return 1;
    }
    int made = 0, kept = 0, failed = 0;
    for (const auto& entry : fs::directory_iterator(source, error)) {
        const fs::path& from = entry.path();
        const std::string name = from.filename().string();
        if (from.extension() != ".png" || name.front() == '_') continue;
        const fs::path to = dest / name;
        if (fs::exists(to) && fs::last_write_time(to) >= fs::last_write_time(from)) {
            ++kept;
            continue;
        }
        (shrink(from, to, factor) ? made : failed) += 1;
    }
    if (error) {
        std::fprintf(stderr, "shrink-flags: %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }
    if (made) std::printf("shrink-flags: %d flags made at 1/%d size, %d kept, in %s\n", made, factor, kept, dest.c_str());
    return failed ? 1 : 0;
}
