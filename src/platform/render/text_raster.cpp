// The font chain: one SDL_ttf font per file, size and weight, opened when first needed.
#include "platform/render/text_raster.h"

#include "platform/on_demand.h"
#include "platform/ui.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>

namespace pp {

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kNotoBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// The next code point of UTF-8 `s` from `at` (advanced); U+FFFD for a broken sequence.
char32_t nextCodePoint(const std::string& s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(at);
    // The count of continuation bytes, from the lead byte's top bits: 0xC3 >> 5 is 6, so one; 0xE2
    // >> 4 is 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte gives -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The second test catches a sequence cut off by the end of the text; the added 1 lets a single
    // byte in last place through. Even a broken byte advances `at`, so the caller's loop ends.
    if (extra < 0 || at + extra >= s.size() + (extra == 0)) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload. For C3 A9, 0xC3 & 0x1F is 3, then (3 << 6) | 0x29
    // gives 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // Stops on the byte that broke the sequence, so that it is read next as a start of its
            // own.
            at += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    at += extra + 1;
    return cp;
}

bool rightToLeft(char32_t c) {
    // Hebrew, Arabic and neighbouring scripts, then their presentation forms.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Characters that take the font and direction of the text around them.
bool neutral(char32_t c) { return c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Takes over `s` and frees it even when the conversion fails; null passes through, so a failed
// render can be handed in directly.
SDL_Surface* toRgba(SDL_Surface* s) {
    if (!s) return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    return rgba;
}

} // namespace

// The first file of each list is the primary font and the rest are tried in order. The bold list
// ends with the regular Droid font, so a character found only there still shows, unbolded.
TextRaster::Chain TextRaster::gameChain() {
    return {{kDejaVu, kDroid, kNoto}, {kDejaVuBold, kNotoBold, kDroid}};
}

TextRaster::TextRaster(Chain chain) : chain_(std::move(chain)) {
    if (!TTF_WasInit() && TTF_Init() != 0) spdlog::error("SDL_ttf does not start: {}; no text is drawn", TTF_GetError());
}

// Null entries are fonts that failed to open. The others must be closed before SDL_ttf is shut
// down.
TextRaster::~TextRaster() {
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
}

// Null means no such index, a font still on its way, or one that failed. Failures are stored in
// fonts_ and not tried again; a font on its way is not stored, so the next call asks anew.
TTF_Font* TextRaster::font(bool bold, std::size_t index, int pixels) {
    const auto& files = bold ? chain_.bold : chain_.regular;
    if (index >= files.size()) return nullptr;
    const auto key = std::make_tuple(bold, index, pixels);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const std::string& path = files[index];
    // The browser fetches a fallback font the first time a name needs it.
    const auto url = "fonts/" + std::filesystem::path(path).filename().string();
    switch (on_demand::file(path, url)) {
    case on_demand::State::Coming: incomplete_ = true; return nullptr;  // asked again next time
    case on_demand::State::Missing: fonts_[key] = nullptr; return nullptr;
    case on_demand::State::Ready: break;
    }
    TTF_Font* f = TTF_WasInit() ? TTF_OpenFont(path.c_str(), pixels) : nullptr;
    // Only a missing primary font is reported, once per object: without it render() draws nothing,
    // while a missing fallback just moves on to the next.
    if (!f && index == 0 && !warned_) {
        spdlog::error("cannot open font {} ({}); install fonts-dejavu-core", path, TTF_GetError());
        warned_ = true;
    }
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    fonts_[key] = f;
    return f;
}

SDL_Surface* TextRaster::render(const std::string& text, int pixels, bool bold, int outline, TextAlign align) {
    // Cleared before the first font() call, which may set it again, so afterwards it tells whether
    // this text had to do without a font still on its way.
    incomplete_ = false;
    TTF_Font* primary = font(bold, 0, pixels);
    if (!primary) return nullptr;
    const SDL_Color white{255, 255, 255, 255};

    // Cut each line into runs of one font and one direction.
    struct Run {
        std::string text;
        TTF_Font* font;
        bool rtl;
    };
    // Starts with one line so that lines.back() is valid from the first character.
    std::vector<std::vector<Run>> lines(1);
    bool simple = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const char32_t c = nextCodePoint(text, at);
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        auto& runs = lines.back();
        TTF_Font* f = primary;
        bool rtl = rightToLeft(c);
        // Digits after Arabic text stay in its run instead of splitting it. At the start of a line
        // there is no run to join, so they are treated like other characters.
        if (neutral(c) && !runs.empty()) {
            f = runs.back().font;
            rtl = runs.back().rtl;
        } else if (!TTF_GlyphIsProvided32(primary, c)) {
            // Fallbacks are opened only for a character the primary font lacks. If none has it, f
            // stays primary.
            const auto& files = bold ? chain_.bold : chain_.regular;
            for (std::size_t i = 1; i < files.size(); ++i)
                if (TTF_Font* other = font(bold, i, pixels); other && TTF_GlyphIsProvided32(other, c)) {
                    f = other;
                    break;
                }
        }
        if (f != primary || rtl) simple = false;
        if (runs.empty() || runs.back().font != f || runs.back().rtl != rtl) runs.push_back({{}, f, rtl});
        runs.back().text.append(text, from, at - from);
    }

    if (simple) {  // the game's own texts: one font, as SDL_ttf lays out lines
        TTF_SetFontWrappedAlign(primary, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                         : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                     : TTF_WRAPPED_ALIGN_CENTER);
        // Fonts are shared between calls through fonts_, so the outline is set back to 0 after
        // drawing. The wrap width of 0 breaks lines at newlines only.
        TTF_SetFontOutline(primary, outline);
        SDL_Surface* s = toRgba(TTF_RenderUTF8_Blended_Wrapped(primary, text.c_str(), white, 0));
        TTF_SetFontOutline(primary, 0);
        return s;
    }

    // Each run drawn alone, then set side by side on a shared baseline.
    struct Drawn {
        std::vector<std::pair<SDL_Surface*, int>> pieces;  // surface, its top below the line's top
        int width = 0;
    };
    std::vector<Drawn> drawn;
    // The largest skip and ascent over all lines are used, so lines stay evenly spaced even if
    // just one holds a taller fallback font.
    int lineSkip = TTF_FontLineSkip(primary), ascent = TTF_FontAscent(primary);
    for (const auto& runs : lines)
        for (const Run& run : runs) {
            lineSkip = std::max(lineSkip, TTF_FontLineSkip(run.font));
            ascent = std::max(ascent, TTF_FontAscent(run.font));
        }
    int width = 0;
    for (auto& runs : lines) {
        Drawn line;
        // A line that starts right to left reads right to left as a whole.
        if (!runs.empty() && runs.front().rtl) std::reverse(runs.begin(), runs.end());
        for (const Run& run : runs) {
            TTF_SetFontOutline(run.font, outline);
            if (run.rtl) TTF_SetFontDirection(run.font, TTF_DIRECTION_RTL);
            SDL_Surface* s = toRgba(TTF_RenderUTF8_Blended(run.font, run.text.c_str(), white));
            if (run.rtl) TTF_SetFontDirection(run.font, TTF_DIRECTION_LTR);
            TTF_SetFontOutline(run.font, 0);
            if (!s) continue;
            // Lowers a font with a smaller ascent onto the common baseline: with ascents of 30 and
            // 24, the smaller piece starts 6 pixels down.
            line.pieces.emplace_back(s, ascent - TTF_FontAscent(run.font));
            line.width += s->w;
        }
        width = std::max(width, line.width);
        drawn.push_back(std::move(line));
    }
    const int height = lineSkip * static_cast<int>(lines.size()) + 2 * outline;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32, SDL_PIXELFORMAT_RGBA32);
    // Transparent white rather than black, so that smoothing at glyph edges does not mix in dark
    // colour.
    if (out) SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& line = drawn[i];
        int x = align == TextAlign::Left ? 0 : align == TextAlign::Right ? width - line.width : (width - line.width) / 2;
        for (const auto& [piece, top] : line.pieces) {
            if (out) {
                // Copies the piece's pixels with their alpha; blending would mix them into the
                // transparent background.
                SDL_SetSurfaceBlendMode(piece, SDL_BLENDMODE_NONE);
                SDL_Rect to{x, static_cast<int>(i) * lineSkip + top, piece->w, piece->h};
                SDL_BlitSurface(piece, nullptr, out, &to);
            }
            // Runs even when `out` could not be created, so that each piece is still freed.
            x += piece->w;
            SDL_FreeSurface(piece);
        }
    }
    return out;
}

} // namespace pp
