// Text to pixels with SDL_ttf, through a chain of fonts: the game's own font first, then fonts
// that cover other scripts (players' names come from everywhere: CJK, Arabic, Hebrew ...).
// Each character is drawn by the first font of the chain that has it; a run of right-to-left
// characters is shaped right to left where SDL_ttf was built with HarfBuzz.
#pragma once

#include <map>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace pp {

enum class TextAlign;

class TextRaster {
public:
    // Font files in order of preference for regular and bold text; a missing one is skipped.
    struct Chain {
        std::vector<std::string> regular, bold;
    };
    static Chain gameChain();  // DejaVu, then Debian's CJK fallbacks

    explicit TextRaster(Chain chain);
    ~TextRaster();
    TextRaster(const TextRaster&) = delete;
    TextRaster& operator=(const TextRaster&) = delete;

    // White text in straight-alpha RGBA (SDL_PIXELFORMAT_RGBA32), one line per '\n'; none when
    // no font of the chain opens. `outline` > 0 draws the text's outline of that many pixels.
    SDL_Surface* render(const std::string& text, int pixels, bool bold, int outline, TextAlign align);
    // Whether some character was drawn without its font because that font is still on its way
    // (the browser fetches the fallback on first need); draw it again once it has come.
    bool lastWasIncomplete() const { return incomplete_; }

private:
    TTF_Font* font(bool bold, std::size_t index, int pixels);

    Chain chain_;
    std::map<std::tuple<bool, std::size_t, int>, TTF_Font*> fonts_;
    bool incomplete_ = false;
    bool warned_ = false;
};

} // namespace pp
