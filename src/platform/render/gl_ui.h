// The GL renderer's UI pass: widgets in drawing order as rounded, shadowed, filled rectangles,
// pictures and SDL_ttf text, in screen pixels with the origin at the bottom left.
#pragma once

#include "platform/math.h"
#include "platform/render/gl_util.h"
#include "platform/ui.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pp {

class Scene;
class TextRaster;

class UiPainter {
public:
    UiPainter();
    ~UiPainter();
    UiPainter(const UiPainter&) = delete;
    UiPainter& operator=(const UiPainter&) = delete;

    bool ready() const { return ready_; }
    // Draws every active widget over what is in the bound framebuffer. After the widgets of
    // each object, `afterObject` may draw what belongs to it (3D models in a panel slot) and
    // returns whether it touched the GL state, which is then set up again for the widgets.
    using AfterObject = std::function<bool(const Object& holder)>;
    void draw(const Scene& scene, Vec2 screen, const AfterObject& afterObject = {});

private:
    struct Shape {
        Rect rect;
        float radius = 0;
        Vec4 color{1.0f};
        GLuint texture = 0;
        int textureMode = 0;          // 0 none, 1 picture, 2 coverage mask (text)
        int fillMethod = -1;          // FillMethod as int, or -1 for none
        float fill = 1;
        float shadow = 0;             // drop shadow size in pixels, 0 for none
        float lip = 0;                // darker bottom edge in pixels, 0 for none
    };
    struct TextTexture {
        GLuint texture = 0;
        int width = 0, height = 0;
        GLuint outline = 0;
        int outlineWidth = 0, outlineHeight = 0, outlinePixels = 0;
        std::uint64_t lastUsed = 0;
    };

    void begin();
    void drawImage(const Image& image, const Rect& rect, float scale, const Vec4& tint);
    void drawText(const Text& text, const Rect& rect, float scale, const Vec4& tint);
    void drawSlider(const Slider& slider, const Rect& rect, float scale, const Vec4& tint);
    void drawShape(const Shape& shape);
    void setClip(const std::optional<Rect>& clip);  // none: the whole screen
    GLuint picture(const std::string& name);
    const TextTexture* textTexture(const std::string& text, int pixels, bool bold, bool outline, TextAlign align, int wrap);
    // The line and size a text too wide for `room` is drawn at: shrunk to a floor, then cut.
    // Measured once per text, size and room, as the texts are rendered once.
    struct Fit {
        std::string line;
        int pixels = 0;               // 0: nothing could be rendered
        std::uint64_t lastUsed = 0;
    };
    const Fit& fit(const Text& text, int pixels, float room, float width);
    // The longest start of `line` that, followed by an ellipsis, is at most `room` pixels wide
    // (with keepEnd: the longest end, after an ellipsis).
    std::string ellipsized(const std::string& line, int pixels, bool bold, float room, bool keepEnd);
    static constexpr float kSmallestFit = 0.6f;  // of the font size, before a line is cut
    void evictText();

    gl::Program program_;
    GLuint vao_ = 0, vbo_ = 0;
    GLuint blank_ = 0;  // bound for shapes without a picture
    Vec2 screen_{1.0f};
    bool ready_ = false;
    std::map<std::string, GLuint> pictures_;          // 0: missing, remembered
    std::map<std::string, TextTexture> texts_;
    std::map<std::string, Fit> fits_;
    std::unique_ptr<TextRaster> raster_;
    int arrivals_ = 0;                                // files fetched on first need, seen so far
    std::uint64_t frame_ = 0;
};

} // namespace pp
