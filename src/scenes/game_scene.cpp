// The game scene (2), laid out as an editor would: the table and its edges, the doors, the
// camera, the tutorial hand, the HUD (scenes/game_hud.cpp) and the object that carries the
// game's controllers, with the editor fields and the control bindings set.
#include "scenes/scenes.h"

#include "content/game_content.h"
#include "ads/generate_ads.h"
#include "ads/interstitial_ads_script.h"
#include "ads/rewarded_ads_script.h"
#include "flow/level_times.h"
#include "flow/game.h"
#include "level/load_level_asset_by_url.h"
#include "level/save_current_level.h"
#include "play/borders.h"
#include "play/door_feedback.h"
#include "play/doors.h"
#include "play/pile_object.h"
#include "play/floor.h"
#include "play/game_star_manager.h"
#include "scenes/camera_layout.h"
#include "scenes/game_hud.h"
#include "scenes/screen_anchor.h"
#include "flow/chest_check.h"
#include "flow/fail.h"
#include "flow/finish_level.h"
#include "flow/finish_rewards.h"
#include "platform/animator.h"
#include "platform/ui.h"
#include "flow/game_controls.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "profile/run_state.h"
#include "profile/player.h"
#include "settings/click_sound.h"
#include "settings/panel_keys.h"

#include <tuple>

