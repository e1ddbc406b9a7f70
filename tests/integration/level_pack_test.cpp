// Levels beyond the built-in ones in the real game scene, with the real game server on
// loopback: the download panel and its percentage, the pile laid out from the cached pack, a
// later start from the cache without a request, the faults that show the error panel and
// leave nothing cached, trying again, the support mail, and the new-pack panel's objects.
#include "flow/game.h"
#include "level/load_level_asset_by_url.h"
#include "level/pack_templates.h"
#include "level/pile_grid.h"
#include "platform/vibrator.h"
#include "platform/archive.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "play/pile_object.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "scenes/scenes.h"
#include "support/game_server.h"
#include "support/held_work.h"
#include "support/slow_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using testing_support::GameServer;

namespace {

std::string readFile(const fs::path& file) {
    // A file that cannot be opened gives an empty string, not an error, so a missing file and an
    // empty one look the same to the caller.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeFile(const fs::path& file, const std::string& bytes) {
    // The parent folders are made first because a new data folder has no cache tree yet. The
    // stream is a temporary that closes at the end of its statement, so the bytes are written out
    // before the caller goes on.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

const fs::path kBuiltPack41 = GameServer::builtPacks() / "levelPack_41.pak";

// Pair templates of `level` in the built pack.
int pairsIn(const fs::path& pack, int level) {
    // Names are probed from "41_1.tpl" upwards and counting stops at the first gap, the same rule
    // the game's table keeps. An archive that does not open counts as 0 pairs, which the callers
    // have to rule out themselves.
    auto archive = pp::openArchive(pack);
    int n = 0;
    while (archive && archive->contains(std::to_string(level) + "_" + std::to_string(n + 1) + ".tpl")) ++n;
    return n;
}

// The real game scene over an in-memory store and a data folder of its own.
struct PackGame {
    // `offFrame`: where the engine runs off-frame work (the pack read); none: its own threads.
    explicit PackGame(const fs::path& data, std::function<void(std::function<void()>)> offFrame = {}) : data(data) {
        pp::log::init(false);
        pp::log::drain();
        pp::Services s;
        s.vibrator = std::make_unique<pp::RecordingVibrator>();
        s.ads = pp::makeTestAds();
        // The plain pointers `device` and `input` are taken before the objects are moved into the
        // services. The engine owns them from then on, so both pointers are good for as long as
        // `engine` lives.
        auto scripted = std::make_unique<pp::ScriptedDevice>("pack-test");
        scripted->seed(5);
        device = scripted.get();
        s.device = std::move(scripted);
        s.physics = [] { return pp::makeNullWorld(); };
        auto queued = std::make_unique<pp::QueuedInput>();
        input = queued.get();
        s.input = std::move(queued);
        s.dataDir = data;
        s.offFrame = std::move(offFrame);
        engine = std::make_unique<pp::Engine>(std::move(s));
        pairpile::registerGame(*engine);
    }

    pairpile::Profile profile() { return pairpile::Profile(engine->prefs()); }
    // The level goes into the profile before the scene loads, because the scene reads it from
    // there to decide which pile to build.
    void start(int level) {
        profile().setLevel(level);
        restart();
    }
    // The scene's first frame, then frames until a read of the cached pack has ended.
    void restart() {
        engine->loadSceneNow(pairpile::kGameScene);
        frames(1);
        // The frame before this lets the scene start, so reading() is asked after a read could
        // have begun. With no cached pack there is nothing to wait for and this returns at once.
        EXPECT_TRUE(runUntil([&] { return !loader().reading(); })) << "the pack read never ended";
    }
    void frames(int n) {
        // Frames have a fixed step of 0.02 s, so 60 of them are 1.2 s of game time however long
        // they really take.
        for (int i = 0; i < n; ++i) engine->frame(0.02);
    }
    // Frames until `done`, with a moment between them for the server; false after 20 s.
    bool runUntil(const std::function<bool()>& done, const std::function<void()>& eachFrame = {}) {
        // The limit runs on the real clock, since game time can stand still behind a panel and the
        // server works in real time anyway.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is looked at before the clock, so one that already holds costs no frame.
        // `eachFrame` runs between a frame and the next look at the condition, which lets a caller
        // record the very frame that ends the wait.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames(1);
            if (eachFrame) eachFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }

    // The search result is dereferenced directly, so this and loader() may be called only while
    // the game scene is loaded.
    pairpile::Game& game() { return *scene().findObjectOfType<pairpile::Game>(); }
    pp::Scene& scene() { return *engine->scene(); }
    pp::Object* object(const std::string& name) {
        // Hidden objects are searched too, which is how the tests get hold of a panel in order to
        // switch it on. If several objects share a name, the first one is returned.
        for (pp::Object* o : scene().objects())
            if (o->name() == name) return o;
        return nullptr;
    }
    bool shown(const std::string& name) {
        pp::Object* o = object(name);
        // An object that does not exist counts as not shown, so a false here does not prove that
        // it is in the scene.
        return o && o->activeInHierarchy();
    }
    std::string text(const std::string& name) {
        pp::Object* o = object(name);
        auto* t = o ? o->get<pp::Text>() : nullptr;
        // A missing text comes back as a readable marker with its name, so a failed comparison
        // says what was not found.
        return t ? t->text : "<no text " + name + ">";
    }
    void click(const std::string& name) {
        pp::Object* o = scene().find(name);
        ASSERT_TRUE(o) << "no shown object " << name;
        const pp::Vec2 at = o->get<pp::Widget>()->screenRect().center();
        // Press and release are queued for separate frames, so one click moves the game on by two
        // frames. The point is captured by value because the lambda runs later, inside the frame.
        input->queue([at](pp::Input& in) { in.pressPointer(at); });
        frames(1);
        input->queue([](pp::Input& in) { in.releasePointer(); });
        frames(1);
    }
    std::vector<pp::Object*> pile() { return scene().findAllWithTag("object"); }
    // Frames until the new-pack panel's read of the cached pack has ended.
    void untilNewPackFilled() {
        // The fill runs as a scene task, and its name disappearing from the task list is the sign
        // that it has ended, whether or not it filled anything.
        const auto filling = [&] {
            const auto tasks = scene().taskNames();
            return std::find(tasks.begin(), tasks.end(), "NewPacks/fillFromAsset") != tasks.end();
        };
        EXPECT_TRUE(runUntil([&] { return !filling(); })) << "the new-pack read never ended";
    }
    pairpile::LoadLevelAssetByUrl& loader() { return *scene().findObjectOfType<pairpile::LoadLevelAssetByUrl>(); }

    fs::path cacheRoot() const { return data / "pairpile-cache"; }
    fs::path cachedFile() const { return cacheRoot() / "levelPack_41" / "v1" / "__data"; }
    // Puts `bytes` in the cache as pack 41, as a finished download leaves it.
    void cache(const std::string& bytes) { writeFile(cachedFile(), bytes); }
    // Anything under the cache root that a start could take for a cached pack.
    bool cacheLooksValid() const {
        // The error_code forms make a missing cache folder mean "nothing cached" instead of
        // throwing. A bare levelPack_41 folder already counts as cached here, which is stricter
        // than looking for its data file.
        std::error_code e;
        if (fs::exists(cacheRoot() / "levelPack_41", e)) return true;
        for (const auto& entry : fs::recursive_directory_iterator(cacheRoot(), e))
            if (entry.path().filename() == "__data") return true;
        return false;
    }

    fs::path data;
    std::unique_ptr<pp::Engine> engine;
    pp::ScriptedDevice* device = nullptr;
    pp::QueuedInput* input = nullptr;
};

// Every test gets its own folder, its own copy of the pack and its own server. The games are
// locals of the test bodies, so they are gone before TearDown stops the server and deletes the
// folder they used.
struct LevelPack : ::testing::Test {
    fs::path dir;
    fs::path packs;
    std::unique_ptr<GameServer> server;

    void SetUp() override {
        // After a skip gtest leaves out the test body but still runs TearDown, which then finds no
        // server and an empty path.
        if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
        // The test name and the process id are both part of the folder name, so test processes
        // running side by side do not delete each other's data.
        dir = fs::path(PAIRPILE_BUILD_DIR) / "test-data" /
              (std::string("level-pack-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        packs = dir / "packs";
        fs::create_directories(packs);
        // The server is given a copy, so that tests can truncate or corrupt the pack without
        // touching the built one they compare with.
        fs::copy_file(kBuiltPack41, packs / "levelPack_41.pak");
        server = std::make_unique<GameServer>(packs, dir / "server");
        ASSERT_TRUE(server->start()) << "the game server did not start; see " << (dir / "server").string();
    }
    void TearDown() override {
        // The server keeps its files inside `dir`, so it has to go before the folder does. After a
        // failure the folder stays for a look at what was left.
        server.reset();
        if (!HasFailure()) fs::remove_all(dir);
    }
    // Points the game at this test's server.
    void serve(PackGame& g) const { pairpile::gameSettings(*g.engine).serverRoot = server->root(); }
    // Stops the server, lets `change` alter its packs, and starts it again on the same port.
    void withServerDown(const std::function<void()>& change) {
        server->stop();
        change();
        // The port is the same as before, so a game that was pointed at the server earlier reaches
        // it again without another call to serve().
        ASSERT_TRUE(server->start());
    }
    int packRequests() { return server->requestsFor("/Plindo/levelPack_41.pak"); }
};

// Runs the download to its end, collecting the percentage shown after every frame.
std::vector<std::string> downloadToEnd(PackGame& g) {
    // The first entry is the text before any further frame, so a test can check that an attempt
    // begins at "0 %".
    std::vector<std::string> seen{g.text("progressBarText")};
    const bool ended = g.runUntil([&] { return !g.shown("PanelNewLevelPack") || g.shown("ErroPanel"); },
                                  [&] {
                                      // The frame that closes the panel is not recorded, so the
                                      // last entry is the last percentage a player could have
                                      // seen.
                                      if (g.shown("PanelNewLevelPack")) seen.push_back(g.text("progressBarText"));
                                  });
    EXPECT_TRUE(ended) << "the download never ended";
    return seen;
}

int percentOf(const std::string& text) { return std::stoi(text.substr(0, text.find(' '))); }

// The pile holds both objects of pairs 1..pairs, the first ones in the first places of the grid.
void expectFreshPile(PackGame& g, int pairs) {
    const auto pile = g.pile();
    ASSERT_EQ(static_cast<int>(pile.size()), 2 * pairs);
    std::map<std::string, int> names;
    for (pp::Object* o : pile) {
        // Every expected name must be counted exactly once. Together with the size check above,
        // that leaves no room for a duplicate or a stray object.
        ++names[o->name()];
        EXPECT_TRUE(o->get<pairpile::PileObject>()) << o->name();
        EXPECT_TRUE(o->get<pp::Rigidbody>()) << o->name();
    }
    for (int n = 1; n <= pairs; ++n) {
        EXPECT_EQ(names[std::to_string(n)], 1) << n;
        EXPECT_EQ(names[std::to_string(n) + " (Clone)"], 1) << n;
    }
    testing_support::expectKindsAsNamed(pile);
    // The grid in laying order: seven to a row, eight rows, then a layer higher.
    pp::Vec3 c = pairpile::pileGridStart();
    // The walk uses the game's own grid steps. The first `pairs` places must hold originals and
    // the rest their clones: with 3 pairs, places 0 to 2 have no "(Clone)" in the name and places
    // 3 to 5 do.
    for (int k = 0; k < 2 * pairs; ++k) {
        const pp::Object* at = nullptr;
        for (pp::Object* o : pile)
            if (glm::distance(o->position(), c) < 1e-3f) at = o;
        ASSERT_TRUE(at) << "nothing at place " << k;
        EXPECT_EQ(at->name().find("(Clone)") == std::string::npos, k < pairs) << at->name() << " at place " << k;
        pairpile::advancePileCursor(c);
    }
}

void forgetSnapshot(PackGame& g, int level) {
    // The snapshot lives in keys that begin with the level and an underscore, such as
    // "41_1_position" and its axis. With those gone, the next start finds no level in progress and
    // lays out a fresh pile.
    for (const auto& e : g.engine->prefs().entries())
        if (e.key.rfind(std::to_string(level) + "_", 0) == 0) g.engine->prefs().remove(e.key);
}

} // namespace

TEST_F(LevelPack, Level41DownloadsWithItsPercentageAndIsPlayedFromTheCache) {
    const int pairs = pairsIn(kBuiltPack41, 41);
    ASSERT_GT(pairs, 0);
    PackGame g(dir / "data");
    // The pack's bytes are held back until the panel has shown the download under way at 0 %.
    testing_support::SlowLink link(server->port(), 0);
    // The game is pointed at the slow link and not at the server itself. This must be set before
    // the download button is pressed.
    pairpile::gameSettings(*g.engine).serverRoot = link.root();
    g.start(41);
    g.frames(1);
    EXPECT_TRUE(g.shown("PanelNewLevelPack"));
    EXPECT_TRUE(g.shown("DownloadAssetBtn"));
    EXPECT_EQ(g.text("progressBarText"), "0 %");
    EXPECT_TRUE(g.pile().empty());
    // While the panel waits, game time stands still and the pile is not ready. The empty pile must
    // not be taken for a level that has been cleared.
    EXPECT_FLOAT_EQ(g.engine->time().timeScale(), 0.0f);
    EXPECT_FALSE(testing_support::play().pileReady);
    EXPECT_EQ(g.game().startPath(), pairpile::StartPath::DownloadPanel);

    g.click("DownloadAssetBtn");
    g.click("DownloadAssetBtn");  // pressed again while it runs: still one download, one pile
    EXPECT_TRUE(g.shown("PanelNewLevelPack"));
    EXPECT_EQ(g.text("progressBarText"), "0 %");
    link.setRate(4 * static_cast<long>(fs::file_size(kBuiltPack41)));  // about a quarter of a second
    const auto seen = downloadToEnd(g);
    EXPECT_FALSE(g.shown("ErroPanel"));
    EXPECT_EQ(seen.front(), "0 %");
    EXPECT_EQ(seen.back(), "100 %");
    // The percentage may stay the same from frame to frame but must not fall, even though the
    // button was pressed twice.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(percentOf(seen[i - 1]), percentOf(seen[i]));
    EXPECT_TRUE(pp::log::contains("level pack 41: downloaded into the cache"));

    expectFreshPile(g, pairs);
    EXPECT_TRUE(testing_support::play().pileReady);
    EXPECT_FLOAT_EQ(g.engine->time().timeScale(), 1.0f);
    // The two packs are compared inside EXPECT_TRUE, so a mismatch prints the message and not the
    // bytes of both files.
    EXPECT_TRUE(readFile(g.cachedFile()) == readFile(kBuiltPack41)) << "the cached pack is not the served one";
    g.frames(60);
    EXPECT_NE(g.text("TextTime"), "");  // the countdown runs
    EXPECT_FALSE(g.pile().empty());     // and the level is not won by an empty pile

    // Back to the level with its snapshot: restored from the cached pack, where it was.
    std::map<std::string, pp::Vec3> where;
    // The positions are noted after the 60 frames, just before the restart, and must come back to
    // within a thousandth after their trip through the stored floats.
    for (pp::Object* o : g.pile()) where[o->name()] = o->position();
    g.restart();
    g.frames(1);
    ASSERT_EQ(g.pile().size(), where.size());
    for (pp::Object* o : g.pile()) EXPECT_LT(glm::distance(o->position(), where[o->name()]), 1e-3f) << o->name();
    EXPECT_FALSE(g.shown("PanelNewLevelPack"));
    EXPECT_EQ(g.game().startPath(), pairpile::StartPath::Resumed);

    // Without one: a fresh pile from the cache at once.
    forgetSnapshot(g, 41);
    g.restart();
    g.frames(1);
    EXPECT_FALSE(g.shown("PanelNewLevelPack"));
    EXPECT_EQ(g.game().startPath(), pairpile::StartPath::CachedPack);
    expectFreshPile(g, pairs);

    server->stop();
    // Two presses, a resume and a fresh start from the cache have all happened by now, and
    // together they made a single request.
    EXPECT_EQ(packRequests(), 1);
}

TEST_F(LevelPack, EveryLevelNamesThePackOfItsBlockOfTwenty) {
    PackGame g(dir / "data");
    serve(g);
    g.start(2);
    // A pack is named after the first level of its block of twenty, that is (level - 1) / 20 * 20
    // + 1 in whole numbers: 40 gives 39 / 20 = 1 and so 21, while 41 gives 2 and so 41.
    const struct {
        int level;
        const char* pack;
    } cases[] = {{1, "1"}, {20, "1"}, {21, "21"}, {39, "21"}, {40, "21"}, {41, "41"}, {60, "41"}, {61, "61"}};
    for (const auto& c : cases) {
        // The loader takes the level from the profile at each call, so changing it there is enough
        // and no scene has to be loaded again.
        g.profile().setLevel(c.level);
        EXPECT_EQ(g.loader().getNameOfLevelPack(), c.pack) << c.level;
    }
    // Level 39's download asks for levelPack_21, which this server does not have.
    g.profile().setLevel(39);
    g.loader().loadFromServer();
    // A 404 is not treated as a fault. It means that the pack does not exist yet and leads to the
    // end-of-levels panel.
    ASSERT_TRUE(g.runUntil([&] { return g.shown("EndOfLevelsPanel"); }));
    EXPECT_TRUE(pp::log::contains("level pack 21: the server has none yet (HTTP 404)"));
    server->stop();
    EXPECT_EQ(server->requestsFor("/Plindo/levelPack_21.pak"), 1);
}

TEST_F(LevelPack, FaultsShowTheErrorPanelKeepNothingAndTryingAgainSucceeds) {
    const std::string good = readFile(kBuiltPack41);
    const fs::path file = packs / "levelPack_41.pak";
    std::string corrupt = good;
    // Inverting 64 bytes a third of the way in keeps the file's length, so the damage can be found
    // only by checking the content. The truncated case covers the wrong length.
    for (std::size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    const struct {
        const char* fault;
        std::function<void()> breakIt;
        const char* error;
    } cases[] = {
        {"server down", [&] { server->stop(); }, "server down"},
        {"truncated", [&] { withServerDown([&] { writeFile(file, good.substr(0, good.size() / 2)); }); },
         "broken download"},
        {"corrupt", [&] { withServerDown([&] { writeFile(file, corrupt); }); }, "broken download"},
    };
    const int pairs = pairsIn(kBuiltPack41, 41);
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each fault gets its own data folder. The retry at the end of a case leaves a good pack
        // in the cache, and the next case would start from that without downloading anything.
        PackGame g(dir / ("data-" + std::to_string(++run)));
        serve(g);
        // The fault comes after serve(), so the game already knows the address when the server
        // goes down or comes back with a bad file.
        c.breakIt();
        g.start(41);
        g.click("DownloadAssetBtn");
        downloadToEnd(g);
        ASSERT_TRUE(g.shown("ErroPanel"));
        EXPECT_TRUE(g.shown("TryAgainBtn"));
        EXPECT_TRUE(g.shown("InformSupportBtn"));
        EXPECT_TRUE(pp::log::contains(std::string("level pack 41: the download failed: ") + c.error));
        EXPECT_TRUE(g.pile().empty());
        // A failed download must leave neither a file nor a folder that a later start could take
        // for the pack, and the loader itself must agree that nothing is cached.
        EXPECT_FALSE(g.cacheLooksValid());
        EXPECT_FALSE(g.loader().assetIsExists());

        // In the first case the server is down already, so this stop finds nothing running. The
        // other cases need it before the good file is put back.
        server->stop();
        writeFile(file, good);
        ASSERT_TRUE(server->start());
        g.click("TryAgainBtn");
        EXPECT_FALSE(g.shown("ErroPanel"));
        const auto seen = downloadToEnd(g);
        EXPECT_EQ(seen.front(), "0 %");  // every attempt counts from 0
        for (const auto& s : seen) EXPECT_LE(percentOf(s), 100) << s;
        EXPECT_FALSE(g.shown("ErroPanel"));
        EXPECT_EQ(static_cast<int>(g.pile().size()), 2 * pairs);
    }
}

TEST_F(LevelPack, TheLevelAfterTheLastPackSaysThereAreNoMoreLevelsYet) {
    PackGame g(dir / "data");
    serve(g);
    g.start(61);  // the server has packs up to 41
    g.frames(1);
    ASSERT_TRUE(g.shown("PanelNewLevelPack"));
    g.click("DownloadAssetBtn");
    // The wait ends on either panel, so showing the wrong one fails at once with its message
    // instead of after the full 20 s.
    ASSERT_TRUE(g.runUntil([&] { return g.shown("EndOfLevelsPanel") || g.shown("ErroPanel"); }));
    EXPECT_TRUE(g.shown("EndOfLevelsPanel"));
    EXPECT_FALSE(g.shown("ErroPanel")) << "reads as a connection fault";
    EXPECT_FALSE(g.shown("PanelNewLevelPack"));
    EXPECT_FALSE(g.shown("TryAgainBtn"));
    const auto texts = g.object("EndOfLevelsPanel")->getAllInChildren<pp::Text>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const pp::Text* t) { return t->text == "No more levels yet"; }));
    EXPECT_TRUE(g.pile().empty());
    EXPECT_EQ(g.profile().level(), 61);
    // Nothing asks again by itself.
    for (int i = 0; i < 100; ++i) {
        // A hundred frames with 5 ms between them give at least half a second of real time, in
        // which a repeated request would reach the server and be counted.
        g.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server->requestsFor("/Plindo/levelPack_61.pak"), 1);

