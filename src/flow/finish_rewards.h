// FinishRewards: the finish panel's line of what the level earned, beside the pack progress:
// the stars its merges paid (tmpStar) and the coins its videos paid at the fail panel.
//
// Each showing counts both up from 0 to their figures in kCountSeconds of game time, the last
// frame landing on the figure exactly; a figure of 0 shows "0", others "+N".
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <string>

namespace pp {
class Text;
}

namespace pairpile {

class Fail;

class FinishRewards : public pp::ComponentOf<FinishRewards> {
public:
    // The two figures' texts, and the scene's fail panel, which pays for coin videos.
    FinishRewards(pp::Text& starText, pp::Text& coinText, Fail& fail);

    static constexpr double kCountSeconds = 0.8;

    void onEnable() override;              // takes the figures and starts counting from 0
    void update() override;

    int stars() const { return stars_; }
    int coins() const { return coins_; }

    static std::string rewardText(int amount);  // 0 → "0", 24 → "+24"

private:
    void show(double fraction);

    pp::Ref<pp::Text> StarText;
    pp::Ref<pp::Text> CoinText;
    pp::Ref<Fail> fail;

    int stars_ = 0;
    int coins_ = 0;
    double elapsed_ = 0.0;
};

} // namespace pairpile