namespace pairpile {

namespace layout {
// Table top at y = 0; the pile grid (x -2.2..2.0, z -0.8..4.1) sits well inside the edges,
// and the doors stand at the front, inside the bottom edge, 1.8 apart.
constexpr float kTableHalfWidth = 3.2f;
constexpr float kTableHalfDepth = 5.2f;
// The walls are centred here and 0.4 thick, so they span 2.8 to 3.2 and their outer faces meet the
// table's side. The same holds along z, with 4.8 to 5.2.
constexpr float kEdgeX = 3.0f;
constexpr float kEdgeZ = 5.0f;
constexpr float kEdgeHeight = 16.0f;   // tall enough to stop a carried or thrown object
const pp::Vec3 kLeftDoor{-0.9f, 0.3f, -4.0f};
const pp::Vec3 kRightDoor{0.9f, 0.3f, -4.0f};
// Halfway between the two doors and 0.2 above their centres; a door moved along z needs this point
// moved with it.
const pp::Vec3 kMergePoint{0.0f, 0.5f, -4.0f};
// The camera stands in front of the table and looks down at about 65 degrees: 16.5 of height over
// 7.7 of depth to the target.
const pp::Vec3 kCamera{0.0f, 16.5f, -7.6f};
const pp::Vec3 kCameraTarget{0.0f, 0.0f, 0.1f};
} // namespace layout

namespace {

pp::Vec4 rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
const pp::Vec4 kSlotPad = rgb(0.18f, 0.22f, 0.38f);
const pp::Vec4 kSlotRim = rgb(0.98f, 0.98f, 1.0f);

// Adds a mesh and no collider, so these parts neither stop objects nor take presses; whatever
// needs either adds its own collider. The object is returned so that a caller can rotate it or
// fetch its renderer.
pp::Object& visual(pp::Scene& s, const char* name, pp::Object* parent, pp::MeshDesc mesh, pp::Vec4 color,
                   pp::Vec3 localPosition = pp::Vec3(0.0f)) {
    pp::Object& o = s.create(name, parent);
    o.setLocalPosition(localPosition);
    auto& renderer = o.add<pp::MeshRenderer>(std::move(mesh), color);
    renderer.gloss = 0.3f;
    return o;
}

// The object's position is the centre of the tall collider, so the rim has to be brought back down
// to the table. With position.y = 7 its local height is 0.25 - 7 = -6.75, which puts its centre at
// 0.25 and its body from 0 to 0.5. The Edge argument is the component that marks which side this
// is.
template <class Edge>
pp::Object& edge(pp::Scene& s, const char* tag, pp::Vec3 position, pp::Vec3 size) {
    pp::Object& o = s.create(tag);
    o.setTag(tag);
    o.setPosition(position);
    pp::Shape wall;
    wall.kind = pp::ShapeKind::Box;
    wall.size = size;
    auto& collider = o.add<pp::Collider>(wall);
    collider.pickable = false;  // a press near the edge is meant for the object behind it
    o.add<Edge>();
    // Only a low rim shows; the collider goes up past the drag height.
    visual(s, "rim", &o, {"roundedBox", {size.x, 0.5f, size.z}, 0.12f}, rgb(0.93f, 0.62f, 0.36f),
           pp::Vec3(0.0f, 0.25f - position.y, 0.0f));
    return o;
}

// A slot: a round pad in a ring, with two shutter leaves resting beside it. The pad is dark
// and the ring white, so that an object of any colour stands out in the slot. While a pair
// merges ("close" 1) the leaves slide over the pad; at rest, or on "open" 1, they slide back.
pp::Object& door(pp::Scene& s, const char* tag, pp::Vec3 position) {
    pp::Object& o = s.create(tag);
    o.setTag(tag);
    o.setPosition(position);
    // Relative to the door's origin at height 0.3, so the pad's centre lies at 0.06, just above
    // the table top. Ring and leaves are measured from the same value and follow it.
    const float padY = -0.24f;
    auto& pad = visual(s, "pad", &o, {"cylinder", {1.2f, 0.1f, 1.2f}}, kSlotPad, pp::Vec3(0.0f, padY, 0.0f));
    auto& ring = visual(s, "ring", &o, {"torus", {1.42f, 0.16f, 1.42f}, 0.09f}, kSlotRim,
                        pp::Vec3(0.0f, padY + 0.04f, 0.0f));
    // The feedback works on the renderers of the pad and ring made above, so those two come first.
    // Its sound source sits on the door itself.
    auto& feedback = o.add<DoorFeedback>();
    feedback.pad = pad.get<pp::MeshRenderer>();
    feedback.ring = ring.get<pp::MeshRenderer>();
    feedback.refusalSound = &o.add<pp::AudioSource>("reject");
    auto& animator = o.add<pp::Animator>();
    animator.sharpness = 16.0f;
    // The side factor mirrors one set of numbers. Shut, a leaf 0.6 wide at 0.31 covers 0.01 to
    // 0.61, so the pair closes over the pad's radius of 0.6 with a slit of 0.02. Open at 0.98 it
    // starts at 0.68, clear of the pad. A shut leaf also rides 0.1 higher, above the pad's top
    // face. The rules refer to the leaf by the name it was created with.
    for (const auto& [leaf, side] : {std::pair{"leafL", -1.0f}, std::pair{"leafR", 1.0f}}) {
        const pp::Vec3 open(side * 0.98f, padY + 0.02f, 0.0f);
        const pp::Vec3 shut(side * 0.31f, padY + 0.12f, 0.0f);
        visual(s, leaf, &o, {"roundedBox", {0.6f, 0.08f, 1.16f}, 0.04f}, rgb(0.33f, 0.66f, 0.98f), open);
        animator.rules.push_back({"close", 1, leaf, pp::Vec3(0.0f), shut});
        animator.rules.push_back({"", 0, leaf, pp::Vec3(0.0f), open});
    }
    return o;
}

} // namespace

// The order here follows the dependencies: content, then world objects, then the HUD, then the
// controllers that take references to these and to one another, and last the bindings. Moving a
// block up usually means that something it refers to does not exist yet.
void buildGameScene(pp::Scene& s) {
    using namespace layout;
    addGameContent(s.engine());

    pp::Object& camera = s.create("Main Camera");
    camera.setTag("MainCamera");
    camera.setPosition(kCamera);
    // The left-handed look-at takes +z as forward and needs a unit direction, hence the normalize.
    // The view must not run parallel to the up vector, so a camera straight above its target would
    // need another up.
    camera.setRotation(glm::quatLookAtLH(glm::normalize(kCameraTarget - kCamera), pp::Vec3(0.0f, 1.0f, 0.0f)));
    auto& lens = camera.add<pp::Camera>();
    lens.fieldOfView = 46.0f;
    lens.background = rgb(0.49f, 0.77f, 0.96f);

    pp::Object& table = s.create("Table");
    // Half of the 0.6 thickness below zero, which puts the top face at y = 0, the height the other
    // positions are measured from.
    table.setPosition(pp::Vec3(0.0f, -0.3f, 0.0f));
    pp::Shape top;
    top.kind = pp::ShapeKind::Box;
    top.size = pp::Vec3(2.0f * kTableHalfWidth, 0.6f, 2.0f * kTableHalfDepth);
    // Not pickable, so that the table does not take a press meant for the pile. Collider and mesh
    // share one size and cannot drift apart.
    table.add<pp::Collider>(top).pickable = false;
    table.add<pp::MeshRenderer>(pp::MeshDesc{"roundedBox", top.size, 0.25f}, rgb(0.98f, 0.80f, 0.55f)).gloss = 0.2f;

    // A tagged point without mesh or collider; the solid surface is the table's own collider.
    pp::Object& ground = s.create("ground");
    ground.setTag("ground");
    ground.setPosition(pp::Vec3(0.0f, -0.3f, 0.0f));

    // The pile is linked up in two steps: the ground and edges here, and the doors much further
    // down, once the Doors component has been created.
    PileTable& pile = pileTable(s);
    pile.ground = &ground;
    // The centre at 16 * 0.5 - 1 = 7 makes the wall run from -1 to 15. It starts below the table's
    // underside at -0.6, so no gap is left at the foot of the wall.
    pile.leftEdge = &edge<LeftBorder>(s, "leftBorder", {-kEdgeX, kEdgeHeight * 0.5f - 1.0f, 0.0f},
                                       {0.4f, kEdgeHeight, 2.0f * kTableHalfDepth});
    pile.rightEdge = &edge<RightBorder>(s, "rightBorder", {kEdgeX, kEdgeHeight * 0.5f - 1.0f, 0.0f},
                                         {0.4f, kEdgeHeight, 2.0f * kTableHalfDepth});
    pile.topEdge = &edge<TopBorder>(s, "topBorder", {0.0f, kEdgeHeight * 0.5f - 1.0f, kEdgeZ},
                                     {2.0f * kTableHalfWidth, kEdgeHeight, 0.4f});
    pile.bottomEdge = &edge<BottomBorder>(s, "bottomBorder", {0.0f, kEdgeHeight * 0.5f - 1.0f, -kEdgeZ},
                                           {2.0f * kTableHalfWidth, kEdgeHeight, 0.4f});

    // Filled bit by bit through this function: the world objects here, then the player, the
    // snapshot callback and the star manager. It must be complete before it is passed to
    // add<Doors>.
    Doors::Parts doorParts;
    doorParts.leftDoor = &door(s, "leftDoor", kLeftDoor);
    doorParts.rightDoor = &door(s, "rightDoor", kRightDoor);
    // The pale mat under both slots, its top 0.02 above the table. The same object later carries
    // the Doors and Floor components.
    pp::Object& floor = s.create("floor");
    floor.setTag("floor");
    floor.setPosition(pp::Vec3(0.0f, 0.01f, kMergePoint.z));
    visual(s, "doorArea", &floor, {"cylinder", {4.4f, 0.02f, 2.1f}}, rgb(1.0f, 0.94f, 0.80f));
    doorParts.area = &floor;
    pp::Object& merge = s.create("Door");
    merge.setTag("Door");
    merge.setPosition(kMergePoint);
    doorParts.mergePoint = &merge;

    pp::Object& sound = s.create("soundStar");
    sound.setTag("soundStar");
    doorParts.chime = &sound.add<pp::AudioSource>("star");

    pp::Object& hand = s.create("Hand");
    auto& handBody = hand.add<pp::Rigidbody>();
    // Without gravity the hand stays at the height it is given instead of dropping onto the pile.
    handBody.setUseGravity(false);
    pp::Shape palm;
    palm.kind = pp::ShapeKind::Sphere;
    palm.size = pp::Vec3(0.5f);
    auto& handCollider = hand.add<pp::Collider>(palm, true);
    // The hand points at an object by lying over it, so it must let the press through to that
    // object.
    handCollider.pickable = false;
    // A white cartoon glove pointing up the table, its fingertip on the object it shows.
    const pp::Vec4 glove = rgb(1.0f, 0.98f, 0.95f);
    // The right-hand rotation applies first: it tips a capsule standing along y onto z, pointing
    // up the table. The yaw then swings it flat, so 0 leaves the finger straight and -40 turns the
    // thumb towards -x. Swapped round, the yaw would spin the capsule about its own axis and have
    // no effect.
    const auto lying = [](float yawDegrees) {
        return glm::angleAxis(glm::radians(yawDegrees), pp::Vec3(0.0f, 1.0f, 0.0f)) *
               glm::angleAxis(glm::radians(90.0f), pp::Vec3(1.0f, 0.0f, 0.0f));
    };
    pp::Object& gloveRoot = s.create("glove", &hand);
    // The scale also applies to the offsets of the parts, so the palm's centre ends up 0.28 * 1.3
    // = 0.364 behind the hand's origin.
    gloveRoot.setLocalScale(pp::Vec3(1.3f));
    visual(s, "palm", &gloveRoot, {"sphere", {0.5f, 0.3f, 0.56f}}, glove, pp::Vec3(0.0f, 0.0f, -0.28f));
    visual(s, "finger", &gloveRoot, {"capsule", {0.18f, 0.62f, 0.18f}}, glove, pp::Vec3(0.04f, 0.04f, 0.2f))
        .setLocalRotation(lying(0.0f));
    visual(s, "thumb", &gloveRoot, {"capsule", {0.16f, 0.38f, 0.16f}}, glove, pp::Vec3(-0.27f, 0.0f, -0.12f))
        .setLocalRotation(lying(-40.0f));
    visual(s, "knuckles", &gloveRoot, {"capsule", {0.2f, 0.36f, 0.2f}}, glove, pp::Vec3(0.12f, 0.08f, -0.02f))
        .setLocalRotation(glm::angleAxis(glm::radians(90.0f), pp::Vec3(0.0f, 0.0f, 1.0f)));
    // Hidden from the start; Game receives the hand among its parts.
    hand.setActive(false);

    GameHud hud = buildGameHud(s);
    pp::Object& canvas = *hud.canvas;
    // The table, its rims and the pile on it in view, clear of the HUD at any window shape.
    auto& framing = camera.add<CameraFraming>();
    // The box runs from the table's underside, at -0.3 - 0.3 = -0.6, to 2.2 above its top, which
    // leaves height for the pile.
    framing.boxMin = pp::Vec3(-kTableHalfWidth, -0.6f, -kTableHalfDepth);
    framing.boxMax = pp::Vec3(kTableHalfWidth, 2.2f, kTableHalfDepth);
    // These names must match the ones given in buildGameHud, as the child found is used without a
    // check. The unlock note is added separately because it is a child of the goal disc and not of
    // the canvas.
    for (const char* piece : {"StarBar", "LevelBadge", "TimePanel", "BtnPause", "BtnLight", "BtnStopTime",
                              "LeftLevelBtn", "RightLevelBtn"})
        framing.hud.push_back(canvas.child(piece)->get<pp::Widget>());
    framing.hud.push_back(hud.RightLevelBtn->child("UnlockNote")->get<pp::Widget>());

    // Floor is given both labels further down, so they have to exist even though their parent
    // stays inactive.
    pp::Object& debugDoors = s.create("DoorSlots", &canvas);
    pp::Text& slotLeft = s.create("left", &debugDoors).add<pp::Text>("null");
    pp::Text& slotRight = s.create("right", &debugDoors).add<pp::Text>("null");
    debugDoors.setActive(false);  // a readout for the developer, not for players

    // The stars fly through the scene while their goal is a HUD icon. This object stands in the
    // scene as their target, tied to the icon by its anchor.
    pp::Object& starTarget = s.create("StarTarget");
    starTarget.add<ScreenAnchor>().widget = hud.starIcon;
    pp::Object& stars = s.create("GameStarManager");
    auto& starManager = stars.add<GameStarManager>(GameStarManager::Parts{
        s.engine().resources().load("Templates/flyStar"), &starTarget, hud.starText, 8,
        {0.45f, 0.8f, pp::Ease::InOutCubic, 0.4f}});

    pp::Object& controller = s.create("GameController");
    // Comes first on the controller, since many of the components below take the player by
    // reference in their constructors.
    auto& player = controller.add<Player>();
    doorParts.player = &player;
    auto& save = controller.add<SaveCurrentLevel>();
    // Lets Doors drop a pair from the saved level without knowing about SaveCurrentLevel. The
    // callback holds a checked handle instead of a plain reference, so a call after that component
    // is gone does nothing.
    doorParts.forgetPair = [snapshot = pp::Ref<SaveCurrentLevel>(save)](int kind) {
        if (snapshot) snapshot->clearPair(kind);
    };
    doorParts.stars = &starManager;
    auto& doors = floor.add<Doors>(doorParts);
    floor.add<Floor>(doors, &slotLeft, &slotRight);
    // Closes the loop left open above: the pile existed before the doors, which in turn needed the
    // player and the star manager.
    pile.doors = &doors;
    auto& loader = addLevelPackComponents(controller, hud, player, save);
    auto& times = controller.add<LevelTimes>(player, LevelTimes::Widgets{hud.TimePanel, hud.TextTime});
    // Designated initialisers must follow the order in which Widgets declares its fields, so a new
    // entry goes at its declared place and not simply at the end.
    auto& events = controller.add<GameControls>(doors, player, times, GameControls::Widgets{
        .TextLevel = hud.TextLevel,
        .TextFinishedLevel = hud.TextFinishedLevel,
        .TextLight = hud.TextLight,
        .TextStopTime = hud.TextStopTime,
        .BtnPause = hud.BtnPause,
        .BtnLight = hud.BtnLight,
        .BtnStopTime = hud.BtnStopTime,
        .LeftLevelBtn = hud.LeftLevelBtn,
        .RightLevelBtn = hud.RightLevelBtn,
        .PanelPause = hud.PanelPause,
        .PanelFail = hud.PanelFail,
        .PanelFinishLevel = hud.PanelFinishLevel,
        .PanelNewPacks = hud.PanelNewPack,
        .PanelNewLevelPack = hud.PanelNewLevelPack,
        .StopTime_bg = hud.StopTime_bg,
        .Sound_StopTime = &controller.add<pp::AudioSource>("timeStop"),
    });
    auto& interstitial = controller.add<InterstitialAdsScript>();
    const GameSettings& settings = gameSettings(s.engine());
    interstitial.gameId = settings.adsGameId;
    interstitial.testMode = settings.adsTestMode;
    // Fail was added while the HUD was built, by layoutFailPanel, so it is fetched here and not
    // created again.
    Fail& fail = *hud.PanelFail->get<Fail>();
    auto& rewarded = controller.add<RewardedAdsScript>(player, times, save, fail);
    rewarded.gameId = settings.adsGameId;
    rewarded.testMode = settings.adsTestMode;
    // Fail and the rewarded ads refer to each other. The ads take Fail in their constructor, so
    // the way back can be set only now, once they exist.
    fail.videos = &rewarded;
    controller.add<GenerateAds>(player, interstitial);
    controller.add<ChestCheck>(player);
    // Added after the components it works with, because its parts refer to them directly and these
    // must already be there.
    auto& game = controller.add<Game>(Game::Parts{
        .player = player,
        .saveCurrentLevel = save,
        .loadLevelAssetByUrl = loader,
        .levelTimes = times,
        .gameControls = events,
        .stars = starManager,
        .hand = hand,
        .panelPause = hud.PanelPause,
        .effectLeft = hud.EffectFinishLevelLeft,
        .effectRight = hud.EffectFinishLevelRight,
        .winSound = &controller.add<pp::AudioSource>("win"),
    });

    // Added here and not in finishPanel because it also needs Fail, which the finish panel's own
    // layout has no access to.
    hud.finishRewards->add<FinishRewards>(*hud.finishStarText, *hud.finishCoinText, fail);

    hud.packProgress->add<FinishLevel>(player, FinishLevel::Widgets{
                                                   .slider = hud.slider,
                                                   .ProgressText = hud.ProgressText,
                                                   .Container1 = hud.Container1,
                                                   .slider2 = hud.slider2,
                                                   .ProgressText2 = hud.ProgressText2,
                                                   .Container2 = hud.Container2,
                                                   .PanelNewPack = hud.PanelNewPack,
                                                   .effect = packConfettiTemplate(s),
                                               });
    hud.packProgress->add<pp::AudioSource>("chest");

    // The controls, bound as the editor binds them. The pause button also gets GameControls'
    // own listener when GameControls starts.
    hud.BtnPause->addListener([&game] { game.openPauseGame(); });
    // One press makes two separate calls on Game, closePausePanel and resumeGame. The bindings
    // belong together; Esc and Return on the pause panel go through this same button.
    hud.resumeGame->addListener([&game] { game.closePausePanel(); });
    hud.resumeGame->addListener([&game] { game.resumeGame(); });
    // The five ways to the menu, from the pause, fail, new-level-pack, end-of-levels and error
    // panels, share one operation.
    hud.pauseMenu->addListener([&game] { game.goMainMenu(); });
    hud.resetLevel->addListener([&game] { game.resetLevel(); });
    hud.failMenu->addListener([&game] { game.goMainMenu(); });
    hud.goNextLevel->addListener([&game] { game.goNextLevel(); });
    hud.newLevelPackMenu->addListener([&game] { game.goMainMenu(); });
    hud.levelPacks.endMenu->addListener([&game] { game.goMainMenu(); });
    hud.levelPacks.errorMenu->addListener([&game] { game.goMainMenu(); });

    // The keyboard: Esc pauses and resumes, Return goes on from the finish panel.
    auto& keys = controller.add<PanelKeys>();
    // Esc on a level-pack panel is a phone's Back: to the menu, or the alert closed; the
    // later panels of the list lie over the earlier ones.
    const LevelPackPanels& packs = hud.levelPacks;
    // An entry is a panel, the button Esc stands for and the button Return stands for. On
    // LoadNewLevels, for instance, Esc presses menu and Return presses DownloadAssetBtn. The
    // finish panel has no button for Esc, hence its null.
    keys.panels = {
        {hud.PanelPause, hud.resumeGame, hud.resumeGame},
        {hud.PanelFinishLevel, nullptr, hud.goNextLevel},
        {packs.EndOfLevelsPanel, packs.endMenu, packs.endMenu},
        {packs.LoadNewLevels, packs.menu, packs.DownloadAssetBtn},
        {packs.ErroPanel, packs.errorMenu, packs.TryAgainBtn},
        {packs.AlertPanel, packs.closeAlert, packs.closeAlert},
    };
    // Panels are matched by object name across the scene. A name that matches nothing is passed
    // over silently, so renaming a panel means changing this list too. ErroPanel and AlertPanel
    // stand in both lists.
    for (const char* panel : {"PanelFail", "PanelNewPack", "PanelNewLevelPack", "ErroPanel", "AlertPanel"})
        for (pp::Object* o : s.objects())
            if (o->name() == panel) keys.blocking.push_back(o);
    keys.pause = hud.BtnPause;
    // Stays last, after the HUD and its panels have been created, so that their buttons are there
    // to be found.
    clickOnEveryButton(s);
}

} // namespace pairpile