    g.click("goMainMenu");
    g.frames(1);
    EXPECT_EQ(g.scene().number(), pairpile::kMenuScene);

    // Once the server has that pack, the next visit gets it.
    withServerDown([&] { fs::copy_file(kBuiltPack41, packs / "levelPack_61.pak"); });
    g.restart();
    g.click("DownloadAssetBtn");
    // The file now served for level 61 has the content of the level 41 pack, so what is checked is
    // that the download ends well, not which pile it builds.
    ASSERT_TRUE(g.runUntil([&] { return !g.shown("PanelNewLevelPack"); }));
    EXPECT_FALSE(g.shown("EndOfLevelsPanel"));
    EXPECT_FALSE(g.shown("ErroPanel"));
    // One request is the 404 from before and the other is this download. The visit to the menu in
    // between added none.
    EXPECT_EQ(server->requestsFor("/Plindo/levelPack_61.pak"), 2);
}

TEST_F(LevelPack, ACachedPackThatWentBadIsDroppedAndDownloadedAgain) {
    std::string bad = readFile(kBuiltPack41);
    // Inverting a byte always changes it, so the pack is sure to be damaged while its length stays
    // right.
    bad[bad.size() / 2] = static_cast<char>(~bad[bad.size() / 2]);
    PackGame g(dir / "data");
    serve(g);
    g.cache(bad);
    g.start(41);
    g.frames(1);
    // The error panel comes up without a press of the download button: the damage is found when
    // the cached pack is read, and the bad copy is dropped right then.
    EXPECT_TRUE(g.shown("ErroPanel"));
    EXPECT_TRUE(g.pile().empty());
    EXPECT_FALSE(g.cacheLooksValid());

    // The download that replaces it shows its progress like any other.
    g.click("TryAgainBtn");
    EXPECT_TRUE(g.shown("PanelNewLevelPack"));
    downloadToEnd(g);
    EXPECT_FALSE(g.shown("ErroPanel"));
    EXPECT_EQ(static_cast<int>(g.pile().size()), 2 * pairsIn(kBuiltPack41, 41));
    EXPECT_TRUE(readFile(g.cachedFile()) == readFile(kBuiltPack41)) << "the cached pack is not the served one";
}

