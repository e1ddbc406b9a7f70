// FinishLevel: the pack progress arithmetic and the two bar animations.
#include "flow/finish_level.h"

#include "platform/audio.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/tunables.h"

#include <algorithm>
#include <string>

namespace pairpile {

namespace {

constexpr double kFillStep = 0.08;       // seconds per percent of bar 2
constexpr double kEffectLife = 1.0;
constexpr double kCelebration = 1.5;

// The cast drops any fraction, so 99.9 would read as 99.
std::string percent(float value, const char* suffix) { return std::to_string(static_cast<int>(value)) + suffix; }

// The bar and its text are tested separately, so a panel lacking one still updates the other.
void setBar(const pp::Ref<pp::Slider>& bar, const pp::Ref<pp::Text>& text, float value, const char* suffix) {
    if (bar) bar->value = value;
    if (text) text->text = percent(value, suffix);
}

void show(const pp::Ref<pp::Object>& o, bool shown) {
    if (o) o->setActive(shown);
}

bool soundOn() { return Profile{}.soundOn(); }

} // namespace

FinishLevel::FinishLevel(Player& player, const Widgets& w)
    : slider(w.slider), ProgressText(w.ProgressText), Container1(w.Container1), slider2(w.slider2),
      ProgressText2(w.ProgressText2), Container2(w.Container2), PanelNewPack(w.PanelNewPack), effect(w.effect),
      player(&player) {}

void FinishLevel::start() {
    audioSource = object().get<pp::AudioSource>();
    if (player) initSlider();
}

// Level is already one past the level just won, hence the - 1 when counting levels done in the
// span. With entries 10 and 20, P = 1 and level 16, the span is 10, 5 levels are done and the
// target is 50.
void FinishLevel::initSlider() {
    const auto& packs = tune::kNewPackLevels;
    const int P = player->packsRevealed();
    const int level = player->level();
    // This test also keeps packs[P] below within the table.
    if (P < 0 || P >= static_cast<int>(packs.size())) {
        // Every pack is out: a full bar, nothing more to reveal.
        show(Container1, true);
        setBar(slider, ProgressText, 100.0f, " %");
        // No task starts on this path, so the flag is cleared here or animating() would stay true.
        isProgress = false;
        return;
    }
    if (P != 0) {
        maxValue = packs[P] - packs[P - 1];
        currentValue = level - packs[P - 1] - 1;
    } else {
        maxValue = packs[0];
        currentValue = level - 1;
    }
    // Read before setPackProgress() overwrites it, because the animation climbs from this old
    // value.
    const float stored = player->packProgress();
    if (slider) slider->maxValue = 100.0f;
    setBar(slider, ProgressText, stored, "%");

    // Only a Level changed by hand leaves the span; the bar never shows outside 0..100.
    futureProgress = static_cast<float>(std::clamp(currentValue * 100 / maxValue, 0, 100));
    currentProgress = stored;
    player->setPackProgress(futureProgress);

    if (futureProgress >= 100.0f) {
        // The next span starts from 0, while futureProgress keeps 100 as the target of bar 2.
        player->setPackProgress(0.0f);
        show(Container2, true);
        if (slider2) {
            slider2->maxValue = 100.0f;
            slider2->value = 0.0f;
        }
        player->setPacksRevealed(P + 1);
        startTask(startProgress2(), "startProgress2");
        return;
    }
    show(Container1, true);
    startTask(startProgress(), "startProgress");
}

// Waiting for the end of the frame first lets the stored value be drawn before the climb. From 40
// to 60 takes 20 steps, one a frame.
pp::Task FinishLevel::startProgress() {
    co_await pp::endOfFrame();
    while (true) {
        // Counting up from a stored value at or past the new one would never meet it.
        currentProgress = std::min(currentProgress + 1.0f, futureProgress);
        setBar(slider, ProgressText, currentProgress, " %");
        if (currentProgress >= futureProgress) isProgress = false;
        if (!isProgress) co_return;
        co_await pp::endOfFrame();
    }
}

// Climbs from the stored percentage to 100: from 80 that is 20 steps, or 1.6 s.
pp::Task FinishLevel::startProgress2() {
    co_await pp::seconds(kFillStep);
    while (true) {
        currentProgress = std::min(currentProgress + 1.0f, futureProgress);
        setBar(slider2, ProgressText2, currentProgress, " %");
        if (currentProgress >= futureProgress) break;
        co_await pp::seconds(kFillStep);
    }
    if (soundOn() && audioSource) audioSource->play();
    if (effect && Container2) {
        pp::Object& made = scene().instantiate(*effect, Container2.get());
        // The effect lives 1 s, less than the 1.5 s wait below, so it ends before its parent
        // Container2 is hidden.
        scene().destroy(made, kEffectLife);
    }
    co_await pp::seconds(kCelebration);
    isProgress = false;
    show(PanelNewPack, true);
    // Bar 1 returns at 0, matching the progress stored by initSlider().
    setBar(slider, ProgressText, 0.0f, " %");
    show(Container1, true);
    setBar(slider2, ProgressText2, 0.0f, " %");
    show(Container2, false);
}

} // namespace pairpile
