// The main menu's widgets, as an editor would lay them out. Later siblings draw on top and
// take presses first, so the order below is the stacking order: backdrop, top bar, the path
// and the buttons, then the panels, with the chests last.
#include "scenes/menu_layout.h"

#include "platform/engine/engine.h"
#include "content/pictures.h"
#include "platform/ui.h"
#include "ranking/ui_ranking.h"
#include "scenes/canvas_flight.h"
#include "scenes/ui_kit.h"
#include "scenes/ui_motion.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace pairpile {

namespace {

using pp::Vec2;
using pp::Vec4;
namespace colour = ui::colour;

// Anchors are fractions of the parent, counted from its bottom-left corner with y going up, so (0,
// 1) is the top left. Positions are offsets from the anchor, which is why pieces hung from the top
// have a negative y.
const Vec2 kTopLeft{0.0f, 1.0f}, kTop{0.5f, 1.0f}, kTopRight{1.0f, 1.0f};
const Vec2 kBottom{0.5f, 0.0f}, kCentre{0.5f, 0.5f}, kLeft{0.0f, 0.5f}, kRight{1.0f, 0.5f};
const Vec4 kTile{0.93f, 0.95f, 1.0f, 1.0f};
const Vec4 kOff{0.62f, 0.66f, 0.78f, 1.0f};
// Both sides are the picture's times 0.9375, so the road keeps its proportions. The milestones,
// the marker and the arrangement all measure with this size and move together when it changes.
const Vec2 kPathSize{330.0f, 450.0f};       // the path picture's 352 × 480, a little smaller

// The menu's pieces, each at its full size in reference pixels.
const Vec2 kCoinBarSize{240.0f, 80.0f}, kStarBarSize{260.0f, 80.0f}, kDeveloperSize{140.0f, 52.0f};
constexpr float kSettingsSize = 92.0f;
const Vec2 kTitleSize{470.0f, 112.0f}, kChestSize{600.0f, 108.0f}, kPlaySize{460.0f, 140.0f};
const Vec2 kBottomBarSize{660.0f, 150.0f};

// Places the menu's pieces for the window's shape, also when the window changes.
// Portrait: one column, the level path taking the room left between the chest card and PLAY.
// Landscape: a header row (balances, title, settings), the path on the left and a column of
// the chest card, PLAY and the bottom row on the right. Each piece is scaled, never stretched,
// so that it fits; none grows past its full size but the path, a little, on a tall screen.
class MenuArrangement : public pp::ComponentOf<MenuArrangement> {
public:
    // Filled in by buildMainMenu(). put() skips an empty reference, so a missing piece leaves the
    // others arranged.
    pp::Ref<pp::Object> coins, stars, settings, developer, title, chest, path, play, bottomBar;

    void awake() override { arrange(); }
    // Runs on each late update instead of waiting for a resize event. The result depends on the
    // screen size alone and not on the previous places, so repeating it causes no drift.
    void lateUpdate() override { arrange(); }

private:
    struct Spot {
        Vec2 centre;   // reference pixels from the window's bottom-left corner
        float scale;
    };
    // One complete candidate layout. Both candidates are worked out as plain values first, and
    // only the chosen one is written to the widgets.
    struct Arrangement {
        Spot coins, stars, settings, developer, title, chest, path, play, bottomBar;
        float worst;   // the smallest scale of the big pieces: which arrangement reads better
    };

    static constexpr float kMargin = 20.0f;
    static constexpr float kLargestPath = 1.15f;

    // The top corners: the coin balance at the left, the star chest and settings at the right.
    static void corners(Arrangement& a, Vec2 screen, float k) {
        // Offsets and sizes shrink by the same k, so the gaps keep their proportions. At k = 1 the
        // coin bar and the developer button both start 30 from the left edge, and 44 lies between
        // the star bar and the settings button. At k = 0.5 the coin bar's centre is 75 from the
        // left and 35 below the top.
        a.coins = {{150.0f * k, screen.y - 70.0f * k}, k};
        a.stars = {{screen.x - 290.0f * k, screen.y - 70.0f * k}, k};
        a.settings = {{screen.x - 70.0f * k, screen.y - 70.0f * k}, k};
        a.developer = {{100.0f * k, screen.y - 150.0f * k}, k};
    }

    // One factor k, taken from the width, scales everything except the path, and k stops at 1 on
    // wide screens. The pieces above the path hang from the top edge and those below it stand on
    // the bottom edge, so extra height all goes to the path.
    static Arrangement portrait(Vec2 screen) {
        Arrangement a;
        const float k = std::min(1.0f, screen.x / kReferenceWidth);
        corners(a, screen, k);
        const float middle = screen.x * 0.5f;
        a.title = {{middle, screen.y - 200.0f * k}, k};
        a.chest = {{middle, screen.y - 330.0f * k}, k};
        a.play = {{middle, 316.0f * k}, k};
        a.bottomBar = {{middle, 140.0f * k}, k};
        // The room for the path lies between the chest card's lower edge and PLAY's upper edge,
        // less a margin at each. With k = 1 and a height of 1280, top is 1280 - 404 = 876 and
        // bottom is 316 + 70 + 20 = 406. That leaves 470, and 470 / 450 gives a scale of about
        // 1.04 if the width allows it.
        const float top = screen.y - (330.0f + kChestSize.y * 0.5f) * k - kMargin;
        const float bottom = (316.0f + kPlaySize.y * 0.5f) * k + kMargin;
        const float p = std::min({kLargestPath, (top - bottom) / kPathSize.y, (screen.x - 120.0f) / kPathSize.x});
        // On a low screen top can fall below bottom and p turns negative, so the drawn scale stops
        // at 0.1. The score on the next line keeps the raw p, so a layout with no room for the
        // path still loses the comparison.
        a.path = {{middle, (top + bottom) * 0.5f}, std::max(p, 0.1f)};
        a.worst = std::min(k, p);
        return a;
    }