TEST_F(LevelPack, ADamagedPackUnderASavedLevelShowsTheErrorPanelAndTheLevelGoesOnOnceDownloaded) {
    const std::string good = readFile(kBuiltPack41);
    const struct {
        const char* damage;
        std::string bytes;
    } cases[] = {{"truncated", good.substr(0, good.size() / 2)},
                 {"garbage", std::string(4096, '\x5a')},
                 {"empty __data", ""}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        PackGame g(dir / ("data-" + std::to_string(++run)));
        serve(g);
        // Pairs 1 and 2 are stored below as a level in progress, so the start has a snapshot to
        // resume but no usable pack to build it from.
        g.cache(c.bytes);
        // Level 41 in progress: pairs 1 and 2 left, 100 s and 4 stars.
        auto& prefs = g.engine->prefs();
        const std::map<std::string, pp::Vec3> poses = {{"41_1_position", {-1.0f, 0.4f, 1.0f}},
                                                       {"41_1_clone_position", {1.0f, 0.4f, 1.0f}},
                                                       {"41_2_position", {-1.0f, 0.4f, -1.0f}},
                                                       {"41_2_clone_position", {1.0f, 0.4f, -1.0f}}};
        for (const auto& [key, at] : poses) {
            prefs.setFloat(key + "x", at.x);
            prefs.setFloat(key + "y", at.y);
            prefs.setFloat(key + "z", at.z);
            // The scale key is the position key with its last word exchanged:
            // "41_1_clone_position" loses 8 characters and becomes "41_1_clone_scale". The axis
            // letter is added after that.
            const std::string scale = key.substr(0, key.size() - std::string("position").size()) + "scale";
            for (const char* axis : {"x", "y", "z"}) prefs.setFloat(scale + axis, 1.0f);
        }
        g.profile().setSavedLevelSeconds(100);
        g.profile().setSavedLevelStars(4);
        g.start(41);
        g.frames(2);
        EXPECT_TRUE(g.shown("ErroPanel"));
        EXPECT_FALSE(g.shown("PanelFinishLevel")) << "won with nothing played";
        EXPECT_EQ(g.profile().level(), 41);
        // The snapshot alone must not make the level playable. Until a good pack has been read the
        // pile is not ready, and the empty table must not raise the level.
        EXPECT_FALSE(testing_support::play().pileReady);
        EXPECT_FALSE(g.loader().assetIsExists()) << "the broken copy is still taken for cached";

        g.click("TryAgainBtn");
        downloadToEnd(g);
        ASSERT_FALSE(g.shown("ErroPanel"));
        EXPECT_FALSE(g.shown("PanelNewLevelPack"));
        ASSERT_EQ(g.pile().size(), 4u) << "not the level in progress";
        for (pp::Object* o : g.pile()) {
            // A clone is named like "2 (Clone)", so the space marks it and the first character is
            // its pair number: "2 (Clone)" leads to "41_2_clone_position". One character is enough
            // because only pairs 1 and 2 are stored.
            const bool twin = o->name().find(' ') != std::string::npos;
            const std::string key = "41_" + o->name().substr(0, 1) + (twin ? "_clone_position" : "_position");
            EXPECT_LT(glm::distance(o->position(), poses.at(key)), 1e-3f) << o->name();
        }
        EXPECT_EQ(testing_support::play().stars, 4);
        // The saved 100 s survived both the failed start and the download. The first tick then
        // takes one off, and 99 s read "1:39".
        EXPECT_EQ(g.text("TextTime"), "1:39");
        EXPECT_FLOAT_EQ(g.engine->time().timeScale(), 1.0f);
        g.frames(30);
        EXPECT_EQ(g.profile().level(), 41);
        EXPECT_EQ(g.pile().size(), 4u);
    }
}

