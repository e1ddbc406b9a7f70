// The game scene's HUD and panels, as an editor would lay them out. Later siblings draw on
// top and take presses first, so the order below is the stacking order: HUD, time-stop
// overlay, panels, effects.
#include "scenes/game_hud.h"

#include "flow/confetti.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "scenes/fail_panel_layout.h"
#include "scenes/ui_kit.h"

#include <vector>

namespace pairpile {

namespace {

using pp::Vec2;
using pp::Vec4;
namespace colour = ui::colour;

// Anchors are fractions of the parent, with (0, 0) at its bottom left and y pointing up. Offsets
// from a right or top anchor are therefore negative to move inwards, as the -112 of kRightBooster
// mirrors the 112 of kLeftBooster.
const Vec2 kTopLeft{0.0f, 1.0f}, kTop{0.5f, 1.0f}, kTopRight{1.0f, 1.0f};
const Vec2 kBottomLeft{0.0f, 0.0f}, kBottomRight{1.0f, 0.0f}, kCentre{0.5f, 0.5f};
constexpr float kBoosterSize = 136.0f;
const Vec2 kLeftBooster{112.0f, 104.0f}, kRightBooster{-112.0f, 104.0f};
const Vec2 kNoteSize{236.0f, 76.0f};

// Keeps the HUD's corner pieces at their corners at any window shape. On a screen narrower
// than the reference canvas each piece shrinks, with its distance from its corner, so that the
// two corners of a bar never meet. In landscape the booster note stands above the goal disc,
// in the window's corner, instead of beside it, where the table is.
class HudArrangement : public pp::ComponentOf<HudArrangement> {
public:
    // The handle is tested before use, so a piece that has left the scene is skipped. The position
    // is stored once at full size, and arrange scales from it.
    struct Piece {
        pp::Ref<pp::Object> object;
        Vec2 position;             // at full size, from its corner
    };
    std::vector<Piece> corners;
    pp::Ref<pp::Object> unlockNote;

