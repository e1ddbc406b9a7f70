// What the player hears and sees for a touch in the game scene: a door refusing an object of
// another kind answers with one "no" and a red flash, and the HUD's buttons click as the
// menu's do.
#include "support/flow_fixture.h"

#include "platform/audio.h"
#include "platform/render.h"
#include "play/door_feedback.h"

using testing_support::FlowGame;

namespace {

struct GameFeedback : ::testing::Test {
    FlowGame f{true};
    // The cast is to a reference, so an engine running with another audio backend throws
    // std::bad_cast here instead of yielding a null.
    pp::NullAudio& audio() { return dynamic_cast<pp::NullAudio&>(f.g.engine->audio()); }
    void SetUp() override {
        f.profile().setSoundOn(1);
        f.addLevels(2, 3);
        f.start(2);
        f.g.frames(150);  // the pile settles, far from the doors
    }
    // Clearing the velocity after the move keeps the speed the object had in the pile from
    // carrying it off the spot. The sign of x picks the side: the tests use -0.3 for the left door
    // and 0.4 for the right.
    void dropNearDoors(pp::Object& o, float x) {
        o.setPosition(pp::Vec3(x, 1.5f, -3.6f));
        o.get<pp::Rigidbody>()->setVelocity(pp::Vec3(0.0f));
    }
    pp::MeshRenderer& pad(const char* door) { return *f.scene().find(door)->child("pad")->get<pp::MeshRenderer>(); }
};

} // namespace

TEST_F(GameFeedback, ARefusedObjectGetsOneNoAndARedFlashOfTheDoor) {
    pp::Object& first = *f.object("2");
    dropNearDoors(first, -0.3f);
    // Waits at most 300 frames for the left door to take the object; the assertion below tells a
    // timeout from success.
    for (int i = 0; i < 300 && testing_support::doors().left() != &first; ++i) f.g.frames(1);
    ASSERT_EQ(testing_support::doors().left(), &first);
    // Colour and position are copied before the refusal, as the end of the test compares the live
    // pad with them.
    const pp::Vec4 rest = pad("rightDoor").color;
    const pp::Vec3 home = pad("rightDoor").object().localPosition();
    // An infinite coordinate would equal itself in the last check, so it is ruled out here.
    EXPECT_TRUE(std::isfinite(home.x) && std::isfinite(home.y) && std::isfinite(home.z));
    EXPECT_EQ(audio().played("reject"), 0);

    dropNearDoors(*f.object("3"), 0.4f);
    bool flashed = false;
    float reddest = 0.0f;
    // The flash is brief, so every frame is sampled and the strongest value kept.
    for (int i = 0; i < 20; ++i) {
        f.g.frames(1);
        flashed = flashed || f.scene().find("rightDoor")->get<pairpile::DoorFeedback>()->flashing();
        // Red minus green ignores mere brightening: a pad going from grey to white stays at 0,
        // while red 0.9 with green 0.3 gives 0.6.
        reddest = std::max(reddest, pad("rightDoor").color.r - pad("rightDoor").color.g);
    }
    EXPECT_TRUE(flashed);
    EXPECT_GT(reddest, 0.4f) << "the pad never turned red";
    EXPECT_EQ(audio().played("reject"), 1) << "one refusal, one sound, however many steps it takes";
    EXPECT_FALSE(f.scene().find("leftDoor")->get<pairpile::DoorFeedback>()->flashing());

    f.g.frames(60);  // the flash fades back to the pad's own colour
    EXPECT_FALSE(f.scene().find("rightDoor")->get<pairpile::DoorFeedback>()->flashing());
    EXPECT_NEAR(glm::distance(pad("rightDoor").color, rest), 0.0f, 1e-4f);
    EXPECT_EQ(pad("rightDoor").object().localPosition(), home);
}

TEST_F(GameFeedback, ARefusalIsSilentWithTheSoundOff) {
    f.profile().setSoundOn(0);
    pp::Object& first = *f.object("2");
    dropNearDoors(first, -0.3f);
    for (int i = 0; i < 300 && testing_support::doors().left() != &first; ++i) f.g.frames(1);
    dropNearDoors(*f.object("3"), 0.4f);
    bool flashed = false;
    for (int i = 0; i < 20; ++i) {
        f.g.frames(1);
        flashed = flashed || f.scene().find("rightDoor")->get<pairpile::DoorFeedback>()->flashing();
    }
    EXPECT_EQ(audio().played("reject"), 0);
    // Proves that the refusal did happen, without which a count of zero sounds would mean nothing.
    EXPECT_TRUE(flashed);
}

TEST_F(GameFeedback, TheGameScenesButtonsClickLikeTheMenus) {
    // Counts are compared with this starting value, so clicks played during the set-up do not
    // matter.
    const int before = audio().played("click");
    f.click("BtnPause");
    f.g.frames(1);
    EXPECT_EQ(audio().played("click"), before + 1);
    f.click("resumeGame");
    f.g.frames(1);
    EXPECT_EQ(audio().played("click"), before + 2);
    f.profile().setSoundOn(0);
    f.click("BtnPause");
    f.g.frames(1);
    EXPECT_EQ(audio().played("click"), before + 2);
}