// The read of a cached pack (its check inflates all of it) runs beside the frames: held back,
// frames still come, game time stands still and nothing is built or won; let go, the level is
// built in a later frame, fresh or from its snapshot.
TEST_F(LevelPack, FramesKeepComingWhileTheCachedPackIsRead) {
    const int pairs = pairsIn(kBuiltPack41, 41);
    for (const bool inProgress : {false, true}) {
        SCOPED_TRACE(inProgress ? "a level in progress" : "a fresh level");
        // Declared before the game, and so destroyed after it, because the engine hands its work
        // to this object's runner for as long as it lives.
        testing_support::HeldWork held;
        PackGame g(dir / (inProgress ? "data-saved" : "data-fresh"), held.runner());
        serve(g);
        g.cache(readFile(kBuiltPack41));
        if (inProgress) {
            // Pair 1 left on the table.
            for (const std::string object : {"41_1_", "41_1_clone_"}) {
                for (const char* axis : {"x", "y", "z"}) {
                    // Keys are written for pair 1 alone, so a resumed level has 2 objects where a
                    // fresh one has two for each pair in the pack.
                    g.engine->prefs().setFloat(object + "position" + axis, 0.4f);
                    g.engine->prefs().setFloat(object + "scale" + axis, 1.0f);
                }
            }
            g.profile().setSavedLevelSeconds(100);
        }
        // The scene is loaded by hand because start() waits for the read to end. With the read
        // held back, that wait would use up its 20 s and fail.
        g.profile().setLevel(41);
        g.engine->loadSceneNow(pairpile::kGameScene);
        g.frames(1);
        ASSERT_EQ(held.handedOver(), 1) << "the pack was not read off the frame";
        // Game time and the frame count are noted together: over the next 30 frames the count must
        // rise by 30 while the time does not move at all.
        const double gameTime = g.engine->time().time();
        const auto frame = g.engine->time().frameCount();
        g.frames(30);
        EXPECT_EQ(g.engine->time().frameCount(), frame + 30);
        EXPECT_TRUE(g.loader().reading());
        EXPECT_TRUE(g.pile().empty());
        EXPECT_FALSE(testing_support::play().pileReady);
        EXPECT_FALSE(g.shown("PanelFinishLevel")) << "won with nothing built";
        EXPECT_FALSE(g.shown("ErroPanel"));
        EXPECT_DOUBLE_EQ(g.engine->time().time(), gameTime) << "the countdown ran while the pack was read";

        held.release();
        // Letting the read go does not build the pile by itself. The result is picked up in a
        // later frame, so frames have to run until the loader is done.
        ASSERT_TRUE(g.runUntil([&] { return !g.loader().reading(); }));
        EXPECT_TRUE(testing_support::play().pileReady);
        EXPECT_FLOAT_EQ(g.engine->time().timeScale(), 1.0f);
        if (inProgress) EXPECT_EQ(g.pile().size(), 2u);
        else expectFreshPile(g, pairs);
        EXPECT_EQ(g.profile().level(), 41);
    }
}