    // The top corners stay at full size here; only the title, the right-hand column and the path
    // give way, each with its own scale. At 1280 × 720 the title and the column come out at 1 and
    // the path at 1.15.
    static Arrangement landscape(Vec2 screen) {
        Arrangement a;
        corners(a, screen, 1.0f);
        // The title between the balances, as wide as the room there allows.
        const float left = 150.0f + kCoinBarSize.x * 0.5f, right = screen.x - 290.0f - kStarBarSize.x * 0.5f;
        // The gap between the balances runs from 270 to the width less 420. At a width of 1280
        // that is 590, enough for the full title with its margins. At 1000 it is 310, so t = (310
        // - 40) / 470, about 0.57.
        const float t = std::min(1.0f, (right - left - 2.0f * kMargin) / kTitleSize.x);
        a.title = {{(left + right) * 0.5f, screen.y - 70.0f}, std::max(t, 0.1f)};

        // The body is what remains under the title and above the bottom margin. At a height of 720
        // with t = 1, ceiling is 720 - 70 - 56 - 20 = 574 and body is 554.
        const float floor = kMargin, ceiling = screen.y - 70.0f - kTitleSize.y * 0.5f * t - kMargin;
        const float body = ceiling - floor;
        const float stack = kChestSize.y + kPlaySize.y + kBottomBarSize.y;
        // The 48 stands for two gaps of 24, the smallest allowed, so the column with its gaps fits
        // the body's height. The last term keeps the column within 55 % of the width.
        const float c = std::min({1.0f, body / (stack + 48.0f), screen.x * 0.55f / kBottomBarSize.x});
        // Spare height goes into the two gaps first, up to 48 each. With body 554 and c = 1 the
        // spare is 554 - 398 = 156, or 78 a gap, which is cut to 48. As c is at most 1, the lower
        // bound 24c cannot pass the upper one, as std::clamp requires.
        const float gap = std::clamp((body - stack * c) / 2.0f, 24.0f * c, 48.0f);
        const float x = screen.x - kMargin - kBottomBarSize.x * 0.5f * c;
        // What the gaps did not take is split evenly above and below the column. In the same
        // example 60 is left, so y starts at 20 + 30 = 50. From here y is the lower edge of the
        // next piece, and the column is built upwards: bottom row at 125, PLAY at 318, chest card
        // at 490.
        float y = floor + (body - stack * c - 2.0f * gap) * 0.5f;
        a.bottomBar = {{x, y + kBottomBarSize.y * 0.5f * c}, c};
        y += kBottomBarSize.y * c + gap;
        a.play = {{x, y + kPlaySize.y * 0.5f * c}, c};
        y += kPlaySize.y * c + gap;
        a.chest = {{x, y + kChestSize.y * 0.5f * c}, c};

        // Three margins: left of the path, between path and column, and right of the column. At a
        // width of 1280 with c = 1 the room is 1280 - 60 - 660 = 560.
        const float room = screen.x - 3.0f * kMargin - kBottomBarSize.x * c;
        // The extra 70 is spare width around the path. With room 560 and body 554 the limits are
        // 1.15, 1.23 and 1.4, so the path takes its largest scale.
        const float p = std::min({kLargestPath, body / kPathSize.y, room / (kPathSize.x + 70.0f)});
        a.path = {{kMargin + room * 0.5f, floor + body * 0.5f}, std::max(p, 0.1f)};
        a.worst = std::min({t, c, p});
        return a;
    }

    // Replaces the anchors and positions the builders gave, but leaves the sizes alone: a piece
    // changes through `scale`, never through its width or height.
    static void put(const pp::Ref<pp::Object>& o, const Spot& spot) {
        if (!o) return;
        for (auto* widget : o->getAll<pp::Widget>()) {
            // Both anchors go to the parent's bottom-left corner, the origin in which a Spot's
            // centre is given. Each widget on the object gets the same values, so they stay
            // together.
            widget->anchorMin = widget->anchorMax = Vec2(0.0f);
            widget->anchoredPosition = spot.centre;
            widget->scale = spot.scale;
        }
    }

    static constexpr float kReferenceWidth = pp::Canvas::kReferenceWidth;

    void arrange() {
        const auto* canvas = object().get<pp::Widget>();
        if (!canvas) return;
        // Dividing by the canvas scale turns window pixels into the reference pixels used for all
        // sizes here: 1440 pixels at a factor of 2 are 720.
        const Vec2 screen = engine().screenSize() / canvas->canvasScaleFactor();
        // A window with no area gives no usable scales, so the pieces keep their last places.
        if (screen.x <= 0.0f || screen.y <= 0.0f) return;
        const Arrangement tall = portrait(screen), wide = landscape(screen);
        // The landscape layout needs a window wider than it is high and must not squeeze its worst
        // piece more than the column does; a tie goes to landscape. At 1280 × 720 its worst scale
        // is 1, while the column's path has less than no room. A square window always takes the
        // column.
        const Arrangement& a = screen.x > screen.y && wide.worst >= tall.worst ? wide : tall;
        put(coins, a.coins);
        put(stars, a.stars);
        put(settings, a.settings);
        put(developer, a.developer);
        put(title, a.title);
        put(chest, a.chest);
        put(path, a.path);
        put(play, a.play);
        put(bottomBar, a.bottomBar);
    }
};

// Keeps the player's marker on the road where the progress fill ends.
constexpr float kMarkerSize = 108.0f;

// Reads the fill of the lit road and places its own widget to match, so code that changes the
// level only has to set fillAmount.
class PathMarker : public pp::ComponentOf<PathMarker> {
public:
    pp::Ref<pp::Image> progress;

