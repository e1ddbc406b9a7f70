// The main menu scene (0), for now a bare stand-in: the title, the level to play next and a
// play button that loads the game scene.
#include "scenes/scenes.h"

#include "flow/menu_placeholder.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "scenes/ui_kit.h"

namespace pairpile {

void buildMenuScene(pp::Scene& s) {
    using pp::Vec2;
    namespace colour = ui::colour;
    const Vec2 centre(0.5f);

    pp::Object& camera = s.create("Main Camera");
    camera.setTag("MainCamera");
    camera.add<pp::Camera>().background = pp::Vec4(0.49f, 0.77f, 0.96f, 1.0f);

    pp::Object& canvas = s.create("Canvas");
    canvas.add<pp::Canvas>();
    pp::Object& title = s.create("Title", &canvas);
    ui::shape(title, centre, Vec2(0.0f, 230.0f), Vec2(560.0f, 170.0f), colour::gold, 60.0f);
    ui::label(s, "Text", &title, "PAIR PILE", 84.0f, colour::white).outline = true;

    pp::Object& level = s.create("LevelBadge", &canvas);
    ui::shape(level, centre, Vec2(0.0f, 30.0f), Vec2(300.0f, 96.0f), colour::pill, 48.0f);
    ui::label(s, "LevelCaption", &level, "LEVEL", 34.0f, colour::muted, centre, Vec2(-50.0f, 0.0f), Vec2(130.0f, 50.0f));
    auto& levelText = ui::label(s, "TextLevel", &level, "1", 52.0f, colour::ink, centre, Vec2(76.0f, 0.0f),
                                Vec2(120.0f, 64.0f));

    pp::Engine& engine = s.engine();
    auto& play = ui::button(s, "LoadSceneByNum", &canvas, centre, Vec2(0.0f, -170.0f), Vec2(440.0f, 140.0f),
                            colour::green, "PLAY", 68.0f);
    play.addListener([&engine] { engine.loadScene(kGameScene); });

    pp::Object& controller = s.create("MenuController");
    controller.add<Player>();
    controller.add<MenuPlaceholder>().TextLevel = &levelText;
}

} // namespace pairpile
