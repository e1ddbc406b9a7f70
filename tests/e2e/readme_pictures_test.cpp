// The README's pictures, drawn by the real game in a window (under Xvfb): the main menu,
// level 1 with the hand, an object carried under the pointer, a merge, the finish panel, the
// fail panel and the ranking board.
// They land in build/artifacts/readme_*.png; `make screenshots` copies them to docs/pictures.
#include "platform/ui.h"
#include "support/game_state.h"
#include "ranking/json_helper.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"
#include "support/window_test.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {



class ReadmePictures : public testing_support::WindowTest {
protected:
    void SetUp() override {
        // The same files on every run: `make screenshots` on a clean tree leaves it clean.
        repeatable_ = true;
        open(576, 1024, /*offscreen=*/false);
        if (IsSkipped()) return;
        pairpile::Profile(prefs()).setStartingGoodsGiven(true);
    }
    pp::Prefs& prefs() { return engine_->prefs(); }
    // A few anti-aliased pixels at the pile's edges still differ from run to run; a picture
    // that differs from the one in docs/pictures by no more than that is that picture, byte for
    // byte, so `make screenshots` changes only the pictures whose screens changed.
    void shoot(const std::string& name) {
        const std::string file = "readme_" + name + ".png";
        WindowTest::shoot(file, 300);
        const std::filesystem::path kept = std::filesystem::path(PAIRPILE_SOURCE_DIR) / "docs/pictures" / (name + ".png");
        if (!std::filesystem::exists(kept)) return;
        const auto before = pp::Pictures::loadPng(kept.string());
        if (!before || before->width != shot_.width || before->height != shot_.height) return;
        std::size_t differing = 0;
        for (std::size_t i = 0; i + 3 < shot_.rgba.size(); i += 4)
            differing += !std::equal(shot_.rgba.begin() + i, shot_.rgba.begin() + i + 4, before->rgba.begin() + i);
        if (differing > kSamePictureUpToPixels) return;
        std::filesystem::copy_file(kept, testing_support::artifactPath(file),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static constexpr std::size_t kSamePictureUpToPixels = 16;
    void menuProfile() {
        pairpile::Profile(prefs()).setLevel(12);
        pairpile::Profile(prefs()).setLastChestLevel(10);
        pairpile::Profile(prefs()).setStars(640);
        pairpile::Profile(prefs()).setCoins(245);
    }
};

TEST_F(ReadmePictures, MainMenu) {
    menuProfile();
    engine_->loadSceneNow(pairpile::kMenuScene);
    frames(60);
    shoot("menu");
}

TEST_F(ReadmePictures, LevelOneWithTheHand) {
    pairpile::Profile(prefs()).setLevel(1);
    engine_->loadSceneNow(pairpile::kGameScene);
    // The hand shows the first pair the way to the doors, again and again; caught early on a
    // trip once the pile has settled.
    frames(150);
    pp::Object* hand = &object("Hand");
    ASSERT_TRUE(hand && hand->activeInHierarchy()) << "level 1 shows no hand";
    bool restarted = false;
    for (int i = 0; i < 600 && !restarted; ++i) {
        const pp::Vec3 before = hand->position();
        frames(1);
        restarted = glm::length(hand->position() - before) > 0.5f;
    }
    ASSERT_TRUE(restarted) << "the hand never went back to the pile";
    frames(12);
    shoot("level1");
}

TEST_F(ReadmePictures, AnObjectCarriedUnderThePointer) {
    pairpile::Profile(prefs()).setLevel(7);
    engine_->device().seed(5);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(150);
    pp::Camera& camera = *pp::Camera::main(*engine_->scene());
    auto screenOf = [&](const pp::Vec3& world) {
        const pp::Vec3 s = camera.worldToScreen(world);
        return pp::Vec2(s.x, s.y);
    };
    pp::Object* carried = nullptr;
    for (pp::Object* o : engine_->scene()->findAllWithTag("object"))
        if (!carried || o->position().x > carried->position().x) carried = o;  // a green apple with this seed
    ASSERT_TRUE(carried);
    const pp::Vec2 from = screenOf(carried->position());
    const pp::Vec2 to = screenOf(pp::Vec3(0.6f, 0.0f, -1.2f));
    input_->queue([from](pp::Input& in) { in.pressPointer(from); });
    frames(1);
    for (int i = 1; i <= 30; ++i) {
        const pp::Vec2 at = from + (to - from) * (static_cast<float>(i) / 30.0f);
        input_->queue([at](pp::Input& in) { in.movePointer(at); });
        frames(1);
    }
    frames(10);
    ASSERT_LT(glm::length(screenOf(carried->position()) - to), 30.0f) << "the object is not under the pointer";
    // Where the finger is, drawn as a phone shows touches: a soft disc.
    pp::Object& touch = engine_->scene()->create("touch", &engine_->scene()->findObjectOfType<pp::Canvas>()->object());
    auto& disc = touch.add<pp::Image>();
    const float scale = disc.scaleFactor();
    disc.place(pp::Vec2(0.0f), to / scale, pp::Vec2(84.0f));
    disc.cornerRadius = 42.0f;
    disc.color = pp::Vec4(1.0f, 1.0f, 1.0f, 0.35f);
    frames(2);
    shoot("carry");
    input_->queue([](pp::Input& in) { in.releasePointer(); });
    frames(1);
}

TEST_F(ReadmePictures, APairMerging) {
    pairpile::Profile(prefs()).setLevel(2);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(120);
    pp::Ref<pp::Object> first = engine_->scene()->find("1");
    pp::Ref<pp::Object> twin = engine_->scene()->find("1 (Clone)");
    ASSERT_TRUE(first && twin);
    first->setPosition(pp::Vec3(-0.3f, 1.5f, -3.6f));
    twin->setPosition(pp::Vec3(0.3f, 2.5f, -3.6f));
    bool burst = false;
    for (int i = 0; i < 900 && !burst; ++i) {
        frames(1);
        burst = engine_->scene()->find("starEffect(Clone)") != nullptr;
    }
    ASSERT_TRUE(burst) << "the pair never merged";
    frames(8);
    shoot("merge");
}

TEST_F(ReadmePictures, TheFinishPanel) {
    pairpile::Profile(prefs()).setLevel(4);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(60);
    // What the level's pairs would have paid had they been merged by hand: the panel counts it up.
    testing_support::play().stars = 4 * static_cast<int>(engine_->scene()->findAllWithTag("object").size() / 2);
    for (pp::Object* o : engine_->scene()->findAllWithTag("object")) engine_->scene()->destroy(*o);
    frames(90);
    ASSERT_TRUE(shown("PanelFinishLevel"));
    shoot("finish");
}

TEST_F(ReadmePictures, TheFailPanel) {
    pairpile::Profile(prefs()).setLevel(6);
    pairpile::Profile(prefs()).setCoins(230);
    pairpile::Profile(prefs()).setSavedLevelSeconds(1);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(60);
    ASSERT_TRUE(shown("PanelFail"));
    shoot("fail");
}

TEST_F(ReadmePictures, TheRankingBoard) {
    menuProfile();
    pairpile::Profile(prefs()).setCountry("Germany");
    const struct { const char* name; const char* code; int level; } players[] = {
        {"Mia", "de", 482}, {"Noah", "fr", 455}, {"Aiko", "jp", 431}, {"Liam", "ie", 397}, {"Emma", "se", 380},
        {"Lucas", "br", 366}, {"Sofia", "es", 341}, {"Mateo", "ar", 329}, {"Chloe", "ca", 318}, {"Leo", "it", 305},
        {"Amara", "ng", 14}, {"Finn", "nl", 13}, {"You", "de", 12}, {"Zara", "in", 12}, {"Ivan", "ua", 11}};
    std::vector<pairpile::PlayerPosition> rows;
    int n = 0;
    for (const auto& p : players) {
        pairpile::PlayerPosition row;
        row.playerId = n == 12 ? engine_->device().deviceId() : "opaque-" + std::to_string(n);
        row.name = p.name;
        row.countryCode = p.code;
        row.level = p.level;
        row.position = n < 10 ? n + 1 : 1838 + n;
        rows.push_back(row);
        ++n;
    }
    testing_support::rankingLists().playerGlobalPositions = rows;
    testing_support::rankingLists().playerLocalPositions = rows;
    engine_->loadSceneNow(pairpile::kMenuScene);
    frames(5);
    click("btnRanking");
    // Reachability depends on the machine; the board is what the picture shows.
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(5);
    // Down to the marker: the last of the top ten above it, the rows around the player below.
    auto* scroll = object("Viewport").get<pp::ScrollRect>();
    scroll->content->anchoredPosition.y = 1540.0f;
    frames(20);
    shoot("ranking");
    testing_support::rankingLists().playerGlobalPositions.reset();
    testing_support::rankingLists().playerLocalPositions.reset();
}

} // namespace
