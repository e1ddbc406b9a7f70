#include "content/game_content.h"

#include "content/pictures.h"
#include "platform/engine/engine.h"
#include "platform/render/pictures.h"

namespace pairpile {

void addGameContent(pp::Engine& engine) {
    addGamePictures(pp::Pictures::shared());
    // A dark plum band with warm text, as the game's panels are.
    engine.setNoticeColours({.band = pp::Vec4(0.10f, 0.08f, 0.12f, 0.92f), .text = pp::Vec4(1.0f, 0.92f, 0.80f, 1.0f)});
}

} // namespace pairpile
