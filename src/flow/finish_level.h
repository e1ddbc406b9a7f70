// FinishLevel: the pack progress panel inside the finish panel. Object packs are revealed as
// the player advances (pack p + 1 after the level at entry p of newPacksLevel); this shows how
// far the player has come within the current pack span.
//
// It works once per game scene, when the finish panel first comes up (after the win has
// raised Level): it computes the new percentage, stores it (and, on reaching 100, counts the
// pack as revealed) before anything animates, so leaving early loses nothing. Then bar 1
// climbs one percent per frame to the new value; or, on 100, bar 2 climbs one percent every
// 0.08 s of game time, a celebration plays and the new-pack panel opens.
//
// Percentages are whole numbers. The first text shows the stored value followed by "%"; the
// animated ones are followed by " %".
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class AudioSource;
class Slider;
class Text;
} // namespace pp

namespace pairpile {

class Player;

class FinishLevel : public pp::ComponentOf<FinishLevel> {
public:
    // The two progress bars (each a slider, its text and its container), the new-pack panel
    // and the celebration (a template).
    struct Widgets {
        pp::Slider* slider = nullptr;
        pp::Text* ProgressText = nullptr;
        pp::Object* Container1 = nullptr;
        pp::Slider* slider2 = nullptr;
        pp::Text* ProgressText2 = nullptr;
        pp::Object* Container2 = nullptr;
        pp::Object* PanelNewPack = nullptr;
        pp::Object* effect = nullptr;
    };
    FinishLevel(Player& player, const Widgets& widgets);

    void start() override;

    void initSlider();
    pp::Task startProgress();
    pp::Task startProgress2();

    // Read by tests and the driver.
    bool animating() const { return isProgress; }
    int target() const { return static_cast<int>(futureProgress); }

private:
    pp::Ref<pp::Slider> slider;
    pp::Ref<pp::Text> ProgressText;
    pp::Ref<pp::Object> Container1;
    pp::Ref<pp::Slider> slider2;
    pp::Ref<pp::Text> ProgressText2;
    pp::Ref<pp::Object> Container2;
    pp::Ref<pp::Object> PanelNewPack;
    pp::Ref<pp::Object> effect;
    pp::Ref<pp::AudioSource> audioSource;
    pp::Ref<Player> player;
    bool isProgress = true;
    int maxValue = 0;
    int currentValue = 0;
    float futureProgress = 0.0f;
    float currentProgress = 0.0f;
};

} // namespace pairpile
