// The UI pass: one signed-distance shader draws every rounded rectangle, fill, picture, drop
// shadow and text quad; text strings are rendered once by SDL_ttf and kept as textures.
//
// Sections: [shader] [looks of buttons] [draw] [widgets] [pictures] [text]
#include "platform/render/gl_ui.h"

#include "platform/engine/engine.h"
#include "platform/on_demand.h"
#include "platform/render/pictures.h"
#include "platform/render/text_raster.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pp {

// ---- [shader]

namespace {

// Turns a scene's widgets into shader draws. draw() walks them in drawing order, works out the
// look a button gives each one and its clip, and passes it to a method for its kind, which fills a
// Shape; drawShape() sends that as uniforms and one four-vertex strip. drawShape() relies on the
// program, blending and vertex array that begin() sets, so begin() runs again whenever a callback
// has disturbed them. Rendered strings and fitted lines live in maps stamped with the frame
// number, and evictText() clears stale ones after the widgets are drawn.
const char* kVertex = R"(
layout(location = 0) in vec2 aCorner;
uniform vec4 uArea;     // pixels covered: min.xy, max.xy
uniform vec2 uScreen;
out vec2 vPixel;
void main() {
    vPixel = mix(uArea.xy, uArea.zw, aCorner);
    gl_Position = vec4(vPixel / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Distances are in pixels and negative inside the shape, so 0.5 minus the distance is the
// coverage: 0.5 on the edge, 1 from half a pixel inside. The v coordinate is flipped because
// screen y grows upwards while texture rows start at the top. atan takes x first, which puts angle
// zero at the top and makes it grow clockwise. The output is premultiplied by alpha, as the blend
// function in begin() needs, and the shadow is added only where the shape leaves room.
const char* kFragment = R"(
in vec2 vPixel;
layout(location = 0) out vec4 fragColor;
uniform vec4 uRect;       // the shape: min.xy, max.xy in pixels
uniform float uRadius;
uniform vec4 uColor;      // straight alpha
uniform int uTextureMode; // 0 none, 1 picture, 2 coverage mask
uniform sampler2D uImage;
uniform int uFillMethod;  // -1 none, 0 horizontal, 1 vertical, 2 radial
uniform float uFill;
uniform float uShadow;    // drop shadow size in pixels, 0 for none
uniform float uLip;       // height of the darker bottom edge of raised shapes, 0 for none

float roundedBox(vec2 p, vec2 centre, vec2 halfSize, float radius) {
    vec2 q = abs(p - centre) - halfSize + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
    vec2 centre = (uRect.xy + uRect.zw) * 0.5;
    vec2 halfSize = (uRect.zw - uRect.xy) * 0.5;
    float cover = clamp(0.5 - roundedBox(vPixel, centre, halfSize, uRadius), 0.0, 1.0);
    vec2 uv = (vPixel - uRect.xy) / max(uRect.zw - uRect.xy, vec2(1e-4));
    if (uFillMethod == 0) {
        cover *= clamp(mix(uRect.x, uRect.z, uFill) - vPixel.x + 0.5, 0.0, 1.0);
    } else if (uFillMethod == 1) {
        cover *= clamp(mix(uRect.y, uRect.w, uFill) - vPixel.y + 0.5, 0.0, 1.0);
    } else if (uFillMethod == 2) {
        // Clockwise from twelve o'clock, like a clock hand; the moving edge is antialiased.
        vec2 v = vPixel - centre;
        float angle = atan(v.x, v.y);
        if (angle < 0.0) angle += 6.2831853;
        cover *= clamp((uFill * 6.2831853 - angle) * length(v) + 0.5, 0.0, 1.0);
    }
    vec4 color = uColor;
    if (uLip > 0.0) {
        // A raised look: a darker lip along the bottom and a faint light at the top.
        float raised = roundedBox(vPixel, centre + vec2(0.0, uLip), halfSize, uRadius);
        color.rgb *= mix(1.0, 0.80, clamp(raised + 0.5, 0.0, 1.0));
        float top = clamp((vPixel.y - centre.y) / halfSize.y, 0.0, 1.0);
        color.rgb = mix(color.rgb, vec3(1.0), top * top * 0.10);
    }
    if (uTextureMode == 1) color *= texture(uImage, vec2(uv.x, 1.0 - uv.y));
    else if (uTextureMode == 2) color.a *= texture(uImage, vec2(uv.x, 1.0 - uv.y)).a;
    float alpha = color.a * cover;
    vec4 result = vec4(color.rgb * alpha, alpha);
    if (uShadow > 0.0) {
        float d = roundedBox(vPixel, centre + vec2(0.0, -0.45 * uShadow), halfSize, uRadius);
        float shadow = (1.0 - smoothstep(-uShadow, uShadow, d)) * 0.28 * uColor.a;
        result += vec4(0.05, 0.04, 0.12, 1.0) * shadow * (1.0 - result.a);
    }
    fragColor = result;
}
)";

// The centre need not lie inside the rectangle: children of a pressed button are scaled about the
// button's centre, so they move towards it as well as shrink. With centre 100 and scale 0.94, an
// edge at 50 lands on 53.
Rect scaled(const Rect& r, Vec2 centre, float s) {
    return {centre + (r.min - centre) * s, centre + (r.max - centre) * s};
}

} // namespace

// Needs a current GL context. If the shader does not build, ready_ stays false, draw() returns at
// once and the GL names stay 0, which the destructor skips.
UiPainter::UiPainter() : raster_(std::make_unique<TextRaster>(TextRaster::gameChain())) {
    if (!program_.build("ui", kVertex, kFragment)) return;
    // The order matters for the triangle strip: bottom left, bottom right, top left, top right.
    // The vertex shader stretches this unit square over uArea, so the buffer is never rewritten.
    const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    blank_ = gl::makeTexture(1, 1, white, false);
    ready_ = true;
}

// The GL context must still be current here. program_ is released after this body, by its own
// destructor.
UiPainter::~UiPainter() {
    if (blank_) glDeleteTextures(1, &blank_);
    for (auto& [key, t] : texts_) {
        glDeleteTextures(1, &t.texture);
        if (t.outline) glDeleteTextures(1, &t.outline);
    }
    // A picture that could not be loaded is stored as 0 and has nothing to delete.
    for (auto& [name, texture] : pictures_)
        if (texture) glDeleteTextures(1, &texture);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

// ---- [looks of buttons]

namespace {

// How a button changes the look of what it owns: pressed, it shrinks a little (with its
// children) and its own picture darkens; not interactable, its own picture greys out.
struct Look {
    float scale = 1.0f;
    Vec2 centre{0.0f};
    Vec4 tint{1.0f};
};

// The search starts at the widget's own object and goes up the parents; the nearest enabled button
// wins. A disabled button is passed over, so one further up can still apply.
const Button* owningButton(const Widget& w) {
    for (const Object* o = &w.object(); o; o = o->parent())
        if (auto* b = o->get<Button>(); b && b->enabled()) return b;
    return nullptr;
}

Look lookOf(const Widget& w, const Widget* underPointer) {
    Look look;
    const Button* button = owningButton(w);
    if (!button) return look;
    // Tints apply only to widgets on the button's own object. Children such as a label shrink with
    // a press but keep their colours.
    const bool own = &button->object() == &w.object();
    // Returns before the press test, so a button that cannot be used does not shrink under the
    // finger.
    if (!button->interactable) {
        if (own) look.tint = Vec4(0.78f, 0.78f, 0.78f, 0.5f);
        return look;
    }
    // The engine sets pressedNow(); a held pointer over the button counts too, so the look
    // follows the finger even where the flag is not kept.
    if (button->pressedNow() || underPointer == button) {
        look.scale = 0.94f;
        look.centre = button->screenRect().center();
        if (own) look.tint = Vec4(0.85f, 0.85f, 0.85f, 1.0f);
    }
    return look;
}

} // namespace

// ---- [draw]

void UiPainter::begin() {
    // Widgets cover one another by drawing order alone, so depth testing and depth writes are off.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // The source factor is GL_ONE because the shader has already multiplied colour by alpha;
    // GL_SRC_ALPHA would apply alpha twice and darken soft edges.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The program has to be in use before the uniforms are set, since glUniform calls act on the
    // current program.
    program_.use();
    program_.set("uScreen", screen_);
    program_.set("uImage", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
}

void UiPainter::draw(const Scene& scene, Vec2 screen, const AfterObject& afterObject) {
    if (!ready_) return;
    // Advanced before anything is drawn, so every cache entry touched in this pass carries the new
    // number.
    ++frame_;
    screen_ = screen;
    begin();

    const Input& input = scene.engine().input();
    const Widget* underPointer = input.pointerHeld() ? Ui::hitTest(scene, input.pointerPosition()) : nullptr;
    const auto widgets = Ui::drawOrder(scene);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const Widget* w = widgets[i];
        const Look look = lookOf(*w, underPointer);
        Rect rect = w->screenRect();
        if (look.scale != 1.0f) rect = scaled(rect, look.centre, look.scale);
        // The press scale goes into the widget scale too, so font size, corner radius and shadow
        // shrink along with the rectangle.
        const float scale = w->scaleFactor() * look.scale;
        const auto clip = Ui::clipOf(*w);
        // A widget that only touches the clip's edge counts as outside and is skipped. The test
        // uses the rectangle after the press scale.
        const bool visible = !clip || (rect.max.x > clip->min.x && rect.min.x < clip->max.x &&
                                       rect.max.y > clip->min.y && rect.min.y < clip->max.y);
        if (visible) {
            setClip(clip);
            if (auto* image = dynamic_cast<const Image*>(w)) drawImage(*image, rect, scale, look.tint);
            else if (auto* text = dynamic_cast<const Text*>(w)) drawText(*text, rect, scale, look.tint);
            else if (auto* slider = dynamic_cast<const Slider*>(w)) drawSlider(*slider, rect, scale, look.tint);
            // The scissor is switched off before the callback below runs, so what it draws is not
            // cut by this widget's clip.
            setClip(std::nullopt);
        }
        // Only neighbours are compared, so one call per object depends on drawOrder() keeping an
        // object's widgets together. The callback also runs for an object whose widgets were all
        // clipped away.
        const bool lastOfObject = i + 1 == widgets.size() || &widgets[i + 1]->object() != &w->object();
        if (afterObject && lastOfObject && afterObject(w->object())) begin();
    }
    glBindVertexArray(0);
    // Runs after the loop because drawText() holds pointers into the caches while it draws. A
    // change in the arrivals count triggers it at once instead of at the next multiple of 120
    // frames.
    if (frame_ % 120 == 0 || on_demand::arrivals() != arrivals_) evictText();
}

void UiPainter::setClip(const std::optional<Rect>& clip) {
    if (!clip) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    // Rounded outwards so that partly covered pixels stay in: a clip from 10.4 to 20.2 gives x =
    // 10 and a width of 21 - 10 = 11.
    const auto x = static_cast<GLint>(std::floor(clip->min.x)), y = static_cast<GLint>(std::floor(clip->min.y));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, static_cast<GLsizei>(std::ceil(clip->max.x)) - x, static_cast<GLsizei>(std::ceil(clip->max.y)) - y);
}

void UiPainter::drawShape(const Shape& s) {
    // The quad must reach past the shape to hold its soft edge or shadow. The shadow is shifted
    // down by 0.45 of its size and fades out one size beyond that, 1.45 in all, so 1.6 covers it:
    // a shadow of 12 reaches 17.4 pixels within a margin of 19.2.
    const float margin = s.shadow > 0 ? s.shadow * 1.6f : 1.0f;
    const Vec2 lo = s.rect.min - Vec2(margin), hi = s.rect.max + Vec2(margin);
    const Vec2 size = s.rect.size();
    program_.set("uArea", Vec4(lo, hi));
    program_.set("uRect", Vec4(s.rect.min, s.rect.max));
    // The radius is held to half the shorter side: 30 on a 100 by 40 shape becomes 20. The inner
    // max keeps the upper bound from falling below zero, which std::clamp requires.
    program_.set("uRadius", std::clamp(s.radius, 0.0f, std::max(0.0f, std::min(size.x, size.y) * 0.5f)));
    program_.set("uColor", s.color);
    // Without a texture the mode falls back to 0, so the shape is filled with its plain colour.
    program_.set("uTextureMode", s.texture ? s.textureMode : 0);
    program_.set("uFillMethod", s.fillMethod);
    program_.set("uFill", s.fill);
    program_.set("uShadow", s.shadow);
    program_.set("uLip", s.lip);
    // Never the texture left bound by the pass before (the shadow map): WebGL refuses a draw whose
    // sampler meets a depth texture, even one the shader does not read.
    glBindTexture(GL_TEXTURE_2D, s.texture ? s.texture : blank_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl::counted(2);
}

// ---- [widgets]

void UiPainter::drawImage(const Image& image, const Rect& rect, float scale, const Vec4& tint) {
    const Vec4 color = image.color * tint;
    const float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    // Nothing would be visible, so the picture is not even looked up or loaded.
    if (color.a <= 0.002f || fill <= 0.0f) return;
    Shape s;
    s.rect = rect;
    s.radius = image.cornerRadius * scale;
    s.color = color;
    if (!image.picture.empty()) {
        // This is 0 while a picture is missing or still on its way. The image is then drawn as a
        // plain shape and, if it has a shadow, gets the lip as well.
        s.texture = picture(image.picture);
        s.textureMode = 1;
    }
    // A full image turns the fill off rather than passing 1, because the fill edge is antialiased
    // too: it would soften the far side a second time, or leave a faint seam at the top of a
    // radial fill.
    s.fillMethod = fill < 1.0f ? static_cast<int>(image.fillMethod) : -1;
    s.fill = fill;
    s.shadow = image.shadow ? 12.0f * scale : 0.0f;
    // Plain raised panels and buttons get a lip; pictures keep the look they were drawn with.
    if (image.shadow && !s.texture) s.lip = std::clamp(rect.size().y * 0.06f, 2.0f * scale, 8.0f * scale);
    drawShape(s);
}

void UiPainter::drawSlider(const Slider& slider, const Rect& rect, float scale, const Vec4& tint) {
    const float height = rect.size().y;
    const float track = height * 0.5f;
    const float mid = rect.center().y;
    // The knob's centre, measured from the left edge of the rectangle.
    const float end = rect.min.x + slider.normalized() * rect.size().x;
    // One Shape serves all three draws, back to front: groove, filled part, knob. Fields carry
    // over between them, so the shadow is set only before the last.
    Shape s;
    s.rect = {{rect.min.x, mid - track / 2}, {rect.max.x, mid + track / 2}};
    s.radius = track / 2;
    s.color = Vec4(0.80f, 0.85f, 0.94f, 1.0f) * tint;
    drawShape(s);
    // The filled part is never narrower than it is high, which keeps its round ends whole. For a
    // slider 20 high the bar is 10 high, and at value zero it is a circle 10 wide.
    s.rect.max.x = std::max(end, rect.min.x + track);
    s.color = Vec4(0.36f, 0.80f, 0.34f, 1.0f) * tint;
    drawShape(s);
    // The knob is as wide as the slider is high and centred on the end point, so at either extreme
    // half of it sticks out of the rectangle.
    s.rect = {{end - height / 2, mid - height / 2}, {end + height / 2, mid + height / 2}};
    s.radius = height / 2;
    s.color = Vec4(1.0f) * tint;
    s.shadow = 6.0f * scale;
    drawShape(s);
}

void UiPainter::drawText(const Text& text, const Rect& rect, float scale, const Vec4& tint) {
    const Vec4 color = text.color * tint;
    // The size follows the press scale, so a pressed label is its own cached texture: 40 times
    // 0.94 is 37.6, rendered at 38.
    int pixels = static_cast<int>(std::lround(text.fontSize * scale));
    // Cleared before any early return, so a text that is not drawn leaves no line or rectangle
    // from an earlier frame.
    text.drawnText.clear();
    text.drawnRect = Rect{};
    if (text.text.empty() || color.a <= 0.002f || pixels < 2) return;
    // Caps the size of the textures made for very large text.
    pixels = std::min(pixels, 400);
    std::string line = text.text;
    const TextTexture* t = textTexture(line, pixels, text.bold, text.outline, text.align, 0);
    if (!t) return;
    // A line wider than its rectangle is drawn smaller, down to a floor that keeps it readable
    // (all the way for shrinkToFit, and for several lines); a single line still too wide is cut
    // and ends in an ellipsis.
    const float room = rect.size().x;
    if (room > 0.0f && float(t->width) > room) {
        // Passes the width at full size, from which fit() estimates the smaller size. Zero pixels
        // means that nothing could be rendered.
        const Fit& fitted = fit(text, pixels, room, float(t->width));
        if (fitted.pixels == 0) return;
        line = fitted.line;
        pixels = fitted.pixels;
        t = textTexture(line, pixels, text.bold, text.outline, text.align, 0);
        if (!t) return;
    }
    // Placed by the alignment inside the rectangle (never wrapped).
    float x = rect.center().x - t->width * 0.5f;
    if (text.align == TextAlign::Left) x = rect.min.x;
    if (text.align == TextAlign::Right) x = rect.max.x - float(t->width);
    // Whole pixels make each texel fall on one screen pixel; a fractional position would blur the
    // glyphs through linear filtering.
    const Vec2 at(std::round(x), std::round(rect.center().y - t->height * 0.5f));
    Shape s;
    s.textureMode = 2;
    // The outline goes first so the text lies on top of it. Its texture has a border of
    // outlinePixels, so it starts that much further left and down.
    if (t->outline) {
        s.texture = t->outline;
        const Vec2 o(float(t->outlinePixels));
        s.rect = {at - o, at - o + Vec2(float(t->outlineWidth), float(t->outlineHeight))};
        // Half the text colour at 30 percent, half a fixed dark blue. White text gets a red
        // channel of (0.3 + 0.08) / 2 = 0.19.
        s.color = Vec4(glm::mix(Vec3(color) * 0.3f, Vec3(0.08f, 0.07f, 0.18f), 0.5f), color.a * 0.9f);
        drawShape(s);
    }
    s.texture = t->texture;
    s.rect = {at, at + Vec2(float(t->width), float(t->height))};
    s.color = color;
    drawShape(s);
    // Records the line as drawn, shortened if it was, and the rectangle of the text without its
    // outline.
    text.drawnText = line;
    text.drawnRect = s.rect;
}

const UiPainter::Fit& UiPainter::fit(const Text& text, int pixels, float room, float width) {
    const std::string key = fmt::format("{}|{}|{}|{}|{}|{}|{}|", pixels, int(std::lround(room)), text.bold, text.outline,
                                        int(text.align), text.shrinkToFit, text.keepEnd) + text.text;
    // Creates an empty entry for a new key. An empty line with zero pixels means not yet measured;
    // a failed measurement has a line of one space, so it is returned below without another try.
    Fit& fit = fits_[key];
    fit.lastUsed = frame_;
    if (fit.pixels != 0 || !fit.line.empty()) return fit;
    std::string line = text.text;
    const bool oneLine = line.find('\n') == std::string::npos;
    // At 40 pixels a single line may shrink to 24 before it is cut.
    const int smallest = text.shrinkToFit || !oneLine ? 2 : std::max(2, int(std::lround(pixels * kSmallestFit)));
    // The first guess is proportional: 40 pixels, a width of 200 and room for 150 give 30. Font
    // widths do not scale exactly, so the loop below steps down one pixel at a time until the line
    // fits or reaches the floor.
    int fitted = std::max(smallest, int(float(pixels) * room / width));
    const TextTexture* t = textTexture(line, fitted, text.bold, text.outline, text.align, 0);
    for (; t && float(t->width) > room && fitted > smallest;)
        t = textTexture(line, --fitted, text.bold, text.outline, text.align, 0);
    // ellipsized() measures without the outline, so its two sides are taken off the room first: at
    // 24 pixels the outline is 2, which costs 4.
    if (t && float(t->width) > room && oneLine)
        line = ellipsized(line, fitted, text.bold, room - (text.outline ? 2.0f * std::max(1, fitted / 12) : 0.0f),
                          text.keepEnd);
    fit.line = t ? line : " ";  // marks it measured
    fit.pixels = t ? fitted : 0;
    return fit;
}

std::string UiPainter::ellipsized(const std::string& line, int pixels, bool bold, float room, bool keepEnd) {
    static const std::string kEllipsis = "\u2026";
    // Measured as drawn, through the font chain (a name in another script is wider or narrower).
    const auto widthOf = [&](const std::string& s) {
        // Every candidate is really rendered, which is costly; fit() keeps the result so that it
        // is not repeated each frame.
        SDL_Surface* drawn = raster_->render(s, pixels, bold, 0, TextAlign::Left);
        const float w = drawn ? float(drawn->w) : 0.0f;
        SDL_FreeSurface(drawn);
        return w;
    };
    // Whole UTF-8 characters only: cut at a lead byte.
    const auto lead = [&line](std::size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80; };
    if (keepEnd) {
        // Starts at 1, so at least the first character is dropped, and moves forward until the
        // rest fits. The first match is therefore the longest end.
        for (std::size_t from = 1; from < line.size(); ++from) {
            if (!lead(from)) continue;
            const std::string cut = kEllipsis + line.substr(from);
            if (widthOf(cut) <= room) return cut;
        }
        return kEllipsis;
    }
    std::size_t keep = line.size();
    while (keep > 0) {
        // Steps back one byte, then on to the start of that character. In "aé", three bytes long,
        // keep goes from 3 past the continuation byte at 2 to 1, leaving "a" and the ellipsis.
        do --keep;
        while (keep > 0 && !lead(keep));
        const std::string cut = line.substr(0, keep) + kEllipsis;
        if (widthOf(cut) <= room) return cut;
    }
    // Returned even when the ellipsis alone is wider than the room.
    return kEllipsis;
}

// ---- [pictures]

GLuint UiPainter::picture(const std::string& name) {
    // A remembered 0 is returned as well, so a missing picture is not asked for again each frame.
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second;
    GLuint texture = 0;
    if (auto p = Pictures::shared().load(name); p && p->width > 0 && p->height > 0)
        texture = gl::makeTexture(p->width, p->height, p->rgba.data(), true);
    else if (Pictures::shared().coming(name))
        return 0;  // drawn blank until it arrives
    // Reached for a loaded picture or one that is not coming. A pending one has returned above
    // without being stored, so later frames ask again.
    pictures_[name] = texture;
    return texture;
}

// ---- [text]

namespace {
// Uploads white text in RGBA (the shader tints it) and frees the pixels.
GLuint upload(SDL_Surface* rgba, int& width, int& height) {
    // A failed render arrives as null and becomes texture 0; width and height are left untouched.
    if (!rgba) return 0;
    width = rgba->w;
    height = rgba->h;
    SDL_LockSurface(rgba);
    // SDL may pad its rows, so the row length comes from the pitch: 101 pixels with a pitch of 408
    // bytes are read as rows of 102.
    const GLuint texture = gl::makeTexture(rgba->w, rgba->h, rgba->pixels, false, rgba->pitch / 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return texture;
}
} // namespace

const UiPainter::TextTexture* UiPainter::textTexture(const std::string& text, int pixels, bool bold, bool outline,
                                                     TextAlign align, int wrap) {
    // The text comes last, after a fixed number of fields, so a separator inside it cannot make
    // two different requests share a key.
    const std::string key = fmt::format("{}|{}|{}|{}|{}|", pixels, bold, outline, int(align), wrap) + text;
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TextTexture t;
    t.lastUsed = frame_;
    t.texture = upload(raster_->render(text, pixels, bold, 0, align), t.width, t.height);
    // Failures are not stored here; the next call with the same text tries again.
    if (!t.texture) {
        spdlog::warn("cannot render text '{}': {}", text, TTF_GetError());
        return nullptr;
    }
    if (outline) {
        t.outlinePixels = std::max(1, pixels / 12);
        // If only the outline fails, its texture stays 0 and drawText() draws the text without it.
        t.outline = upload(raster_->render(text, pixels, bold, t.outlinePixels, align), t.outlineWidth, t.outlineHeight);
    }
    // Map nodes do not move when others are added, so the pointer stays good until evictText()
    // removes the entry.
    return &texts_.emplace(key, t).first->second;
}

void UiPainter::evictText() {
    // A font fetched on first need has come: what was drawn without it is drawn again.
    if (const int arrived = on_demand::arrivals(); arrived != arrivals_) {
        arrivals_ = arrived;
        // Fitted sizes were measured with the old glyph widths, so they go together with the
        // textures.
        fits_.clear();
        // TextTexture does not free its GL names, so they are deleted before the map is cleared.
        for (auto& [key, t] : texts_) {
            glDeleteTextures(1, &t.texture);
            if (t.outline) glDeleteTextures(1, &t.outline);
        }
        texts_.clear();
    }
    // Texts that change every frame (a countdown) would otherwise pile up.
    for (auto it = fits_.begin(); it != fits_.end();)
        it = it->second.lastUsed + 240 < frame_ ? fits_.erase(it) : std::next(it);
    for (auto it = texts_.begin(); it != texts_.end();) {
        // Adding on the left avoids unsigned wraparound in the first 240 frames. A text last used
        // in frame 100 survives the check at frame 240 and goes at frame 360.
        if (it->second.lastUsed + 240 < frame_) {
            glDeleteTextures(1, &it->second.texture);
            if (it->second.outline) glDeleteTextures(1, &it->second.outline);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pp
