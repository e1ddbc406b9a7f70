// The level-pack panels, laid out as an editor would, and the components bound to them.
#include "scenes/level_pack_panels.h"

#include "level/support_mail.h"
#include "level/load_level_asset_by_url.h"
#include "flow/new_packs.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "scenes/game_hud.h"
#include "scenes/ui_kit.h"

namespace pairpile {

namespace {

using pp::Vec2;
using pp::Vec4;
namespace colour = ui::colour;

const Vec2 kCentre{0.5f, 0.5f};
const Vec4 kHalo{0.90f, 0.94f, 1.0f, 1.0f};

// A round badge with an icon at the top of a card.
void badge(pp::Scene& s, pp::Object& card, const char* picture, Vec4 tint, float y) {
    pp::Object& disc = s.create("Badge", &card);
    // The corner radius is half the side, 75 of 150, so the square becomes a circle. The 104 wide
    // icon leaves a rim of 23 around it.
    ui::shape(disc, kCentre, Vec2(0.0f, y), Vec2(150.0f), kHalo, 75.0f, false);
    ui::icon(s, "Icon", &disc, picture, kCentre, Vec2(0.0f), 104.0f, tint);
}

// Builds the download card and leaves its widgets in `p`. addLevelPackComponents() later hands the
// slider, the percentage and the download button from there to the loader.
void downloadPanel(pp::Scene& s, pp::Object& canvas, LevelPackPanels& p) {
    pp::Object& panel = ui::overlay(s, "PanelNewLevelPack", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(600.0f, 720.0f), colour::blue, "NEW LEVELS");
    badge(s, c, "UI/cloud", colour::blue, 200.0f);
    ui::label(s, "Note", &c, "20 new levels are ready!\nDownload them to play on.", 34.0f, colour::ink, kCentre,
              Vec2(0.0f, 62.0f), Vec2(520.0f, 100.0f));

    pp::Object& bar = s.create("Progress", &c);
    ui::shape(bar, kCentre, Vec2(0.0f, -40.0f), Vec2(520.0f, 84.0f), Vec4(0.93f, 0.95f, 1.0f, 1.0f), 30.0f, false);
    // The slider and the percentage share the 520 wide bar. Measured from the bar's centre, the
    // slider runs from -238 to 114 and the text box from 119 to 249, so only 5 units part them.
    pp::Object& sliderObject = s.create("slider", &bar);
    p.slider = &sliderObject.add<pp::Slider>();
    p.slider->place(kCentre, Vec2(-62.0f, 0.0f), Vec2(352.0f, 40.0f));
    p.progressBarText = &ui::label(s, "progressBarText", &bar, "0 %", 34.0f, colour::ink, kCentre,
                                   Vec2(184.0f, 0.0f), Vec2(130.0f, 48.0f));

    p.DownloadAssetBtn = &ui::button(s, "DownloadAssetBtn", &c, kCentre, Vec2(0.0f, -160.0f), Vec2(420.0f, 112.0f),
                                     colour::green, "DOWNLOAD");
    p.menu = &ui::button(s, "goMainMenu", &c, kCentre, Vec2(0.0f, -286.0f), Vec2(420.0f, 96.0f), colour::blue,
                         "MENU", 44.0f);
    // The whole overlay is stored, not the card, so switching this one object off hides the card
    // and its buttons together.
    p.LoadNewLevels = &panel;
}

void errorPanel(pp::Scene& s, pp::Object& canvas, LevelPackPanels& p) {
    pp::Object& panel = ui::overlay(s, "ErroPanel", &canvas);
    // The size of the download card, which it covers whole when both are up.
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(600.0f, 720.0f), colour::coral, "OOPS!");
    badge(s, c, "UI/cloud", colour::muted, 200.0f);
    // The slash goes into the disc that badge() has just made, after the cloud icon and at the
    // same size, so it crosses the cloud out. badge() has to run first, or there is no "Badge"
    // child to find.
    ui::icon(s, "Slash", c.child("Badge"), "UI/slash", kCentre, Vec2(0.0f), 104.0f, colour::coral);
    p.errorNote = &ui::label(s, "Note", &c, LoadLevelAssetByUrl::kDownloadNote, 32.0f, colour::ink, kCentre,
                             Vec2(0.0f, 50.0f), Vec2(540.0f, 130.0f));
    p.TryAgainBtn = &ui::button(s, "TryAgainBtn", &c, kCentre, Vec2(0.0f, -90.0f), Vec2(420.0f, 104.0f),
                                colour::green, "TRY AGAIN");
    p.InformSupportBtn = &ui::button(s, "InformSupportBtn", &c, kCentre, Vec2(0.0f, -200.0f), Vec2(420.0f, 88.0f),
                                     colour::blue, "", 40.0f);
    // The way out when trying again cannot help (no server, a pack the game refuses).
    p.errorMenu = &ui::button(s, "goMainMenu", &c, kCentre, Vec2(0.0f, -300.0f), Vec2(420.0f, 88.0f), colour::blue,
                              "MENU", 44.0f);
    // The icon covers 35 to 81 from the button's left edge and the text box 94 to 394 of its 420,
    // which is why the text sits 34 right of the centre.
    pp::Object& caption = p.InformSupportBtn->object();
    ui::icon(s, "Icon", &caption, "UI/mail", Vec2(0.0f, 0.5f), Vec2(58.0f, 0.0f), 46.0f);
    ui::label(s, "Text", &caption, "TELL SUPPORT", 36.0f, colour::white, kCentre, Vec2(34.0f, 0.0f),
              Vec2(300.0f, 60.0f))
        .outline = true;
    p.ErroPanel = &panel;
}

void alertPanel(pp::Scene& s, pp::Object& canvas, LevelPackPanels& p) {
    pp::Object& panel = ui::overlay(s, "AlertPanel", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(580.0f, 520.0f), colour::orange, "NO INTERNET");
    badge(s, c, "UI/cloud", colour::orange, 110.0f);
    ui::label(s, "Note", &c, "Connect to the internet\nto get new levels.", 34.0f, colour::ink, kCentre,
              Vec2(0.0f, -40.0f), Vec2(500.0f, 100.0f));
    p.closeAlert = &ui::button(s, "closeAlert", &c, kCentre, Vec2(0.0f, -170.0f), Vec2(300.0f, 100.0f),
                               colour::green, "OK");
    // `panel` is a reference, so the capture refers to the object in the scene and stays good
    // after this function returns, for as long as the scene keeps the panel.
    p.closeAlert->addListener([&panel] { panel.setActive(false); });
    p.AlertPanel = &panel;
}

// The end of the content for now: every level the server has is played.
void endOfLevelsPanel(pp::Scene& s, pp::Object& canvas, LevelPackPanels& p) {
    pp::Object& panel = ui::overlay(s, "EndOfLevelsPanel", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(600.0f, 620.0f), colour::gold, "ALL DONE!");
    badge(s, c, "UI/star", colour::gold, 150.0f);
    ui::label(s, "Text", &c, "No more levels yet", 40.0f, colour::ink, kCentre, Vec2(0.0f, 18.0f),
              Vec2(540.0f, 56.0f));
    ui::label(s, "Note", &c, "You have played every level.\nNew ones are on their way!", 30.0f, colour::muted,
              kCentre, Vec2(0.0f, -62.0f), Vec2(540.0f, 90.0f))
        .bold = false;
    p.endMenu = &ui::button(s, "goMainMenu", &c, kCentre, Vec2(0.0f, -196.0f), Vec2(420.0f, 104.0f), colour::blue,
                            "MENU");
    p.EndOfLevelsPanel = &panel;
}

} // namespace

