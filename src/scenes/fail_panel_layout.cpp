// The fail panel's continues as an editor would lay them out, top to bottom: the balance,
// the offer (PanelFreeTime or PanelReward, in the same place), the time for coins, then the
// restart and menu buttons of the HUD. Button names are the operations they call.
#include "scenes/fail_panel_layout.h"

#include "flow/fail.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "rewards/store_coin.h"
#include "scenes/game_hud.h"
#include "scenes/screen_anchor.h"
#include "scenes/ui_kit.h"
#include "scenes/ui_motion.h"

namespace pairpile {

namespace {

using pp::Vec2;
using pp::Vec3;
using pp::Vec4;
namespace colour = ui::colour;

const Vec2 kCentre{0.5f, 0.5f};
// Room for the offers and the two buttons; the panel shrinks it to a short window.
const Vec2 kCardSize{600.0f, 600.0f};
const Vec2 kOfferSize{540.0f, 204.0f};
const Vec2 kOfferButton{440.0f, 100.0f};
const Vec4 kFreeTint{0.90f, 0.97f, 0.89f, 1.0f};
const Vec4 kRewardTint{0.90f, 0.94f, 1.0f, 1.0f};

// Moves and resizes every widget of an object (a button's press area and its shape alike).
void replace(pp::Object& o, Vec2 position, Vec2 size) {
    for (auto* widget : o.getAll<pp::Widget>()) {
        widget->anchoredPosition = position;
        widget->sizeDelta = size;
    }
}

// A busy cover over a button, in a deeper shade of it: a turning ring and "LOADING". It takes
// the presses, so the ad is not asked for twice.
pp::Object& loader(pp::Scene& s, const char* name, pp::Button& over, Vec4 colour) {
    const Vec4 shade(Vec3(colour) * 0.78f, 1.0f);
    pp::Object& o = s.create(name, &over.object());
    auto& cover = ui::shape(o, kCentre, Vec2(0.0f), over.sizeDelta, shade, over.sizeDelta.y * 0.5f, false);
    cover.raycastTarget = true;
    pp::Object& ring = s.create("Ring", &o);
    ui::shape(ring, kCentre, Vec2(-118.0f, 0.0f), Vec2(60.0f), colour::white, 30.0f, false);
    ring.add<Spinner>();
    pp::Object& hole = s.create("Hole", &o);
    ui::shape(hole, kCentre, Vec2(-118.0f, 0.0f), Vec2(36.0f), shade, 18.0f, false);
    ui::label(s, "Text", &o, "LOADING", 40.0f, colour::white, kCentre, Vec2(40.0f, 0.0f), Vec2(240.0f, 60.0f))
        .outline = true;
    o.setActive(false);
    return o;
}

// A box of the offer area with its caption; PanelFreeTime and PanelReward share the place.
pp::Object& offer(pp::Scene& s, const char* name, pp::Object& card, Vec4 tint, const char* caption) {
    pp::Object& o = s.create(name, &card);
    ui::shape(o, kCentre, Vec2(0.0f, 50.0f), kOfferSize, tint, 36.0f, false);
    ui::label(s, "Caption", &o, caption, 26.0f, colour::muted, Vec2(0.5f, 1.0f), Vec2(0.0f, -24.0f),
              Vec2(480.0f, 32.0f));
    return o;
}

pp::Button& playButton(pp::Scene& s, const char* name, pp::Object& parent, Vec4 colour) {
    pp::Button& b = ui::button(s, name, &parent, kCentre, Vec2(0.0f, -2.0f), kOfferButton, colour, "");
    pp::Object& disc = s.create("Play", &b.object());
    ui::shape(disc, Vec2(0.0f, 0.5f), Vec2(60.0f, 0.0f), Vec2(68.0f), colour::white, 34.0f, false);
    ui::icon(s, "Icon", &disc, "UI/play", kCentre, Vec2(4.0f, 0.0f), 40.0f, colour);
    return b;
}

// The flying coin of the panel: a widget that follows its tweened world point.
pp::Object* flyCoinTemplate(pp::Scene& s) {
    auto& resources = s.engine().resources();
    const std::string path = "HUD/flyCoin";
    if (pp::Object* made = resources.load(path)) return made;
    pp::Object& o = resources.createTemplate(path, "flyCoin");
    auto& image = o.add<pp::Image>();
    image.place(Vec2(0.0f), Vec2(0.0f), Vec2(60.0f));
    image.picture = "UI/coin";
    image.color = colour::gold;
    o.add<ScreenFlyer>();
    return &o;
}

} // namespace

void layoutFailPanel(pp::Scene& s, pp::Object& panel, pp::Object& card, GameHud& hud) {
    replace(card, Vec2(0.0f), kCardSize);
    if (pp::Object* dial = card.child("Dial")) dial->setActive(false);  // no room; the title says it
    // Restart and menu side by side at the bottom.
    replace(hud.resetLevel->object(), Vec2(-84.0f, -229.0f), Vec2(268.0f, 90.0f));
    replace(hud.failMenu->object(), Vec2(140.0f, -229.0f), Vec2(160.0f, 90.0f));
    for (pp::Button* b : {hud.resetLevel, hud.failMenu})
        if (auto* caption = b->object().getInChildren<pp::Text>()) caption->fontSize = 40.0f;

    auto& fail = panel.add<Fail>();
    fail.PanelFail = &card;

    // The balance, where the coins of a video land.
    pp::Object& balance = s.create("Balance", &card);
    ui::shape(balance, kCentre, Vec2(0.0f, 196.0f), Vec2(220.0f, 60.0f), Vec4(1.0f, 0.96f, 0.84f, 1.0f), 30.0f, false);
    pp::Image& balanceCoin =
        ui::icon(s, "Coin", &balance, "UI/coin", Vec2(0.0f, 0.5f), Vec2(34.0f, 0.0f), 46.0f, colour::gold);
    fail.BalanceText = &ui::label(s, "BalanceText", &balance, "0", 36.0f, colour::ink, kCentre, Vec2(24.0f, 0.0f),
                                  Vec2(150.0f, 50.0f));

    // The daily free time: one video, 20 s.
    pp::Object& freeTime = offer(s, "PanelFreeTime", card, kFreeTint, "FREE CONTINUE");
    pp::Button& daily = playButton(s, "onClickDailyFreeTime", freeTime, colour::green);
    ui::label(s, "Text", &daily.object(), "+20 s", 50.0f, colour::white, kCentre, Vec2(40.0f, 0.0f),
              Vec2(260.0f, 66.0f)).outline = true;
    ui::label(s, "Note", &freeTime, "Watch a video to play on", 24.0f, colour::muted, Vec2(0.5f, 0.0f),
              Vec2(0.0f, 22.0f), Vec2(480.0f, 30.0f));
    fail.loaderDailyFreeTime = &loader(s, "loaderDailyFreeTime", daily, colour::green);
    daily.addListener([&fail] { fail.onClickDailyFreeTime(); });

    // The reward panel: videos of the pack for coins, or the countdown to its refill.
    pp::Object& reward = offer(s, "PanelReward", card, kRewardTint, "FREE COINS");
    pp::Button& video = playButton(s, "onClickShowAdsReward", reward, colour::blue);
    fail.CoinImage = &ui::icon(s, "CoinImage", &video.object(), "UI/coin", kCentre, Vec2(-30.0f, 0.0f), 50.0f,
                             colour::gold).object();
    // Wide enough for the countdown "00:00:29" that replaces "+10" while the pack refills.
    fail.CoinText = &ui::label(s, "CoinText", &video.object(), "+10", 42.0f, colour::white, kCentre, Vec2(62.0f, 0.0f),
                               Vec2(220.0f, 60.0f));
    fail.CoinText->outline = true;
    ui::label(s, "VideosCaption", &reward, "VIDEOS LEFT", 24.0f, colour::muted, Vec2(0.5f, 0.0f),
              Vec2(-22.0f, 22.0f), Vec2(220.0f, 30.0f));
    fail.VideoText = &ui::label(s, "VideoText", &reward, "10", 28.0f, colour::ink, Vec2(0.5f, 0.0f), Vec2(98.0f, 22.0f),
                                Vec2(60.0f, 32.0f));
    fail.loaderRewardVideo = &loader(s, "loaderRewardVideo", video, colour::blue);
    video.addListener([&fail] { fail.onClickShowAdsReward(); });
    reward.setActive(false);
    fail.PanelFreeTime = &freeTime;
    fail.PanelReward = &reward;

    // 20 s for 100 coins.
    pp::Button& buy = ui::button(s, "onClickBuyTimeForCoin", &card, kCentre, Vec2(0.0f, -118.0f), kOfferButton,
                                 colour::orange, "");
    ui::icon(s, "Clock", &buy.object(), "UI/clock", Vec2(0.0f, 0.5f), Vec2(58.0f, 0.0f), 56.0f);
    ui::label(s, "Text", &buy.object(), "+20 s", 50.0f, colour::white, kCentre, Vec2(-40.0f, 0.0f),
              Vec2(180.0f, 66.0f)).outline = true;
    pp::Object& price = s.create("Price", &buy.object());
    ui::shape(price, Vec2(1.0f, 0.5f), Vec2(-84.0f, 0.0f), Vec2(140.0f, 60.0f), colour::white, 30.0f, false);
    ui::icon(s, "Coin", &price, "UI/coin", Vec2(0.0f, 0.5f), Vec2(30.0f, 0.0f), 42.0f, colour::gold);
    ui::label(s, "Text", &price, "100", 34.0f, colour::ink, kCentre, Vec2(20.0f, 0.0f), Vec2(90.0f, 48.0f));
    buy.addListener([&fail] { fail.onClickBuyTimeForCoin(); });
    fail.BuyImage = buy.object().get<pp::Image>();

    // The answer to a press that paid nothing, over the balance for a moment.
    pp::Object& notice = s.create("FailNotice", &card);
    ui::shape(notice, kCentre, Vec2(0.0f, 196.0f), Vec2(540.0f, 64.0f), colour::coral, 32.0f, false);
    fail.NoticeText = &ui::label(s, "Text", &notice, "", 28.0f, colour::white, kCentre, Vec2(0.0f), Vec2(510.0f, 50.0f));
    fail.NoticeText->shrinkToFit = true;
    notice.setActive(false);
    fail.Notice = &notice;

    // The coins of a video fly over the card to the balance.
    pp::Object& coinTarget = s.create("CoinTarget");
    coinTarget.add<ScreenAnchor>().widget = &balanceCoin;
    pp::Object& flights = s.create("StoreCoin", &panel);
    auto& frame = flights.add<pp::Image>();
    frame.stretch();
    frame.color = Vec4(0.0f);
    auto& store = flights.add<StoreCoin>();
    store.animatedCoinTemplate = flyCoinTemplate(s);
    store.targetCoins = &coinTarget;
    store.coinUIText = fail.BalanceText;
    store.maxCoins = 10;
    store.flight = {0.5f, 0.9f, pp::Ease::InOutCubic, 0.25f};
}

} // namespace pairpile