    // Both hooks run the same pass. buildGameHud fills the list after adding the component, so an
    // early pass may find it empty and do nothing; the pass in update then follows a window whose
    // shape changes.
    void awake() override { arrange(); }
    void update() override { arrange(); }

private:
    void arrange() {
        // The component sits on the canvas object itself. Without a widget there is no scale
        // factor to convert by, so nothing is moved.
        const auto* canvas = object().get<pp::Widget>();
        if (!canvas) return;
        // Pixels divided by the canvas scale give canvas units, the same units as the offsets in
        // this file, so the width can be compared with the reference width.
        const Vec2 screen = engine().screenSize() / canvas->canvasScaleFactor();
        // The factor is capped at 1, so a wide window never enlarges the pieces. At 80% of the
        // reference width k is 0.8, and the star bar's offset (135, -70) becomes (108, -56).
        const float k = std::min(1.0f, screen.x / pp::Canvas::kReferenceWidth);
        for (const Piece& piece : corners) {
            if (!piece.object) continue;
            // A button carries several widgets on one object, its press area and its shape, and
            // they must move together or presses would miss the picture. Working from the stored
            // position and setting the scale outright keeps repeated passes from shrinking a piece
            // further and further.
            for (auto* widget : piece.object->getAll<pp::Widget>()) {
                widget->anchoredPosition = piece.position * k;
                widget->scale = k;
            }
        }
        if (!unlockNote) return;
        // A square window counts as portrait, because the test is strict.
        const bool wide = screen.x > screen.y;
        for (auto* widget : unlockNote->getAll<pp::Widget>()) {
            // Giving both anchors the same point keeps the note at its fixed size. The anchor is a
            // corner of the goal disc, the note's parent, and not of the window.
            widget->anchorMin = widget->anchorMax = wide ? kTopRight : kBottomRight;
            widget->anchoredPosition = wide ? kNoteAbove : kNoteBeside;
        }
    }
    // Equal to the offset bottomBar gives the note, -112 - 196 = -308. Since arrange writes it
    // again on each update, a change made in bottomBar alone would not last.
    static inline const Vec2 kNoteBeside{-308.0f, 104.0f};  // from the disc's bottom-right corner
    // The note is 236 wide, so a centre 118 left of the disc's right side lines up their right
    // edges. Half its height is 38, which leaves 64 - 38 = 26 between the disc's top and the note.
    static inline const Vec2 kNoteAbove{-118.0f, 64.0f};    // from its top-right corner
};

// A booster: a rounded square with its icon and a badge with the stock in the top corner.
pp::Button& booster(pp::Scene& s, const char* name, pp::Object* parent, Vec2 anchor, Vec2 position, Vec4 colour,
                    const char* picture, const char* stockName, pp::Text*& stock) {
    // The stock label is handed back through the pointer reference, straight into the caller's
    // field of GameHud, while the button is the return value.
    pp::Button& b = ui::button(s, name, parent, anchor, position, Vec2(kBoosterSize), colour, "");
    b.object().get<pp::Image>()->cornerRadius = 40.0f;
    ui::icon(s, "Icon", &b.object(), picture, kCentre, Vec2(0.0f), 80.0f);
    pp::Object& badge = s.create("Badge", &b.object());
    ui::shape(badge, kTopRight, Vec2(-10.0f, -10.0f), Vec2(56.0f), colour::coral, 28.0f);
    stock = &ui::label(s, stockName, &badge, "0", 32.0f, colour::white);
    stock->outline = true;
    // Starts hidden, like the level disc that shares its place, so that the two do not lie over
    // each other before the game picks which to show.
    b.object().setActive(false);
    return b;
}

// A level disc of the bottom bar: a number in a circle, shown while the boosters are not offered.
pp::Object& levelDisc(pp::Scene& s, const char* name, pp::Object* parent, Vec2 anchor, Vec2 position, Vec4 colour,
                      const char* number) {
    pp::Object& o = s.create(name, parent);
    // A radius of 59 is half of the 118 side, which turns the rounded square into a circle. The
    // two numbers must change together.
    ui::shape(o, anchor, position, Vec2(118.0f), colour, 59.0f);
    ui::label(s, "Text", &o, number, 54.0f, colour::white).outline = true;
    o.setActive(false);
    return o;
}

// The names given to the bars, panels and buttons here are also keys: buildGameHud and
// buildGameScene find some of them again with canvas.child and use the result directly, so a
// renamed piece must be renamed there too.
void topBar(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    pp::Object& starBar = s.create("StarBar", &canvas);
    ui::shape(starBar, kTopLeft, Vec2(135.0f, -70.0f), Vec2(200.0f, 76.0f), colour::pill, 38.0f);
    hud.starIcon = &ui::icon(s, "StarIcon", &starBar, "UI/star", Vec2(0.0f, 0.5f), Vec2(40.0f, 0.0f), 58.0f, colour::gold);
    hud.starText = &ui::label(s, "StarText", &starBar, "0", 44.0f, colour::ink, kCentre, Vec2(26.0f, 0.0f),
                              Vec2(120.0f, 60.0f));

    // Shares its centre line and width with the star bar. That bar ends 108 below the top and this
    // badge begins at 156 - 31 = 125, which leaves a gap of 17.
    pp::Object& levelBadge = s.create("LevelBadge", &canvas);
    ui::shape(levelBadge, kTopLeft, Vec2(135.0f, -156.0f), Vec2(200.0f, 62.0f), colour::pill, 31.0f);
    // Side by side, never into each other: a four-digit level shrinks to its box.
    ui::label(s, "LevelCaption", &levelBadge, "LEVEL", 26.0f, colour::muted, kCentre, Vec2(-46.0f, 0.0f),
              Vec2(88.0f, 40.0f));
    // The caption's box ends 2 left of the badge's centre and this one starts on the centre, so
    // the two cannot overlap while the text keeps to its box.
    hud.TextLevel = &ui::label(s, "TextLevel", &levelBadge, "1", 40.0f, colour::ink, kCentre, Vec2(46.0f, 0.0f),
                               Vec2(92.0f, 50.0f));
    hud.TextLevel->shrinkToFit = true;

    pp::Object& timePanel = s.create("TimePanel", &canvas);
    // Centred 262 from the right edge and 236 wide, it ends 144 from that edge. The pause button
    // reaches 80 + 46 = 126, so 18 remain between them.
    ui::shape(timePanel, kTopRight, Vec2(-262.0f, -70.0f), Vec2(236.0f, 80.0f), colour::pill, 40.0f);
    ui::icon(s, "Clock", &timePanel, "UI/clock", Vec2(0.0f, 0.5f), Vec2(42.0f, 0.0f), 52.0f, colour::orange);
    hud.TimePanel = &timePanel;
    hud.TextTime = &ui::label(s, "TextTime", &timePanel, "", 46.0f, colour::ink, kCentre, Vec2(28.0f, 0.0f),
                              Vec2(164.0f, 60.0f));

    hud.BtnPause = &ui::button(s, "BtnPause", &canvas, kTopRight, Vec2(-80.0f, -70.0f), Vec2(92.0f), colour::blue, "");
    ui::icon(s, "Icon", &hud.BtnPause->object(), "UI/pause", kCentre, Vec2(0.0f), 46.0f);
}

void bottomBar(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    // Boosters and discs are placed by the same two constants, so a disc lies exactly where its
    // booster would be. The discs are created later and would draw on top if both were active.
    hud.BtnLight = &booster(s, "BtnLight", &canvas, kBottomLeft, kLeftBooster, colour::gold, "UI/bulb", "TextLight",
                            hud.TextLight);
    hud.BtnStopTime = &booster(s, "BtnStopTime", &canvas, kBottomRight, kRightBooster, colour::blue, "UI/clock",
                               "TextStopTime", hud.TextStopTime);
    hud.LeftLevelBtn = &levelDisc(s, "LeftLevelBtn", &canvas, kBottomLeft, kLeftBooster, colour::green, "1");
    hud.RightLevelBtn = &levelDisc(s, "RightLevelBtn", &canvas, kBottomRight, kRightBooster, colour::gold, "5");
    // The boosters come with level 5: a small bulb on the goal disc, and a note beside it, say so.
    pp::Object& lock = s.create("BoosterBadge", hud.RightLevelBtn);
    // Bulb and note are children of the goal disc, so they appear and vanish with it and need no
    // switching of their own.
    ui::shape(lock, kTopRight, Vec2(-4.0f, -4.0f), Vec2(50.0f), colour::blue, 25.0f);
    ui::icon(s, "Icon", &lock, "UI/bulb", kCentre, Vec2(0.0f), 32.0f);
    pp::Object& note = s.create("UnlockNote", hud.RightLevelBtn);
    ui::shape(note, kBottomRight, kRightBooster + Vec2(-196.0f, 0.0f), kNoteSize, colour::pill, 24.0f);
    ui::label(s, "Text", &note, "BOOSTERS\nAT LEVEL 5", 24.0f, colour::ink);
}

// A frosty tint over the play while the countdown stands still, a note under the time, and a
// cover that keeps the time-stop button from being pressed again meanwhile.
void stopTimeOverlay(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    // Tint, note and cover hang under this one object, so a single activation shows or hides the
    // whole effect. It is created after the bars and before the panels, which keeps it over the
    // button it covers and under a pause or fail panel.
    pp::Object& bg = s.create("StopTime_bg", &canvas);
    auto& tint = bg.add<pp::Image>();
    tint.stretch();
    tint.color = Vec4(0.55f, 0.84f, 1.0f, 0.20f);
    pp::Object& note = s.create("StopTimeNote", &bg);
    // Same centre line and width as the time panel. The panel ends 110 below the top and the note
    // starts at 142 - 23 = 119, so 9 remain between them.
    ui::shape(note, kTopRight, Vec2(-262.0f, -142.0f), Vec2(236.0f, 46.0f), colour::blue, 23.0f);
    ui::label(s, "Text", &note, "TIME STOPPED", 24.0f, colour::white);
    pp::Object& cover = s.create("StopTimeCover", &bg);
    // Position and size come from the booster's own constants, so the cover fits the button
    // exactly. The corner radius of 40 repeats the one set in booster and has to follow it by
    // hand.
    auto& shade = ui::shape(cover, kBottomRight, kRightBooster, Vec2(kBoosterSize), Vec4(0.08f, 0.12f, 0.30f, 0.45f),
                            40.0f, false);
    shade.raycastTarget = true;
    bg.setActive(false);
    hud.StopTime_bg = &bg;
}

void pausePanel(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    pp::Object& panel = ui::overlay(s, "PanelPause", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(560.0f, 480.0f), colour::blue, "PAUSED");
    hud.resumeGame = &ui::button(s, "resumeGame", &c, kCentre, Vec2(0.0f, 44.0f), Vec2(400.0f, 112.0f), colour::green,
                                 "RESUME");
    hud.pauseMenu = &ui::button(s, "goMainMenu", &c, kCentre, Vec2(0.0f, -104.0f), Vec2(400.0f, 100.0f), colour::blue,
                                "MENU", 44.0f);
    hud.PanelPause = &panel;
}

// The sizes and places given here are a first layout: layoutFailPanel then resizes the card to 600
// by 600, hides the dial and puts the two buttons side by side. To move any of these on screen,
// change the numbers there.
void failPanel(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    pp::Object& panel = ui::overlay(s, "PanelFail", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(580.0f, 560.0f), colour::coral, "TIME'S UP!");
    pp::Object& dial = s.create("Dial", &c);
    ui::shape(dial, kCentre, Vec2(0.0f, 100.0f), Vec2(140.0f), Vec4(1.0f, 0.93f, 0.82f, 1.0f), 70.0f, false);
    ui::icon(s, "Clock", &dial, "UI/clock", kCentre, Vec2(0.0f), 96.0f, colour::orange);
    hud.resetLevel = &ui::button(s, "resetLevel", &c, kCentre, Vec2(0.0f, -56.0f), Vec2(420.0f, 112.0f), colour::green,
                                 "TRY AGAIN");
    hud.failMenu = &ui::button(s, "goMainMenu", &c, kCentre, Vec2(0.0f, -188.0f), Vec2(420.0f, 100.0f), colour::blue,
                               "MENU", 44.0f);
    hud.PanelFail = &panel;
    // Has to come after both buttons are stored in hud, because it reads them from there. It also
    // adds the Fail component to the panel, which buildGameScene later fetches from hud.PanelFail.
    layoutFailPanel(s, panel, c, hud);
}

void finishPanel(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    pp::Object& panel = ui::overlay(s, "PanelFinishLevel", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(600.0f, 620.0f), colour::green, "WELL DONE!");
    ui::label(s, "LevelCaption", &c, "LEVEL", 30.0f, colour::muted, kCentre, Vec2(0.0f, 214.0f), Vec2(300.0f, 40.0f));
    hud.TextFinishedLevel = &ui::label(s, "TextFinishedLevel", &c, "1", 88.0f, colour::ink, kCentre,
                                       Vec2(0.0f, 150.0f), Vec2(300.0f, 92.0f));
    ui::label(s, "Completed", &c, "COMPLETED", 32.0f, colour::green, kCentre, Vec2(0.0f, 88.0f), Vec2(400.0f, 44.0f));

    // What the level earned: its stars and coins, counted up by FinishRewards.
    pp::Object& rewards = s.create("Rewards", &c);
    // The transparent image is there for its rectangle: the pills are anchored to the centre of
    // this holder and not to the card.
    rewards.add<pp::Image>().place(kCentre, Vec2(0.0f, 14.0f), Vec2(520.0f, 76.0f));
    rewards.get<pp::Image>()->color = Vec4(0.0f);
    // Builds one pill and returns its number label for the hud. The pills are 236 wide at x -128
    // and 128, so they leave a gap of 20 and reach 246 from the centre, inside the holder's 260.
    auto reward = [&](const char* name, float x, const char* picture, Vec4 tint, Vec4 back, const char* textName) {
        pp::Object& pill = s.create(name, &rewards);
        ui::shape(pill, kCentre, Vec2(x, 0.0f), Vec2(236.0f, 76.0f), back, 38.0f, false);
        ui::icon(s, "Icon", &pill, picture, Vec2(0.0f, 0.5f), Vec2(48.0f, 0.0f), 56.0f, tint);
        return &ui::label(s, textName, &pill, "0", 44.0f, colour::ink, kCentre, Vec2(28.0f, 0.0f),
                          Vec2(150.0f, 60.0f));
    };
    hud.finishStarText = reward("StarReward", -128.0f, "UI/star", colour::gold, Vec4(1.0f, 0.96f, 0.80f, 1.0f),
                                "FinishStarText");
    hud.finishCoinText = reward("CoinReward", 128.0f, "UI/coin", colour::gold, Vec4(1.0f, 0.93f, 0.82f, 1.0f),
                                "FinishCoinText");
    hud.finishRewards = &rewards;

    // The pack progress: bar 1 for ordinary steps, bar 2 for the step that fills it.
    pp::Object& progress = s.create("PackProgress", &c);
    ui::shape(progress, kCentre, Vec2(0.0f, -104.0f), Vec2(520.0f, 124.0f), Vec4(0.93f, 0.95f, 1.0f, 1.0f), 30.0f,
              false);
    ui::label(s, "Caption", &progress, "NEW OBJECTS", 26.0f, colour::muted, kTop, Vec2(0.0f, -28.0f),
              Vec2(400.0f, 36.0f));
    // Both containers stretch over the same box, so their bars coincide and just one should be
    // active at a time; they start hidden. The slider and its label go back through the
    // references, the container as the return value.
    auto bar = [&](const char* container, const char* sliderName, const char* textName, pp::Slider*& slider,
                   pp::Text*& text) {
        pp::Object& holder = s.create(container, &progress);
        holder.add<pp::Image>().stretch();
        holder.get<pp::Image>()->color = Vec4(0.0f);
        pp::Object& sliderObject = s.create(sliderName, &holder);
        slider = &sliderObject.add<pp::Slider>();
        slider->place(kCentre, Vec2(-52.0f, -20.0f), Vec2(360.0f, 40.0f));
        // The slider runs to 100, so its value reads directly as the percentage shown in the label
        // beside it.
        slider->maxValue = 100.0f;
        text = &ui::label(s, textName, &holder, "0%", 34.0f, colour::ink, kCentre, Vec2(186.0f, -20.0f),
                          Vec2(120.0f, 48.0f));
        holder.setActive(false);
        return &holder;
    };
    hud.Container1 = bar("Container1", "slider", "ProgressText", hud.slider, hud.ProgressText);
    hud.Container2 = bar("Container2", "slider2", "ProgressText2", hud.slider2, hud.ProgressText2);
    hud.packProgress = &progress;

    hud.goNextLevel = &ui::button(s, "goNextLevel", &c, kCentre, Vec2(0.0f, -236.0f), Vec2(420.0f, 100.0f),
                                  colour::green, "NEXT");
    hud.PanelFinishLevel = &panel;
}

// The panel that shows a newly revealed pack: its first child holds the eight slots.
void newPackPanel(pp::Scene& s, pp::Object& canvas, GameHud& hud) {
    pp::Object& panel = ui::overlay(s, "PanelNewPack", &canvas);
    panel.setTag("PanelNewPack");
    // Must stay the first child created under the panel, since the slots are found by that
    // position. Add new widgets after it.
    pp::Object& slots = s.create("Slots", &panel);
    ui::shape(slots, kCentre, Vec2(0.0f), Vec2(600.0f, 560.0f), colour::white, 52.0f);
    for (int i = 0; i < 8; ++i) {
        pp::Object& slot = s.create("Slot" + std::to_string(i + 1), &slots);
        // Two rows of four, 130 apart both ways, so slots of 112 leave gaps of 18. For i = 5 the
        // column is 1 and the row the lower one, giving x = -195 + 130 = -65 and y = -72.
        const float x = -195.0f + 130.0f * static_cast<float>(i % 4);
        const float y = i < 4 ? 58.0f : -72.0f;
        ui::shape(slot, kCentre, Vec2(x, y), Vec2(112.0f), Vec4(0.93f, 0.95f, 1.0f, 1.0f), 26.0f, false);
    }
    pp::Object& band = s.create("Ribbon", &panel);
    ui::shape(band, kCentre, Vec2(0.0f, 280.0f), Vec2(470.0f, 104.0f), colour::gold, 52.0f);
    ui::label(s, "Title", &band, "NEW PACK!", 52.0f, colour::white).outline = true;
    ui::label(s, "Note", &panel, "New objects join the pile", 28.0f, colour::muted, kCentre, Vec2(0.0f, 172.0f),
              Vec2(520.0f, 40.0f));
    hud.Ok = &ui::button(s, "Ok", &panel, kCentre, Vec2(0.0f, -196.0f), Vec2(300.0f, 104.0f), colour::green, "OK");
    hud.PanelNewPack = &panel;
}

// The transparent 10-unit image gives the burst a place on the canvas. The callers pass directions
// 64 and 116, which lie 26 to either side of 90, so that the two corners mirror each other.
pp::Object& winEffect(pp::Scene& s, const char* name, pp::Object& canvas, Vec2 anchor, Vec2 position, float direction) {
    pp::Object& o = s.create(name, &canvas);
    auto& spot = o.add<pp::Image>();
    spot.place(anchor, position, Vec2(10.0f));
    spot.color = Vec4(0.0f);
    auto& burst = o.add<Confetti>();
    burst.count = 26;
    burst.direction = direction;
    burst.spread = 20.0f;
    burst.speed = 1700.0f;
    burst.gravity = 1500.0f;
    burst.life = 1.9f;
    // The two corners get different seeds: an anchor at x = 1 takes 11, one at x = 0 takes 5.
    burst.seed = anchor.x > 0.5f ? 11u : 5u;
    o.setActive(false);
    return o;
}

} // namespace

// The returned struct is a set of plain pointers to objects that live in the scene. It owns
// nothing and must not be used once the scene's objects are gone.
GameHud buildGameHud(pp::Scene& s) {
    GameHud hud;
    pp::Object& canvas = s.create("Canvas");
    canvas.add<pp::Canvas>();
    hud.canvas = &canvas;
    topBar(s, canvas, hud);
    bottomBar(s, canvas, hud);
    stopTimeOverlay(s, canvas, hud);
    pausePanel(s, canvas, hud);
    failPanel(s, canvas, hud);
    finishPanel(s, canvas, hud);
    newPackPanel(s, canvas, hud);
    buildLevelPackPanels(s, canvas, hud);
    // Created after the panels, so the confetti is drawn over the finish panel and not behind it.
    hud.EffectFinishLevelLeft = &winEffect(s, "EffectFinishLevelLeft", canvas, kBottomLeft, Vec2(30.0f, 220.0f), 64.0f);
    hud.EffectFinishLevelRight = &winEffect(s, "EffectFinishLevelRight", canvas, kBottomRight, Vec2(-30.0f, 220.0f), 116.0f);

    auto& arrangement = canvas.add<HudArrangement>();
    // The time-stop note and cover are listed beside the pieces they belong to: if they did not
    // shrink along, on a narrow screen the note would leave the time panel and the cover would no
    // longer fit its button. The positions read here are still the full-size ones, as arrange
    // moves a piece only once it is listed.
    for (pp::Object* piece : {canvas.child("StarBar"), canvas.child("LevelBadge"), hud.TimePanel,
                              &hud.BtnPause->object(), &hud.BtnLight->object(), &hud.BtnStopTime->object(),
                              hud.LeftLevelBtn, hud.RightLevelBtn, hud.StopTime_bg->child("StopTimeNote"),
                              hud.StopTime_bg->child("StopTimeCover")})
        arrangement.corners.push_back({piece, piece->get<pp::Widget>()->anchoredPosition});
    arrangement.unlockNote = hud.RightLevelBtn->child("UnlockNote");
    return hud;
}

// The template is kept by the engine's resources under its path, so a second call returns the one
// already made and skips the setup. A changed setting therefore takes effect when the template is
// next created, not on an existing one.
pp::Object* packConfettiTemplate(pp::Scene& s) {
    auto& resources = s.engine().resources();
    const std::string path = "HUD/packConfetti";
    if (pp::Object* made = resources.load(path)) return made;
    pp::Object& o = resources.createTemplate(path, "packConfetti");
    auto& spot = o.add<pp::Image>();
    spot.stretch();
    spot.color = Vec4(0.0f);
    auto& burst = o.add<Confetti>();
    burst.count = 24;
    burst.spread = 180.0f;
    burst.speed = 620.0f;
    burst.gravity = 900.0f;
    burst.life = 1.0f;
    burst.size = 28.0f;
    return &o;
}

} // namespace pairpile
