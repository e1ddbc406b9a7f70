// Network against the real pairpile-server on loopback: the position note as players overtake
// each other, the lists in their shapes, a fresh profile's one country detection, and starts
// with the server down or no network at all.
#include "platform/engine/engine.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "platform/http.h"
#include "platform/log.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "ranking/json_helper.h"
#include "ranking/network.h"
#include "support/canned_http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pairpile {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server binary in a scratch folder, telling loopback callers they are in Germany.
class ServerProcess {
public:
    ServerProcess() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("pairpile-ranking-" + std::to_string(random()));
        fs::create_directories(dir_ / "packs");
    }
    ~ServerProcess() {
        stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts on `port` (0: any) and waits until it listens.
    void start(int port = 0, unsigned seedPlayers = 0) {
        const auto portFile = dir_ / "port";
        fs::remove(portFile);
        std::vector<std::string> args = {PAIRPILE_BUILD_DIR "/server/pairpile-server",
                                         "--listen", "127.0.0.1:" + std::to_string(port),
                                         "--packs", (dir_ / "packs").string(),
                                         "--db", "sqlite:" + (dir_ / "ranking.db").string(), "--create",
                                         "--port-file", portFile.string(),
                                         "--country", "DE",
                                         "--id-key", "00112233445566778899aabbccddeeff",
                                         "--access-log", "false", "--log-level", "warn",
                                         "--seed-players", std::to_string(seedPlayers)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0)
            << "cannot start " << argv[0];
        for (int tries = 0; tries < 1000 && port_ == 0; ++tries) {
            std::ifstream(portFile) >> port_;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(port_, 0) << "the server never wrote its port";
    }
    int port() const { return port_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        port_ = 0;
    }

private:
    fs::path dir_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// The curl client, with a note of every request (its path and the engine time it was made at).
class RecordingHttp final : public pp::Http {
public:
    struct Sent {
        std::string path;
        double at;
        pp::HttpReply reply;
    };

    std::function<double()> clock = [] { return 0.0; };
    std::vector<Sent> sent;

    pp::HttpReply get(const std::string& url) override { return note(url, inner_->get(url)); }
    pp::HttpReply postForm(const std::string& url, const std::vector<pp::HttpField>& fields) override {
        return note(url, inner_->postForm(url, fields));
    }
    void poll() override { inner_->poll(); }
    std::size_t running() const override { return inner_->running(); }

    std::vector<Sent> to(const std::string& path) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.path == path) out.push_back(s);
        return out;
    }

private:
    pp::HttpReply note(const std::string& url, pp::HttpReply reply) {
        const auto slash = url.find('/', url.find("://") + 3);
        sent.push_back({slash == std::string::npos ? "/" : url.substr(slash), clock(), reply});
        return reply;
    }

    std::unique_ptr<pp::Http> inner_ = pp::openCurlHttp();
};

// A game engine whose scene 0 is a bare menu: the note, a Player and a Network.
class Game {
public:
    Game(int port, const std::string& deviceId, bool reachable = true) {
        pp::Services services;
        auto device = std::make_unique<pp::ScriptedDevice>(deviceId);
        device->setReachable(reachable);
        device_ = device.get();
        services.device = std::move(device);
        auto http = std::make_unique<RecordingHttp>();
        http_ = http.get();
        services.http = std::move(http);
        services.physics = [] { return pp::makeNullWorld(); };
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        pairpile::GameSettings& settings = pairpile::gameSettings(*engine_);
        settings.serverRoot = "http://127.0.0.1:" + std::to_string(port) + "/";
        settings.geolocation = settings.serverRoot + "country";
        http_->clock = [e = engine_.get()] { return e->time().realTime(); };
        engine_->addScene(0, [](pp::Scene& s) {
            s.create("RankingNote").setActive(false);
            s.create("Player").add<Player>();
            s.create("Network").add<Network>().rankingNote = s.objects().front();
        });
    }