// Fills hud.levelPacks through `p`, then copies two of its pointers into the HUD's own fields, so
// both names lead to the same objects.
void buildLevelPackPanels(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    LevelPackPanels& p = hud.levelPacks;
    downloadPanel(s, canvas, p);
    // Later siblings draw on top, so swapping this with the call above would put the download card
    // over the error card.
    errorPanel(s, canvas, p);
    alertPanel(s, canvas, p);
    endOfLevelsPanel(s, canvas, p);
    hud.PanelNewLevelPack = p.LoadNewLevels;
    hud.newLevelPackMenu = p.menu;
}

// Run this after buildLevelPackPanels(): it copies the pointers out of `hud` as they are now, and
// before that call they are still null. The goMainMenu buttons and closeAlert are not among the
// widgets the loader gets.
LoadLevelAssetByUrl& addLevelPackComponents(pp::Object& controller, const GameHud& hud, Player& player,
                                            SaveCurrentLevel& save) {
    const LevelPackPanels& p = hud.levelPacks;
    // SupportMail comes first because the loader's constructor takes a reference to it.
    auto& support = controller.add<SupportMail>();
    auto& loader = controller.add<LoadLevelAssetByUrl>(player, support, save, LoadLevelAssetByUrl::Widgets{
        .LoadNewLevels = p.LoadNewLevels,
        .ErroPanel = p.ErroPanel,
        .AlertPanel = p.AlertPanel,
        .EndOfLevelsPanel = p.EndOfLevelsPanel,
        .slider = p.slider,
        .progressBarText = p.progressBarText,
        .DownloadAssetBtn = p.DownloadAssetBtn,
        .TryAgainBtn = p.TryAgainBtn,
        .InformSupportBtn = p.InformSupportBtn,
        .ErrorNote = p.errorNote,
    });
    // The new-pack panel is the one pointer checked here; without it NewPacks is simply not added.
    if (hud.PanelNewPack) hud.PanelNewPack->add<NewPacks>().Ok = hud.Ok;
    return loader;
}

} // namespace pairpile