    void lateUpdate() override {
        auto* widget = object().get<pp::Widget>();
        // Without a widget or a bound progress image the marker stays where it was last placed.
        if (!widget || !progress) return;
        // The whole marker stays on the road, also for levels past its end and at its start,
        // clear of the chest card above and the play button below.
        const float inset = kMarkerSize * 0.5f / kPathSize.y;
        // The inset is 54 / 450 = 0.12, so t stays between 0.12 and 0.88. An empty fill puts the
        // marker's centre at -171, and its lower edge at -225, exactly the foot of the path.
        const float t = std::clamp(progress->fillAmount, inset, 1.0f - inset);
        // levelPathX() gives the road's x at height t as a fraction of the width. Subtracting 0.5
        // turns both fractions into offsets from the path's centre, where the marker is anchored.
        widget->anchoredPosition = Vec2((levelPathX(t) - 0.5f) * kPathSize.x, (t - 0.5f) * kPathSize.y);
    }
};

// An invisible widget that holds a group of pieces.
pp::Object& group(pp::Scene& s, const char* name, pp::Object* parent) {
    pp::Object& o = s.create(name, parent);
    // The image is there for its place and size, not its look: bottomBar() places the group
    // through it and the arrangement moves the group by it. The zero alpha keeps it unseen.
    o.add<pp::Image>().color = Vec4(0.0f);
    return o;
}

// A small round badge in a corner, with a white mark.
pp::Object& badge(pp::Scene& s, const char* name, pp::Object* parent, Vec2 anchor, Vec2 position, const char* mark) {
    pp::Object& o = s.create(name, parent);
    ui::shape(o, anchor, position, Vec2(48.0f), colour::coral, 24.0f);
    ui::label(s, "Text", &o, mark, 32.0f, colour::white).outline = true;
    return o;
}

// A round close button in a card's top-right corner.
pp::Button& closeButton(pp::Scene& s, const char* name, pp::Object& card) {
    // Hung from the card's top-right corner, so one offset serves cards of different sizes: the
    // button ends 14 from the right edge and starts 64 below the top.
    pp::Button& b = ui::button(s, name, &card, kTopRight, Vec2(-46.0f, -96.0f), Vec2(64.0f), colour::coral, "");
    ui::icon(s, "Icon", &b.object(), "UI/close", kCentre, Vec2(0.0f), 30.0f);
    return b;
}

void backdrop(pp::Scene& s, pp::Object& canvas) {
    // The clouds hang from different edges, so they spread out with the window by their anchors
    // alone. MenuArrangement does not touch them.
    const struct { Vec2 anchor, position; float size; float alpha; } clouds[] = {
        {kTopLeft, {120.0f, -300.0f}, 220.0f, 0.55f},   {kTopRight, {-110.0f, -430.0f}, 190.0f, 0.45f},
        {kLeft, {70.0f, -120.0f}, 170.0f, 0.35f},       {kRight, {-90.0f, 40.0f}, 240.0f, 0.4f},
        {kBottom, {-250.0f, 470.0f}, 150.0f, 0.3f},
    };
    int n = 0;
    for (const auto& c : clouds)
        ui::icon(s, "Cloud" + std::to_string(++n), &canvas, "UI/cloud", c.anchor, c.position, c.size,
                 Vec4(1.0f, 1.0f, 1.0f, c.alpha));
}

// The offsets of the bars and buttons are those corners() uses at k = 1. MenuArrangement
// overwrites them, while the icons and texts inside are placed relative to their bar and follow
// it.
void topBar(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& coins = s.create("CoinBar", &canvas);
    ui::shape(coins, kTopLeft, Vec2(150.0f, -70.0f), kCoinBarSize, colour::pill, 40.0f);
    m.coinIcon = &ui::icon(s, "CoinIcon", &coins, "UI/coin", kLeft, Vec2(42.0f, 0.0f), 60.0f, colour::gold);
    m.TextCoins = &ui::label(s, "TextCoins", &coins, "0", 44.0f, colour::ink, kCentre, Vec2(28.0f, 0.0f),
                             Vec2(160.0f, 60.0f));

    pp::Object& stars = s.create("StarBar", &canvas);
    ui::shape(stars, kTopRight, Vec2(-290.0f, -70.0f), kStarBarSize, colour::pill, 40.0f);
    m.starIcon = &ui::icon(s, "StarIcon", &stars, "UI/star", kLeft, Vec2(42.0f, 0.0f), 60.0f, colour::gold);
    m.TextStarChest = &ui::label(s, "TextStarChest", &stars, "0/1000", 30.0f, colour::ink, kCentre,
                                 Vec2(36.0f, 12.0f), Vec2(170.0f, 40.0f));
    pp::Object& slider = s.create("SliderStar", &stars);
    m.SliderStar = &slider.add<pp::Slider>();
    // The bar is 80 high. The text box takes -8 to 32 from its centre and the slider -28 to -12,
    // so the two lie one above the other without touching.
    m.SliderStar->place(kCentre, Vec2(36.0f, -20.0f), Vec2(156.0f, 16.0f));
    // Agrees with the "0/1000" shown at first. A different goal has to change both the text and
    // the slider's range.
    m.SliderStar->maxValue = 1000.0f;

    m.BtnSettings = &ui::button(s, "BtnSettings", &canvas, kTopRight, Vec2(-70.0f, -70.0f), Vec2(kSettingsSize), colour::blue, "");
    ui::icon(s, "Icon", &m.BtnSettings->object(), "UI/gear", kCentre, Vec2(0.0f), 54.0f);

    m.BtnDeveloper = &ui::button(s, "BtnDeveloper", &canvas, kTopLeft, Vec2(100.0f, -150.0f), kDeveloperSize,
                                 colour::coral, "DEV", 28.0f);
    // Starts hidden, but the arrangement moves it all the same, so it is in the right place
    // whenever it is switched on.
    m.BtnDeveloper->object().setActive(false);
}

void titleAndChest(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    // buildMainMenu() finds "Title", "LevelChest" and the other pieces without a field in MainMenu
    // by these names, so a rename has to be made in both places.
    pp::Object& title = s.create("Title", &canvas);
    ui::shape(title, kTop, Vec2(0.0f, -200.0f), kTitleSize, colour::gold, 56.0f);
    ui::label(s, "Text", &title, "PAIR PILE", 70.0f, colour::white).outline = true;

    pp::Object& chest = s.create("LevelChest", &canvas);
    ui::shape(chest, kTop, Vec2(0.0f, -330.0f), kChestSize, colour::pill, 40.0f);
    pp::Object& disc = s.create("ChestDisc", &chest);
    ui::shape(disc, kLeft, Vec2(56.0f, 0.0f), Vec2(84.0f), Vec4(1.0f, 0.93f, 0.75f, 1.0f), 42.0f, false);
    ui::icon(s, "ChestIcon", &disc, "UI/chest", kCentre, Vec2(0.0f), 58.0f, colour::orange);
    auto& caption = ui::label(s, "Caption", &chest, "LEVEL CHEST", 26.0f, colour::muted, kLeft, Vec2(230.0f, 22.0f),
                              Vec2(240.0f, 34.0f));
    caption.align = pp::TextAlign::Left;
    // Room for "9999/10000" between the caption and the card's edge.
    m.TextLevelChest = &ui::label(s, "TextLevelChest", &chest, "1/5", 34.0f, colour::ink, kRight,
                                  Vec2(-118.0f, 22.0f), Vec2(206.0f, 40.0f));
    // The box covers 379 to 585 of the 600 wide card, and the caption's box ends at 350. A longer
    // text shrinks instead of running into the caption.
    m.TextLevelChest->shrinkToFit = true;
    m.TextLevelChest->align = pp::TextAlign::Right;
    pp::Object& slider = s.create("SliderLevel", &chest);
    m.SliderLevel = &slider.add<pp::Slider>();
    // Spans 110 to 550, so its left end lines up with the caption's box above.
    m.SliderLevel->place(kLeft, Vec2(330.0f, -20.0f), Vec2(440.0f, 20.0f));
    m.SliderLevel->maxValue = 5.0f;
}

// The road of the first hundred levels, lit up to the level reached, with the player's marker
// where the light ends and milestones every 25 levels.
void levelPath(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& path = s.create("LevelPath", &canvas);
    // The same picture is drawn twice: this faint one shows the whole road, and the gold one over
    // it shows the part already covered.
    auto& road = path.add<pp::Image>();
    road.picture = "UI/levelPath";
    road.color = Vec4(1.0f, 1.0f, 1.0f, 0.6f);
    road.place(kCentre, Vec2(0.0f), kPathSize);

    pp::Object& lit = s.create("LevelProgress", &path);
    m.LevelProgress = &lit.add<pp::Image>();
    // Stretched over the parent, so the gold road lies exactly on the faint one at whatever size
    // the path has.
    m.LevelProgress->stretch();
    m.LevelProgress->picture = "UI/levelPath";
    m.LevelProgress->color = colour::gold;
    // A vertical fill makes fillAmount a share of the path's height, the same measure PathMarker
    // uses for its y.
    m.LevelProgress->fillMethod = pp::FillMethod::Vertical;
    m.LevelProgress->fillAmount = 0.0f;

    for (const int level : {25, 50, 75, 100}) {
        // Heights grow evenly with the level, by 0.829 over 100 levels: level 25 stands at t =
        // 0.207 and level 100 at 0.829. The marker sits on a stone when fillAmount equals that
        // stone's t, so the fill has to be set on the same scale.
        const float t = (0.914f - 0.085f) / 100.0f * static_cast<float>(level);
        pp::Object& stone = s.create("Milestone" + std::to_string(level), &path);
        // The same conversion from t to an offset as in PathMarker. If the two differ, the marker
        // leaves the line of the stones.
        ui::shape(stone, kCentre, Vec2((levelPathX(t) - 0.5f) * kPathSize.x, (t - 0.5f) * kPathSize.y), Vec2(58.0f),
                  colour::white, 29.0f);
        ui::label(s, "Text", &stone, std::to_string(level), 24.0f, colour::muted);
    }

    // Created after the stones so that it draws over them. The position given here, the foot of
    // the path, holds only until PathMarker's first update.
    pp::Object& marker = s.create("Marker", &path);
    m.marker = &ui::shape(marker, kCentre, Vec2(0.0f, -kPathSize.y * 0.5f), Vec2(kMarkerSize), colour::white,
                          kMarkerSize * 0.5f);
    marker.add<PathMarker>().progress = m.LevelProgress;
    pp::Object& face = s.create("Face", &marker);
    // The 90 wide face on the 108 wide marker leaves a white ring of 9.
    ui::shape(face, kCentre, Vec2(0.0f), Vec2(90.0f), colour::orange, 45.0f, false);
    m.TextLevel = &ui::label(s, "TextLevel", &face, "1", 46.0f, colour::white);
    m.TextLevel->outline = true;
}

void playButton(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    m.play = &ui::button(s, "LoadSceneByNum", &canvas, kBottom, Vec2(0.0f, 316.0f), kPlaySize, colour::green,
                         "PLAY", 78.0f);
    // Moves the caption that ui::button made, found by the name "Text", to the right of the play
    // icon, which covers 61 to 123 from the left edge.
    m.play->object().child("Text")->get<pp::Text>()->anchoredPosition = Vec2(34.0f, 0.0f);
    ui::icon(s, "Icon", &m.play->object(), "UI/play", kLeft, Vec2(92.0f, 0.0f), 62.0f);
}

// A free-coin button: the caption the countdown writes over comes first among its texts.
pp::Button& coinButton(pp::Scene& s, const char* name, pp::Object* parent, Vec2 position, Vec4 colour,
                       const char* caption, const char* amount) {
    pp::Button& b = ui::button(s, name, parent, kCentre, position, Vec2(196.0f, 140.0f), colour, caption, 32.0f);
    b.object().get<pp::Image>()->cornerRadius = 44.0f;
    b.object().child("Text")->get<pp::Text>()->anchoredPosition = Vec2(0.0f, -38.0f);
    ui::icon(s, "Icon", &b.object(), "UI/coin", kCentre, Vec2(-36.0f, 20.0f), 58.0f);
    // Has to stay after ui::button(), which makes the caption. A text added before it would be
    // first, and the countdown would write over the amount.
    ui::label(s, "Amount", &b.object(), amount, 40.0f, colour::white, kCentre, Vec2(34.0f, 20.0f), Vec2(90.0f, 50.0f))
        .outline = true;
    return b;
}

void bottomBar(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& bar = group(s, "BottomBar", &canvas);
    // Measured from the centre of the 660 wide bar, the coin buttons cover 127 to 323 on either
    // side and the ranking button -80 to 80. The arrangement moves and scales all three through
    // this one widget.
    bar.get<pp::Image>()->place(kBottom, Vec2(0.0f, 140.0f), kBottomBarSize);
    m.FreeCoin = &coinButton(s, "FreeCoin", &bar, Vec2(-225.0f, 0.0f), colour::orange, "FREE", "+10");
    m.RewardCoin = &coinButton(s, "RewardCoin", &bar, Vec2(225.0f, 0.0f), Vec4(0.62f, 0.42f, 0.95f, 1.0f), "BONUS",
                               "+15");

    m.btnRanking = &ui::button(s, "btnRanking", &bar, kCentre, Vec2(0.0f), Vec2(160.0f, 140.0f), colour::blue, "RANK",
                               26.0f);
    m.btnRanking->object().get<pp::Image>()->cornerRadius = 44.0f;
    m.btnRanking->object().child("Text")->get<pp::Text>()->anchoredPosition = Vec2(0.0f, -42.0f);
    ui::icon(s, "Icon", &m.btnRanking->object(), "UI/trophy", kCentre, Vec2(0.0f, 16.0f), 74.0f);
    // A child of the ranking button, so it moves with the button's corner. It is hidden until
    // there is something to announce.
    m.RankingNote = &badge(s, "RankingNote", &m.btnRanking->object(), kTopRight, Vec2(-8.0f, -8.0f), "!");
    m.RankingNote->setActive(false);

    // One note over both free-coin buttons: they share their rest period.
    pp::Object& note = s.create("NoteFreeCoin", &bar);
    // The button's centre plus 90 across and 62 up puts the mark over its top-right corner: at
    // -135 here and at 315 for the other button. `note` is only a switch for the pair, and being
    // created after the buttons it draws over them.
    badge(s, "NoteFree", &note, kCentre, Vec2(-225.0f + 90.0f, 62.0f), "!");
    badge(s, "NoteBonus", &note, kCentre, Vec2(225.0f + 90.0f, 62.0f), "!");
    note.setActive(false);
    m.NoteFreeCoin = &note;
}

// A row of the settings card: an icon, a caption, and two switches in one place.
void settingRow(pp::Scene& s, pp::Object& card, const char* name, float y, const char* picture, const char* caption,
                const char* onName, const char* offName, pp::Button*& on, pp::Button*& off) {
    pp::Object& row = s.create(name, &card);
    ui::shape(row, kCentre, Vec2(0.0f, y), Vec2(480.0f, 96.0f), kTile, 30.0f, false);
    ui::icon(s, "Icon", &row, picture, kLeft, Vec2(54.0f, 0.0f), 56.0f, colour::blue);
    auto& text = ui::label(s, "Caption", &row, caption, 30.0f, colour::ink, kLeft, Vec2(190.0f, 0.0f), Vec2(170.0f, 44.0f));
    text.align = pp::TextAlign::Left;
    on = &ui::button(s, onName, &row, kRight, Vec2(-80.0f, 0.0f), Vec2(130.0f, 68.0f), colour::green, "ON", 32.0f);
    off = &ui::button(s, offName, &row, kRight, Vec2(-80.0f, 0.0f), Vec2(130.0f, 68.0f), kOff, "OFF", 32.0f);
    // The switches lie on the same spot, so one at a time should be active. With both on, OFF, the
    // later sibling, would cover ON and take its presses. Code that flips the setting has to
    // change both.
    off->object().setActive(false);
}

void settingsPanel(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& panel = ui::overlay(s, "PanelSettings", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(560.0f, 620.0f), colour::blue, "SETTINGS");
    settingRow(s, c, "SoundRow", 130.0f, "UI/sound", "SOUND", "VolumeUp", "VolumeMute", m.VolumeUp, m.VolumeMute);
    settingRow(s, c, "VibrationRow", 18.0f, "UI/vibration", "VIBRATION", "VibrateEnable", "VibrateTurnOff",
               m.VibrateEnable, m.VibrateTurnOff);

    m.checkName = &ui::button(s, "checkName", &c, kCentre, Vec2(0.0f, -104.0f), Vec2(480.0f, 92.0f), colour::blue, "");
    ui::icon(s, "Icon", &m.checkName->object(), "UI/user", kLeft, Vec2(56.0f, 0.0f), 50.0f);
    // The caption is kept in the menu's fields because its text can change once the player has a
    // name.
    m.nameCaption = &ui::label(s, "Text", &m.checkName->object(), "SET YOUR NAME", 34.0f, colour::white, kCentre,
                               Vec2(30.0f, 0.0f), Vec2(360.0f, 50.0f));
    m.nameCaption->outline = true;

    m.Message = &ui::button(s, "Message", &c, kCentre, Vec2(0.0f, -214.0f), Vec2(480.0f, 92.0f), colour::orange, "");
    ui::icon(s, "Icon", &m.Message->object(), "UI/mail", kLeft, Vec2(56.0f, 0.0f), 50.0f);
    ui::label(s, "Text", &m.Message->object(), "SUPPORT", 34.0f, colour::white, kCentre, Vec2(30.0f, 0.0f),
              Vec2(360.0f, 50.0f))
        .outline = true;

    m.closeSettings = &closeButton(s, "BtnCloseSettings", c);
    m.PanelSettings = &panel;
}

void nameEntry(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& panel = ui::overlay(s, "NameContent", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(560.0f, 460.0f), colour::blue, "YOUR NAME");
    ui::label(s, "Note", &c, "Shown in the ranking", 30.0f, colour::muted, kCentre, Vec2(0.0f, 104.0f),
              Vec2(460.0f, 40.0f));
    pp::Object& field = s.create("Field", &c);
    ui::shape(field, kCentre, Vec2(0.0f, 20.0f), Vec2(460.0f, 96.0f), kTile, 24.0f, false);
    m.InputText = &ui::label(s, "InputText", &field, "", 40.0f, colour::ink, kCentre, Vec2(0.0f), Vec2(412.0f, 60.0f));
    m.InputText->align = pp::TextAlign::Left;
    m.InputText->bold = false;
    m.InputText->keepEnd = true;
    // The hint's box starts 18 to the right of where typed text starts, -188 against -206 from the
    // field's centre.
    auto& hint = ui::label(s, "Placeholder", &field, "Type your name", 36.0f, Vec4(0.64f, 0.68f, 0.80f, 1.0f), kCentre,
                           Vec2(12.0f, 0.0f), Vec2(400.0f, 60.0f));
    hint.align = pp::TextAlign::Left;
    hint.bold = false;
    // Keeps the object and not the text, so the hint can be switched off as a whole.
    m.Placeholder = &hint.object();
    m.Confirm = &ui::button(s, "Confirm", &c, kCentre, Vec2(0.0f, -128.0f), Vec2(300.0f, 100.0f), colour::green, "OK");
    m.closeName = &closeButton(s, "BtnCloseName", c);
    m.NameContent = &panel;
}

// The ranking board: a card as tall as the screen allows, the two tabs, and a scrolling
// list with its loader.
void rankingBoard(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& panel = ui::overlay(s, "rankingPanel", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(660.0f, 0.0f), colour::gold, "RANKING");
    auto* body = c.get<pp::Image>();
    // The height of 0 given to the card is replaced here. With anchors at the parent's bottom and
    // top, sizeDelta.y is added to the parent's height: on a screen 1280 high the card is 1110.
    // The shift of -25 is half the difference between the 60 below and the 110 above.
    body->anchorMin = Vec2(0.5f, 0.0f);
    body->anchorMax = Vec2(0.5f, 1.0f);
    body->sizeDelta = Vec2(660.0f, -170.0f);        // 110 above for the ribbon, 60 below
    body->anchoredPosition = Vec2(0.0f, -25.0f);

    m.btnGlobal = &ui::button(s, "btnGlobal", &c, kTop, Vec2(-130.0f, -150.0f), Vec2(236.0f, 80.0f),
                              UIRanking::kShownTab, "GLOBAL", 34.0f);
    m.btnLocal = &ui::button(s, "btnLocal", &c, kTop, Vec2(130.0f, -150.0f), Vec2(236.0f, 80.0f),
                             UIRanking::kOtherTab, "LOCAL", 34.0f);

    pp::Object& well = s.create("ListBack", &c);
    auto& back = ui::shape(well, kCentre, Vec2(0.0f), Vec2(0.0f), Vec4(0.95f, 0.96f, 0.99f, 1.0f), 32.0f, false);
    pp::Object& viewport = s.create("Viewport", &c);
    auto& scroll = viewport.add<pp::ScrollRect>();
    // The background and the scrolling viewport get the same rectangle, so rows are clipped where
    // the background ends. The height loses 240 and the centre drops by 90, which leaves 210 at
    // the top, 20 below the tabs, and 30 at the bottom.
    for (pp::Widget* w : {static_cast<pp::Widget*>(&back), static_cast<pp::Widget*>(&scroll)}) {
        w->anchorMin = Vec2(0.5f, 0.0f);
        w->anchorMax = Vec2(0.5f, 1.0f);
        w->sizeDelta = Vec2(628.0f, -240.0f);       // below the tabs, 30 above the card's edge
        w->anchoredPosition = Vec2(0.0f, -90.0f);
    }
    pp::Object& content = s.create("LeaderBoardContent", &viewport);
    auto& rect = content.add<pp::Image>();
    rect.color = Vec4(0.0f);
    rect.place(kTop, Vec2(0.0f), Vec2(663.0f, 160.0f));
    // With the pivot on the top edge, a greater height extends the list downwards and the first
    // row stays at the top.
    rect.pivot = Vec2(0.5f, 1.0f);
    scroll.content = &rect;
    m.LeaderBoardContent = &rect;

    // A child of the viewport and not of the content, so it does not scroll with the rows, and it
    // draws over them.
    pp::Object& loader = s.create("Loader", &viewport);
    loader.add<pp::Image>().color = Vec4(0.0f);
    loader.get<pp::Image>()->place(kTop, Vec2(0.0f, -220.0f), Vec2(300.0f, 200.0f));
    pp::Object& ring = s.create("Ring", &loader);
    ui::shape(ring, kCentre, Vec2(0.0f, 30.0f), Vec2(84.0f), colour::blue, 42.0f, false);
    ring.add<Spinner>();
    // Together with the disc before it this makes a ring 16 thick. It has to keep the colour of
    // ListBack to pass for a hole, and it is a sibling of the disc, so the Spinner does not act on
    // it.
    pp::Object& hole = s.create("Hole", &loader);
    ui::shape(hole, kCentre, Vec2(0.0f, 30.0f), Vec2(52.0f), Vec4(0.95f, 0.96f, 0.99f, 1.0f), 26.0f, false);
    ui::label(s, "Text", &loader, "LOADING", 30.0f, colour::muted, kCentre, Vec2(0.0f, -52.0f), Vec2(260.0f, 44.0f));
    loader.setActive(false);
    m.Loader = &loader;

    m.closeRanking = &closeButton(s, "BtnCloseRanking", c);
    m.rankingPanel = &panel;
}

void noInternet(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& panel = ui::overlay(s, "noInternetPanel", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(560.0f, 500.0f), colour::coral, "OFFLINE");
    ui::icon(s, "Icon", &c, "UI/cloud", kCentre, Vec2(0.0f, 96.0f), 150.0f, colour::muted);
    // Same place and size as the cloud, and created after it, so the slash lies on top.
    ui::icon(s, "Slash", &c, "UI/slash", kCentre, Vec2(0.0f, 96.0f), 150.0f, colour::coral);
    ui::label(s, "Text", &c, "No internet connection", 34.0f, colour::ink, kCentre, Vec2(0.0f, -20.0f),
              Vec2(480.0f, 46.0f));
    ui::label(s, "Note", &c, "Connect to see the ranking", 28.0f, colour::muted, kCentre, Vec2(0.0f, -70.0f),
              Vec2(480.0f, 40.0f))
        .bold = false;
    m.okNoInternet = &ui::button(s, "BtnOkNoInternet", &c, kCentre, Vec2(0.0f, -166.0f), Vec2(260.0f, 96.0f),
                                 colour::green, "OK");
    m.closeNoInternet = &closeButton(s, "BtnCloseNoInternet", c);
    m.noInternetPanel = &panel;
}

void developerPanel(pp::Scene& s, pp::Object& canvas, MainMenu& m) {
    pp::Object& panel = ui::overlay(s, "TmpScript", &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(600.0f, 700.0f), colour::coral, "DEVELOPER");
    // Adds a caption and its value side by side around x and returns the value's text, so the
    // caller keeps only the part that changes.
    const auto reading = [&](const char* caption, const char* name, float x) {
        ui::label(s, "Caption", &c, caption, 26.0f, colour::muted, kCentre, Vec2(x - 50.0f, 236.0f), Vec2(140.0f, 36.0f));
        return &ui::label(s, name, &c, "0", 34.0f, colour::ink, kCentre, Vec2(x + 60.0f, 236.0f), Vec2(100.0f, 40.0f));
    };
    m.textLevel = reading("LEVEL", "textLevel", -150.0f);
    m.textPosition = reading("RANK", "textPosition", 80.0f);
    int i = 0;
    for (const auto& operation : kDeveloperOperations) {
        // Fills two columns row by row: i / 2 drops the remainder, so i = 3 lands in the right
        // column at y = 160 - 80 = 80.
        const float x = i % 2 == 0 ? -138.0f : 138.0f;
        const float y = 160.0f - 80.0f * static_cast<float>(i / 2);
        // The last entry of the table gets the warning colour, so the order of
        // kDeveloperOperations matters: an entry added at the end takes that colour from the one
        // before.
        const Vec4 tint = i + 1 == static_cast<int>(std::size(kDeveloperOperations)) ? colour::coral : colour::blue;
        // The button is not stored in `m`; its name from the table is what identifies it.
        ui::button(s, operation.name, &c, kCentre, Vec2(x, y), Vec2(256.0f, 66.0f), tint, operation.caption, 28.0f);
        ++i;
    }
    m.closeDeveloper = &closeButton(s, "BtnCloseDeveloper", c);
    m.developerPanel = &panel;

    // A child of the developer panel, created after its card, so it covers the card and disappears
    // when the panel is closed.
    pp::Object& confirm = ui::overlay(s, "ConfirmDeleteAll", &panel);
    pp::Object& ask = ui::card(s, "Card", &confirm, Vec2(520.0f, 380.0f), colour::coral, "DELETE ALL?");
    ui::label(s, "Note", &ask, "Every value of the profile goes.", 30.0f, colour::ink, kCentre, Vec2(0.0f, 50.0f),
              Vec2(460.0f, 44.0f));
    m.cancelDeleteAll = &ui::button(s, "cancelDeleteAll", &ask, kCentre, Vec2(-120.0f, -80.0f), Vec2(210.0f, 90.0f),
                                    colour::blue, "KEEP", 34.0f);
    m.confirmDeleteAll = &ui::button(s, "confirmDeleteAll", &ask, kCentre, Vec2(120.0f, -80.0f), Vec2(210.0f, 90.0f),
                                     colour::coral, "DELETE", 34.0f);
    m.ConfirmDeleteAll = &confirm;
}

// A chest panel: the chest, a tile for the boosters and one for the coins, and the claim.
MainMenu::Chest chestPanel(pp::Scene& s, pp::Object& canvas, const char* name, const char* title, Vec4 ribbon,
                           const char* boosterPicture, const char* boosterText) {
    // Collects pointers to the widgets that change. The widgets themselves belong to the scene, so
    // returning the struct by value copies no part of the panel.
    MainMenu::Chest chest;
    pp::Object& panel = ui::overlay(s, name, &canvas);
    pp::Object& c = ui::card(s, "Card", &panel, Vec2(560.0f, 600.0f), ribbon, title);
    pp::Object& glow = s.create("Chest", &c);
    ui::shape(glow, kCentre, Vec2(0.0f, 120.0f), Vec2(210.0f), Vec4(1.0f, 0.93f, 0.72f, 1.0f), 105.0f, false);
    ui::icon(s, "Icon", &glow, "UI/chest", kCentre, Vec2(0.0f, 4.0f), 160.0f, colour::orange);

    const auto tile = [&](const char* tileName, float x, const char* picture, Vec4 tint, const char* textName) {
        pp::Object& t = s.create(tileName, &c);
        ui::shape(t, kCentre, Vec2(x, -52.0f), Vec2(216.0f, 116.0f), kTile, 30.0f, false);
        pp::Image& icon = ui::icon(s, "Icon", &t, picture, kLeft, Vec2(56.0f, 0.0f), 66.0f, tint);
        pp::Text& text = ui::label(s, textName, &t, "+0", 50.0f, colour::ink, kCentre, Vec2(36.0f, 0.0f),
                                   Vec2(120.0f, 60.0f));
        // These are addresses of widgets in the scene, not of the local references, so they stay
        // good after the lambda returns.
        return std::pair{&icon, &text};
    };
    // Only the text of the booster tile is kept; for the coins the icon is kept too. The tiles
    // stand 122 to either side of the centre, which leaves 28 between them.
    chest.boosterText = tile("LeftContent", -122.0f, boosterPicture, colour::blue, boosterText).second;
    const auto [coinIcon, coinText] = tile("RightContent", 122.0f, "UI/coin", colour::gold, "TextCoin");
    chest.coinIcon = coinIcon;
    chest.TextCoin = coinText;
    chest.Claim = &ui::button(s, "Claim", &c, kCentre, Vec2(0.0f, -208.0f), Vec2(360.0f, 108.0f), colour::green, "CLAIM");
    chest.panel = &panel;
    return chest;
}

} // namespace