    // Opens the menu afresh (its Network sends the position request when it starts).
    void openMenu() {
        engine_->loadSceneNow(0);
        engine_->frame(kFrame);
    }
    // Frames of 20 ms, each with a short real pause for the transfers, until `done` or the
    // wall-clock limit.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            engine_->frame(kFrame);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    void runFor(double engineSeconds) {
        const double end = engine_->time().realTime() + engineSeconds;
        runUntil([&] { return engine_->time().realTime() >= end; }, std::chrono::seconds(60));
    }
    // No request on the wire and none of Network's tasks left (an answer is parsed off the
    // frame after its request ends).
    bool settled() {
        if (http_->running() != 0) return false;
        for (const auto& task : engine_->scene()->taskNames())
            if (task.rfind("Network/", 0) == 0) return false;
        return true;
    }

    Network& network() { return *engine_->scene()->findObjectOfType<Network>(); }
    Player profile() const { return Player(); }
    pp::Prefs& prefs() { return engine_->prefs(); }
    std::string positionNote() { return prefs().getText(storedKey(Field::PositionChanged)); }
    bool noteShown() { return engine_->scene()->find("RankingNote") != nullptr; }
    double now() const { return engine_->time().realTime(); }
    RecordingHttp& http() { return *http_; }
    pp::ScriptedDevice& device() { return *device_; }

    static constexpr double kFrame = 0.02;

private:
    std::unique_ptr<pp::Engine> engine_;
    RecordingHttp* http_ = nullptr;
    pp::ScriptedDevice* device_ = nullptr;
};

class RankingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        pp::log::init(false);
        pp::log::drain();
    }
    void TearDown() override {
    }

    // A player who reached `level` plays through the menu once: country, then position.
    static void visit(int port, const std::string& id, int level) {
        Game game(port, id);
        pairpile::Profile(game.prefs()).setLevel(level);
        game.openMenu();
        ASSERT_TRUE(game.runUntil([&] { return game.profile().country() && game.settled(); }));
        game.network().checkPositionChanged();
        ASSERT_TRUE(game.runUntil([&] { return game.settled(); }));
    }

    ServerProcess server_;
};

TEST_F(RankingE2E, MovingUpStoresYesAndShowsTheNoteMovingDownDoesNot) {
    server_.start();
    const int port = server_.port();
    visit(port, "rival-high", 10);
    visit(port, "rival-low", 8);

    Game me(port, "me");
    pairpile::Profile(me.prefs()).setLevel(9);
    me.openMenu();
    ASSERT_TRUE(me.runUntil([&] { return me.profile().rankingPosition() != 0 && me.settled(); }));
    EXPECT_EQ(me.profile().rankingPosition(), 2);  // the first answer: no note
    EXPECT_EQ(me.positionNote(), "");
    EXPECT_FALSE(me.noteShown());

    visit(port, "newcomer", 20);  // pushes me down to 3
    pairpile::Profile(me.prefs()).setPositionChanged(false);
    me.openMenu();
    ASSERT_TRUE(me.runUntil([&] { return me.profile().rankingPosition() == 3 && me.settled(); }));
    EXPECT_EQ(me.positionNote(), "no");
    EXPECT_FALSE(me.noteShown());

    pairpile::Profile(me.prefs()).setLevel(30);  // past everyone
    me.openMenu();
    ASSERT_TRUE(me.runUntil([&] { return me.profile().rankingPosition() == 1 && me.settled(); }));
    EXPECT_EQ(me.positionNote(), "yes");
    EXPECT_TRUE(me.noteShown());
}