TEST_F(LevelPack, TellSupportOpensTheEncodedMailLink) {
    // With the server stopped before the game starts, the download fails and brings up the error
    // panel that holds the support button.
    server->stop();
    PackGame g(dir / "data");
    serve(g);
    testing_support::settings().supportMail = "help@pairpile.example";
    g.start(57);
    g.click("DownloadAssetBtn");
    ASSERT_TRUE(g.runUntil([&] { return g.shown("ErroPanel"); }));
    g.click("InformSupportBtn");
    ASSERT_EQ(g.device->openedUrls().size(), 1u);
    // The link names the level being played, 57, and not its pack, 41. Spaces, the line break and
    // the colon in the subject must arrive percent-encoded, or the link could be cut short or
    // misread.
    EXPECT_EQ(g.device->openedUrls()[0], "mailto:help@pairpile.example?subject=Error%20%0D%0A%20Level%3A%2057"
                                         "&body=Error%20on%20load%20level%20asset");
}

// ---- pile tables from packs of other content (no server needed)

namespace {

pp::ArchiveEntry entryOf(const pp::Archive& from, const std::string& name, const std::string& as = "") {
    // The entry has to exist in the archive, since the result of the read is dereferenced at once.
    // Without `as` the entry keeps its own name.
    return {as.empty() ? name : as, *from.read(name)};
}

} // namespace