// Builds the whole menu under one canvas and returns the pointers to its parts. The order of the
// calls is the stacking order, so a panel moved above the pieces would be drawn under them.
MainMenu buildMainMenu(pp::Scene& s) {
    MainMenu m;
    pp::Object& canvas = s.create("Canvas");
    // MenuArrangement asks this object for its widget to learn the scale factor. Without one it
    // returns early, and the pieces stay where the builders put them.
    canvas.add<pp::Canvas>();
    m.canvas = &canvas;
    backdrop(s, canvas);
    topBar(s, canvas, m);
    titleAndChest(s, canvas, m);
    levelPath(s, canvas, m);
    playButton(s, canvas, m);
    bottomBar(s, canvas, m);
    // Comes after the pieces, because the references below are taken from objects that must
    // already exist. The panels are overlays and are not given to it.
    auto& arrangement = canvas.add<MenuArrangement>();
    arrangement.coins = canvas.child("CoinBar");
    arrangement.stars = canvas.child("StarBar");
    arrangement.settings = &m.BtnSettings->object();
    arrangement.developer = &m.BtnDeveloper->object();
    arrangement.title = canvas.child("Title");
    arrangement.chest = canvas.child("LevelChest");
    arrangement.path = canvas.child("LevelPath");
    arrangement.play = &m.play->object();
    arrangement.bottomBar = canvas.child("BottomBar");
    settingsPanel(s, canvas, m);
    nameEntry(s, canvas, m);
    rankingBoard(s, canvas, m);
    noInternet(s, canvas, m);
    developerPanel(s, canvas, m);
    // Both chests come from one builder and differ in title, ribbon and booster. They are made
    // last, so they lie above the other panels.
    m.RewardLevel = chestPanel(s, canvas, "RewardLevel", "LEVEL CHEST", colour::green, "UI/bulb", "TextLight");
    m.RewardStar = chestPanel(s, canvas, "RewardStar", "STAR CHEST", colour::gold, "UI/clock", "TextStopTime");
    return m;
}