TEST_F(RankingE2E, TheListsComeBackInTheirShapes) {
    server_.start(0, /*seedPlayers=*/40);
    const int port = server_.port();
    Game me(port, "me-at-the-bottom");
    me.openMenu();  // a fresh profile: level 1, below every seeded player
    ASSERT_TRUE(me.runUntil([&] { return me.profile().country() && me.settled(); }));
    me.network().getGlobalAndLocalPosition();
    ASSERT_TRUE(me.runUntil([&] { return me.settled(); }));

    ASSERT_TRUE(testing_support::rankingLists().playerGlobalPositions && testing_support::rankingLists().playerLocalPositions);
    const auto& global = *testing_support::rankingLists().playerGlobalPositions;
    // The top ten, then two above the player and the player, last of 41.
    ASSERT_EQ(global.size(), 13u);
    for (std::size_t i = 1; i < global.size(); ++i) EXPECT_LE(global[i - 1].position, global[i].position);
    EXPECT_EQ(global.front().position, 1);
    EXPECT_EQ(global.back().playerId, "me-at-the-bottom");
    EXPECT_EQ(global.back().position, 41);
    EXPECT_EQ(global.back().countryCode, "de");
    for (std::size_t i = 0; i + 1 < global.size(); ++i) {
        EXPECT_NE(global[i].playerId.rfind("seed-", 0), 0u) << "another player's own id was handed out";
        EXPECT_FALSE(global[i].name.empty());
        EXPECT_GT(global[i].level, 1);
    }
    // Seeded players 20 and 40 are in Germany, so the local list holds them and the player.
    const auto& local = *testing_support::rankingLists().playerLocalPositions;
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local.back().playerId, "me-at-the-bottom");
    EXPECT_EQ(local.back().position, 3);
    for (const auto& row : local) EXPECT_EQ(row.countryCode, "de");

    // On the wire: both lists, every row with the eight keys in their order.
    const auto lists = me.http().to("/handler_api.php/");
    ASSERT_FALSE(lists.empty());
    const auto answer = nlohmann::ordered_json::parse(lists.back().reply->body());
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Global", "Local"}));
    const std::vector<std::string> rowKeys{"playerId", "name", "level", "star", "coins", "country", "countryCode",
                                           "position"};
    for (const auto& row : answer["Global"]) {
        std::vector<std::string> seen;
        for (const auto& [key, value] : row.items()) seen.push_back(key);
        EXPECT_EQ(seen, rowKeys);
    }
}

TEST_F(RankingE2E, AFreshProfileDetectsItsCountryOnce) {
    server_.start();
    Game me(server_.port(), "fresh");
    me.openMenu();
    ASSERT_TRUE(me.runUntil([&] { return me.profile().country().has_value(); }));
    EXPECT_EQ(me.profile().country(), "Germany");
    EXPECT_EQ(me.profile().countryCode(), "de");
    me.runFor(3.0);
    EXPECT_EQ(me.http().to("/country").size(), 1u);
    me.openMenu();  // a later visit never asks again
    me.runFor(1.0);
    EXPECT_EQ(me.http().to("/country").size(), 1u);
}

TEST_F(RankingE2E, WithTheServerDownDetectionWaitsFiveSecondsBetweenTriesAndSucceedsOnceItIsUp) {
    const int port = testing_support::closedPort();
    Game me(port, "patient");
    me.openMenu();
    me.runFor(11.0);
    const auto tries = me.http().to("/country");
    ASSERT_GE(tries.size(), 2u);
    ASSERT_LE(tries.size(), 3u);
    for (std::size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i].at - tries[i - 1].at, 5.0);
    EXPECT_FALSE(me.profile().country());
    EXPECT_TRUE(pp::log::contains("/country: server down; trying again in 5 s"));

    server_.start(port);
    ASSERT_TRUE(me.runUntil([&] { return me.profile().country().has_value(); }));
    EXPECT_GE(me.http().to("/country").back().at - tries.back().at, 5.0);
}

TEST_F(RankingE2E, WithNoNetworkNoDetectionIsSentUntilTheServerAnswersThenItStarts) {
    const int port = testing_support::closedPort();
    Game me(port, "offline", /*reachable=*/false);
    me.openMenu();
    me.runFor(8.0);
    EXPECT_TRUE(me.http().to("/country").empty());
    // Only the probe asks, once per few seconds; the start's position request failed alone.
    EXPECT_LE(me.http().to("/health").size(), 3u);
    EXPECT_EQ(me.http().to("/handler_api.php/").size(), 1u);
    EXPECT_EQ(me.profile().rankingPosition(), 0);

    server_.start(port);  // a local setup on loopback comes up
    ASSERT_TRUE(me.runUntil([&] { return me.profile().country().has_value() && me.settled(); }));
    EXPECT_EQ(me.http().to("/country").size(), 1u);
    me.network().checkPositionChanged();  // the menu asks again
    ASSERT_TRUE(me.runUntil([&] { return me.profile().rankingPosition() == 1; }));
}

} // namespace
} // namespace pairpile