TEST_F(LevelPack, TheTableEndsAtTheFirstMissingOrUnusableTemplate) {
    const auto built = pp::openArchive(kBuiltPack41);
    ASSERT_TRUE(built);
    // This is well-formed JSON whose kind is not in the catalogue. It tests a different step from
    // the broken entry, which already fails to parse.
    const std::string unknownKind = R"({"format": 1, "name": "41_2", "kind": "no_such_kind"})";
    const struct {
        const char* what;
        std::vector<pp::ArchiveEntry> entries;
        // The objects expected are two for each template before the first bad one. With 1, 2 and 4
        // in the pack the table stops at the gap, so there are 4 objects and template 4 is not
        // used.
        int pile;
    } cases[] = {
        {"no first template", {entryOf(*built, "41_2.tpl")}, 0},
        {"a gap", {entryOf(*built, "41_1.tpl"), entryOf(*built, "41_2.tpl"), entryOf(*built, "41_4.tpl")}, 4},
        {"an unknown kind", {entryOf(*built, "41_1.tpl"), {"41_2.tpl", unknownKind}, entryOf(*built, "41_3.tpl")}, 2},
        {"a broken entry", {entryOf(*built, "41_1.tpl"), {"41_2.tpl", "{not json"}}, 2},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackGame g(dir / ("data-" + std::to_string(++run)));
        serve(g);
        const fs::path staged = dir / ("staged-" + std::to_string(run) + ".pak");
        // writeArchive returns a text that is empty on success, so a failure shows its reason in
        // the comparison.
        ASSERT_EQ(pp::writeArchive(staged, c.entries), "");
        g.cache(readFile(staged));
        g.start(41);
        g.frames(2);
        if (c.pile == 0) {
            // Nothing to play: won at once.
            EXPECT_TRUE(g.shown("PanelFinishLevel"));
            EXPECT_EQ(g.profile().level(), 42);
        } else {
            EXPECT_EQ(static_cast<int>(g.pile().size()), c.pile);
        }
    }
}