// Makes the template on the first call and finds it again by its path on later ones, so a change
// to the layout code does not reach a template already made. The path has to be the same in load()
// and createTemplate().
pp::Object* rankingRowTemplate(pp::Scene& s) {
    auto& resources = s.engine().resources();
    if (pp::Object* made = resources.load("Ranking/ItemTemplate")) return made;
    pp::Object& row = resources.createTemplate("Ranking/ItemTemplate", "ItemTemplate");
    // The return type is written out because a lambda would otherwise return the object by value.
    const auto part = [&](const char* name, pp::Object& parent) -> pp::Object& {
        return resources.createTemplate(name, &parent);
    };
    auto& background = row.add<pp::Image>();
    background.place(kTopLeft, Vec2(0.0f), Vec2(596.0f, 150.0f));
    background.color = colour::white;
    background.cornerRadius = 36.0f;

    // Across the 596 wide row the parts take these spans: place disc 26 to 114, flag 128 to 192,
    // name 210 to 470, level 475 to 585. Widening one means moving its neighbours.
    auto& flag = part("Flag", row).add<pp::Image>();
    flag.place(kLeft, Vec2(160.0f, 0.0f), Vec2(64.0f, 48.0f));  // the flags' 4:3
    flag.cornerRadius = 6.0f;
    pp::Object& badge = part("Badge", row);
    auto& disc = badge.add<pp::Image>();
    disc.place(kLeft, Vec2(70.0f, 0.0f), Vec2(88.0f));
    disc.color = Vec4(0.86f, 0.89f, 0.96f, 1.0f);
    disc.cornerRadius = 44.0f;
    const auto text = [&](const char* name, pp::Object& parent, Vec2 anchor, Vec2 position, Vec2 size, float fontSize,
                          Vec4 tint) -> pp::Text& {
        auto& t = part(name, parent).add<pp::Text>();
        t.place(anchor, position, size);
        t.fontSize = fontSize;
        t.color = tint;
        return t;
    };
    // The box is 84 wide inside a disc of 88, so places with many digits shrink to stay on the
    // disc.
    text("Place", badge, kCentre, Vec2(0.0f), Vec2(84.0f, 50.0f), 38.0f, colour::ink).shrinkToFit = true;
    auto& name = text("Name", row, kLeft, Vec2(340.0f, 0.0f), Vec2(260.0f, 50.0f), 34.0f, colour::ink);
    name.align = pp::TextAlign::Left;
    text("LevelCaption", row, kRight, Vec2(-66.0f, 26.0f), Vec2(110.0f, 30.0f), 22.0f, colour::muted).text = "LEVEL";
    text("Level", row, kRight, Vec2(-66.0f, -16.0f), Vec2(110.0f, 50.0f), 42.0f, colour::blue).shrinkToFit = true;
    return &row;
}