// ---- the new-pack panel

namespace {

// The slot objects of the new-pack panel, in slot order (none for an empty slot).
std::vector<pp::Object*> slotObjects(PackGame& g) {
    std::vector<pp::Object*> out;
    // The slots are the children of the panel's first child. Empty slots are kept as null, so an
    // index into the result is the slot number.
    for (pp::Object* slot : g.object("PanelNewPack")->children().front()->children())
        out.push_back(slot->children().empty() ? nullptr : slot->children().front());
    return out;
}

std::vector<pp::Vec4> coloursOf(const pp::Object& o) {
    std::vector<pp::Vec4> out;
    // An object's own colour comes before those of its children, depth first. Two equal lists
    // therefore mean the same coloured parts in the same order, not just the same set of colours.
    if (auto* r = o.get<pp::MeshRenderer>()) out.push_back(r->color);
    for (const pp::Object* c : o.children())
        for (const auto& colour : coloursOf(*c)) out.push_back(colour);
    return out;
}

std::vector<pp::Vec4> partColours(const pairpile::TemplateSpec& tpl) {
    const auto kind = pairpile::packKind(tpl, pairpile::packCatalogue(), "test");
    std::vector<pp::Vec4> out;
    // A part's colour has three components and a renderer's has four, so an alpha of 1 is added to
    // make the two lists comparable.
    for (const auto& p : kind->parts) out.push_back(pp::Vec4(p.color, 1.0f));
    return out;
}

float yawOf(const pp::Object& o) { return pp::toEulerDegrees(o.localRotation()).y; }

} // namespace

TEST_F(LevelPack, TheNewPackPanelShowsTheBuiltInPackReached) {
    // Each pair is the count of revealed packs and the folder shown for it: a count of 1 shows
    // folder 2, and 3 shows folder 32. The game starts at the level after that, 3 or 33.
    for (const auto& [reached, v] : {std::pair{1, 2}, std::pair{3, 32}}) {
        SCOPED_TRACE(v);
        PackGame g(dir / ("data-" + std::to_string(v)));
        serve(g);
        g.profile().setPacksRevealed(reached);
        g.start(v + 1);
        g.object("PanelNewPack")->setActive(true);
        g.frames(1);
        const auto objects = slotObjects(g);
        ASSERT_EQ(objects.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(objects[i]) << "slot " << i;
            const pp::Object* shownModel = g.engine->resources().load("New_Packs/" + std::to_string(v) + "/" +
                                                                         std::to_string(i + 1));
            ASSERT_TRUE(shownModel);
            EXPECT_EQ(coloursOf(*objects[i]), coloursOf(*shownModel)) << "slot " << i;
            // The models get a fixed offset and scale to suit the panel, and no rigid body, so
            // they stay in their slots.
            EXPECT_EQ(objects[i]->localPosition(), pp::Vec3(0.0f, 0.0f, -50.0f));
            EXPECT_EQ(objects[i]->localScale(), pp::Vec3(80.0f));
            EXPECT_FALSE(objects[i]->get<pp::Rigidbody>());
        }
    }
}

TEST_F(LevelPack, TheNewPackPanelFillsFromTheCachedPackWhenThePackIsNotBuiltIn) {
    PackGame g(dir / "data");
    serve(g);
    g.cache(readFile(kBuiltPack41));
    g.profile().setPacksRevealed(4);  // revealed by winning level 42, which no built-in folder names
    // This guards the test's premise: if a built-in folder 42 existed, the panel could fill from
    // it and the cached pack would go untested.
    ASSERT_FALSE(g.engine->resources().exists("New_Packs/42/1"));
    g.start(43);
    g.object("PanelNewPack")->setActive(true);
    g.frames(1);
    // The frame before lets the panel start its read, so the task can be in the list by the time
    // the wait looks for it.
    g.untilNewPackFilled();
    const auto built = pp::openArchive(kBuiltPack41);
    const auto objects = slotObjects(g);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(objects[i]) << "slot " << i;
        // The panel's templates are named after the level now reached, 43, not the one just won,
        // and count from 1 while the slots count from 0.
        const auto tpl = pairpile::loadTemplate(*built, "np_43_" + std::to_string(i + 1) + ".tpl");
        ASSERT_TRUE(tpl);
        EXPECT_EQ(coloursOf(*objects[i]), partColours(*tpl)) << "slot " << i;
        EXPECT_FALSE(objects[i]->get<pp::Rigidbody>());   // a model to look at: nothing falls
        EXPECT_NE(objects[i]->tag(), "object");            // and no pile object to win against
    }
}