pp::Object* rankingMarkerTemplate(pp::Scene& s) {
    auto& resources = s.engine().resources();
    if (pp::Object* made = resources.load("Ranking/Up_pointer")) return made;
    pp::Object& marker = resources.createTemplate("Ranking/Up_pointer", "Up_pointer");
    auto& line = marker.add<pp::Image>();
    line.place(kTopLeft, Vec2(0.0f), Vec2(460.0f, 6.0f));
    line.color = Vec4(0.80f, 0.84f, 0.93f, 1.0f);
    line.cornerRadius = 3.0f;
    // The disc has the line's colour, so the two read as one shape with the chevron on top.
    auto& disc = resources.createTemplate("Disc", &marker).add<pp::Image>();
    disc.place(kCentre, Vec2(0.0f), Vec2(84.0f));
    disc.color = Vec4(0.80f, 0.84f, 0.93f, 1.0f);
    disc.cornerRadius = 42.0f;
    auto& chevron = resources.createTemplate("Icon", &marker).add<pp::Image>();
    chevron.place(kCentre, Vec2(0.0f, 4.0f), Vec2(50.0f));
    chevron.picture = "UI/up";
    chevron.color = colour::white;
    return &marker;
}

// The star and the coin have separate paths, so each is made once and kept as its own template.
pp::Object* menuFlyerTemplate(pp::Scene& s, bool star) {
    auto& resources = s.engine().resources();
    const std::string path = star ? "Menu/flyStar" : "Menu/flyCoin";
    if (pp::Object* made = resources.load(path)) return made;
    pp::Object& o = resources.createTemplate(path, star ? "flyStar" : "flyCoin");
    auto& image = o.add<pp::Image>();
    // Anchored at the parent's bottom-left corner, so a flyer's position is counted from there.
    image.place(Vec2(0.0f), Vec2(0.0f), Vec2(star ? 60.0f : 54.0f));
    image.picture = star ? "UI/star" : "UI/coin";
    image.color = colour::gold;
    o.add<UiFlyer>();
    return &o;
}

} // namespace pairpile