TEST_F(LevelPack, TheNewPackPanelFillsFromTheCachedPackOnceItIsRead) {
    testing_support::HeldWork held;
    PackGame g(dir / "data", held.runner());
    serve(g);
    g.cache(readFile(kBuiltPack41));
    g.profile().setPacksRevealed(4);
    g.profile().setLevel(43);
    g.engine->loadSceneNow(pairpile::kGameScene);
    g.frames(1);
    g.object("PanelNewPack")->setActive(true);
    g.frames(10);
    // The level and the panel each hand over a read of their own. With both held back, the slots
    // must stay empty and the frames must still come.
    EXPECT_EQ(held.handedOver(), 2) << "the level's and the panel's reads";
    for (pp::Object* o : slotObjects(g)) EXPECT_FALSE(o);

    held.release();
    g.untilNewPackFilled();
    for (pp::Object* o : slotObjects(g)) EXPECT_TRUE(o);
}

TEST_F(LevelPack, FiveArchiveObjectsFillFiveSlotsAndTurnThirtyDegreesEveryHalfSecond) {
    const auto built = pp::openArchive(kBuiltPack41);
    std::vector<pp::ArchiveEntry> entries = {entryOf(*built, "43_1.tpl")};
    // The template 43_1 gives the level one pair, since a pack with no pair is won at once. The
    // five np_43 entries are what the panel has to show.
    for (int i = 1; i <= 5; ++i) entries.push_back(entryOf(*built, "np_43_" + std::to_string(i) + ".tpl"));
    const fs::path staged = dir / "five.pak";
    ASSERT_EQ(pp::writeArchive(staged, entries), "");
    PackGame g(dir / "data");
    serve(g);
    g.cache(readFile(staged));
    g.profile().setPacksRevealed(4);
    g.start(43);
    g.object("PanelNewPack")->setActive(true);
    g.frames(1);
    g.untilNewPackFilled();
    const auto objects = slotObjects(g);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(objects[i] != nullptr, i < 5) << "slot " << i;

    std::vector<float> angles;
    double last = 0.0;
    float shown = yawOf(*objects[0]);
    // The loop ends after four turns or at 5 s of game time. A model that does not turn therefore
    // leaves too few angles, and the check of their number reports it instead of the loop hanging.
    while (angles.size() < 4 && g.engine->time().time() < 5.0) {
        g.frames(1);
        const float now = yawOf(*objects[0]);
        // Most frames fall between two turns and change nothing. Only a frame in which the first
        // model moved is looked at, and the other four must have turned in that same frame.
        if (std::abs(now - shown) < 1e-3f) continue;
        for (int i = 1; i < 5; ++i) EXPECT_NEAR(yawOf(*objects[i]), now, 1e-3f);
        if (!angles.empty()) {
            // The first turn has none before it to measure from. The tolerance of 0.03 s leaves
            // room for one frame of 0.02 s, since a turn can only show on a frame.
            EXPECT_NEAR(g.engine->time().time() - last, 0.5, 0.03);
        }
        last = g.engine->time().time();
        angles.push_back(now);
        shown = now;
    }
    ASSERT_EQ(angles.size(), 4u);
    // Each angle is 30 degrees past the one before. Checking the absolute values also fixes the
    // position that the models turn from.
    const float want[] = {-10.0f, 20.0f, 50.0f, 80.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(angles[i], want[i], 1e-2f);
}

TEST_F(LevelPack, WithoutTheArchiveTheNewPackPanelStaysEmptyAndOkStillGoesOn) {
    PackGame g(dir / "data");
    serve(g);
    g.profile().setPacksRevealed(4);
    g.start(43);
    g.object("PanelNewPack")->setActive(true);
    g.frames(1);
    EXPECT_TRUE(pp::log::contains("new pack panel: "));
    // With no pack in the cache the slots stay empty and the reason is logged, but the panel
    // itself must remain usable, so Ok still leads on to the game scene.
    for (pp::Object* o : slotObjects(g)) EXPECT_FALSE(o);
    g.object("PanelNewLevelPack")->setActive(false);  // the level's own download panel, up too here
    g.click("Ok");
    EXPECT_EQ(g.engine->pendingScene(), pairpile::kGameScene);
}

// Without a chest the waiting stars move into Star and leave TmpStar at once, so a game closed
// before the next level starts does not count them twice; with one they wait for the menu.
TEST_F(LevelPack, OkLeadsToTheMenuWhenAStarChestIsDue) {
    // The ten stars set below decide the way: 500 + 10 = 510 is short of a chest and goes on to
    // the game, while 995 + 10 = 1005 passes a thousand and goes to the menu.
    for (const auto& [stars, scene] : {std::pair{500, pairpile::kGameScene}, std::pair{995, pairpile::kMenuScene}}) {
        PackGame g(dir / ("data-" + std::to_string(stars)));
        serve(g);
        g.profile().setPacksRevealed(1);
        g.profile().setStars(stars);
        g.start(3);
        g.profile().setPendingStars(10);  // the stars of the level just won
        g.object("PanelNewPack")->setActive(true);
        g.frames(1);
        g.click("Ok");
        // The click asks for the scene, which is still pending here. The star counts below
        // therefore show what the button did itself, before the menu could settle anything.
        EXPECT_EQ(g.engine->pendingScene(), scene) << stars;
        const bool chest = scene == pairpile::kMenuScene;
        EXPECT_EQ(g.profile().stars(), chest ? stars : stars + 10) << stars;
        EXPECT_EQ(g.profile().pendingStars(), chest ? 10 : 0) << stars;
    }
}
