// Network without a menu: a bare scene with Player and Network over a fake Http. The request
// record, the position note, the lists, the country detection with its single flight and its
// pause after a failure, and the reachability that gates it.
#include "platform/engine/engine.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/server_probe.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "ranking/json_helper.h"
#include "ranking/network.h"
#include "support/held_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <optional>
#include <string>
#include <vector>

namespace pairpile {
namespace {

// Requests are kept for the test to answer; nothing goes on the wire.
class FakeHttp final : public pp::Http {
public:
    // `reply` points to the same request object the code under test holds, so finishing or failing
    // it here is what that code sees.
    struct Sent {
        pp::HttpReply reply;
        std::vector<pp::HttpField> fields;
    };

    pp::HttpReply get(const std::string& url) override { return keep("GET", url, {}); }
    pp::HttpReply postForm(const std::string& url, const std::vector<pp::HttpField>& fields) override {
        return keep("POST", url, fields);
    }
    void poll() override {}
    std::size_t running() const override {
        std::size_t n = 0;
        for (const auto& s : sent) n += s.reply->done() ? 0 : 1;
        return n;
    }

    // Copies in the order of sending, so posts[1] is the second request to that address. They
    // share their replies with `sent`, which lets a test answer through them.
    std::vector<Sent> to(const std::string& url) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.reply->url() == url) out.push_back(s);
        return out;
    }

    std::vector<Sent> sent;

private:
    pp::HttpReply keep(const char* method, const std::string& url, std::vector<pp::HttpField> fields) {
        auto reply = std::make_shared<pp::HttpRequest>(method, url);
        sent.push_back({reply, std::move(fields)});
        return reply;
    }
};

// Only kRoot and kLookup are put into WebSettings. kSite and kHealth are the addresses the tests
// expect to be asked under that root, so they have to change with it.
constexpr const char* kRoot = "http://ranking.test/";
constexpr const char* kSite = "http://ranking.test/handler_api.php/";
constexpr const char* kLookup = "http://ranking.test/country";
constexpr const char* kHealth = "http://ranking.test/health";

// An engine on a memory store, a scripted device "device-7" and the fake Http; scene 0 holds
// the note (inactive), a Player and a Network, or the Network first when asked.
class NetworkTest : public ::testing::Test {
protected:
    NetworkTest() {
        pp::log::init(false);
        pp::log::drain();
        pp::Services services;
        auto device = std::make_unique<pp::ScriptedDevice>("device-7");
        device_ = device.get();
        services.device = std::move(device);
        auto http = std::make_unique<FakeHttp>();
        http_ = http.get();
        services.http = std::move(http);
        services.physics = [] { return pp::makeNullWorld(); };
        // Answers are parsed at once, as scripted runs do, so each test sees them applied in
        // the frame that takes them; a test that sets hold_ holds the parsing back instead.
        services.offFrame = [this](std::function<void()> work) {
            if (hold_) held_.runner()(std::move(work));
            else work();
        };
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        pairpile::gameSettings(*engine_).serverRoot = kRoot;
        pairpile::gameSettings(*engine_).geolocation = kLookup;
    }
    ~NetworkTest() override {
    }

    // Can be called again on the same engine: each call loads scene 0 with new objects, while the
    // stored profile and the fake Http's record stay. Tests that loop over cases clear both first.
    // The frame at the end lets the new components start, which sends the position request.
    void startMenu(bool networkFirst = false) {
        engine_->addScene(0, [this, networkFirst](pp::Scene& s) {
            pp::Object& note = s.create("RankingNote");
            note.setActive(false);
            if (networkFirst) s.create("Network").add<Network>().rankingNote = &note;
            s.create("Player").add<Player>();
            if (!networkFirst) s.create("Network").add<Network>().rankingNote = &note;
        });
        engine_->loadSceneNow(0);
        frames(1);
    }
    // The default step of 0.02 s makes 50 frames one second of engine time, so waits are counted
    // in frames: 240 of them are 4.8 s.
    void frames(int n, double dt = 0.02) {
        for (int i = 0; i < n; ++i) engine_->frame(dt);
    }

    Network& network() { return *engine_->scene()->findObjectOfType<Network>(); }
    bool noteShown() { return engine_->scene()->find("RankingNote") != nullptr; }
    pp::Prefs& prefs() { return engine_->prefs(); }
    std::optional<std::string> positionNote() {
        if (!prefs().has(storedKey(Field::PositionChanged))) return std::nullopt;
        return prefs().getText(storedKey(Field::PositionChanged));
    }
    void storeCountry() {
        pairpile::Profile(prefs()).setCountry("Germany");
        pairpile::Profile(prefs()).setCountryCode("de");
    }
    // Answers the one request to `url` still waiting, and runs a frame so its task sees it.
    void answer(const std::string& url, int status, const std::string& body) {
        for (auto& s : http_->to(url))
            if (!s.reply->done()) {
                s.reply->finish(status, body);
                frames(1);
                return;
            }
        ADD_FAILURE() << "no request waiting at " << url;
    }
    void failWaiting(const std::string& url, const std::string& error) {
        for (auto& s : http_->to(url))
            if (!s.reply->done()) s.reply->fail(error);
        frames(1);
    }

    // Frames, with a moment between them for held work let go; false after 10 s.
    bool framesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }

    bool hold_ = false;
    testing_support::HeldWork held_;  // before the engine: outlives it
    std::unique_ptr<pp::Engine> engine_;
    pp::ScriptedDevice* device_ = nullptr;
    FakeHttp* http_ = nullptr;
};

// The level falls as the position rises: position 25 gives level 15, so the values of a given row
// can be foretold.
std::string row(const std::string& id, int position) {
    return R"({"playerId":")" + id + R"(","name":"N )" + id + R"(","level":)" + std::to_string(40 - position) +
           R"(,"star":3,"coins":9,"country":"Germany","countryCode":"de","position":)" + std::to_string(position) +
           "}";
}

std::string rows(int count) {
    std::string out = "[";
    for (int i = 1; i <= count; ++i) out += (i > 1 ? "," : "") + row("p" + std::to_string(i), i);
    return out + "]";
}

// ---- the request

TEST_F(NetworkTest, StartSendsOnePositionRequestWithThePrettyRecordInFieldOrder) {
    struct Case {
        const char* what;
        bool fullProfile;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a full profile", true,
         "{\n"
         "    \"requestName\": \"getChangedPosition\",\n"
         "    \"ranking\": 0,\n"
         "    \"playerId\": \"device-7\",\n"
         "    \"name\": \"Ann \\\"Q\\\" Lee\",\n"
         "    \"level\": 14,\n"
         "    \"star\": 230,\n"
         "    \"coins\": 75,\n"
         "    \"country\": \"Germany\",\n"
         "    \"countryCode\": \"de\",\n"
         "    \"position\": 12\n"
         "}"},
        {"no name or country yet", false,
         "{\n"
         "    \"requestName\": \"getChangedPosition\",\n"
         "    \"ranking\": 0,\n"
         "    \"playerId\": \"device-7\",\n"
         "    \"name\": \"\",\n"
         "    \"level\": 1,\n"
         "    \"star\": 0,\n"
         "    \"coins\": 20,\n"
         "    \"country\": \"\",\n"
         "    \"countryCode\": \"\",\n"
         "    \"position\": 0\n"
         "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prefs().removeAll();
        http_->sent.clear();
        if (c.fullProfile) {
            Player p;
            p.setName("Ann \"Q\" Lee");
            p.setLevel(14);
            p.setStars(230);
            p.setCoins(75);
            p.setCountry("Germany");
            p.setCountryCode("DE");
            p.setRankingPosition(12);
        }
        startMenu();
        const auto posts = http_->to(kSite);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].reply->method(), "POST");
        ASSERT_EQ(posts[0].fields.size(), 1u);
        EXPECT_EQ(posts[0].fields[0].name, "Player");
        EXPECT_EQ(posts[0].fields[0].value, c.expected);
    }
}

TEST_F(NetworkTest, ListRequestCarriesRankingTypeOneAndANameThatIsNotUtf8IsSentAnyway) {
    storeCountry();
    pairpile::Profile(prefs()).setName(std::string("Bj\xF6rn"));  // Latin-1, not UTF-8
    startMenu();
    network().getGlobalAndLocalPosition();
    const auto posts = http_->to(kSite);
    ASSERT_EQ(posts.size(), 2u);
    const auto record = nlohmann::json::parse(posts[1].fields[0].value);
    EXPECT_EQ(record["requestName"], "getGlobalAndLocalPosition");
    EXPECT_EQ(record["ranking"], 1);
    EXPECT_EQ(record["name"], "Bj\xEF\xBF\xBDrn");  // the bad byte replaced
}

TEST_F(NetworkTest, ANetworkStartingBeforeThePlayerLeavesAFreshProfileItsStartingCoins) {
    startMenu(/*networkFirst=*/true);
    frames(1);
    EXPECT_EQ(pairpile::Profile(prefs()).coins(), 20);
    const auto posts = http_->to(kSite);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(posts[0].fields[0].value)["coins"], 20);
}

// ---- position answers

TEST_F(NetworkTest, PositionAnswersMoveThePositionAndShowTheNoteOnlyWhenItImproved) {
    struct Case {
        const char* what;
        int stored;
        int status;
        std::string body;
        int position;       // stored afterwards
        bool note;
    };
    const std::vector<Case> cases{
        {"moved up", 12, 200, "9", 9, true},
        {"moved down", 9, 200, "15", 15, false},
        {"first answer", 0, 200, "40", 40, false},
        {"same place", 9, 200, "9\n", 9, false},
        {"not a number", 12, 200, "abc", 12, false},
        {"trailing garbage", 12, 200, "3x", 12, false},
        {"empty", 12, 200, "", 12, false},
        {"zero", 12, 200, "0", 12, false},
        {"negative", 12, 200, "-3", 12, false},
        {"beyond int", 12, 200, "99999999999", 12, false},
        {"error status", 12, 500, "3", 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prefs().removeAll();
        http_->sent.clear();
        storeCountry();
        pairpile::Profile(prefs()).setRankingPosition(c.stored);
        pairpile::Profile(prefs()).setPositionChanged(false);
        startMenu();
        answer(kSite, c.status, c.body);
        EXPECT_EQ(pairpile::Profile(prefs()).rankingPosition(), c.position);
        EXPECT_EQ(positionNote(), c.note ? "yes" : "no");
        EXPECT_EQ(noteShown(), c.note);
    }
}

TEST_F(NetworkTest, ANetworkFailureIsLoggedAndChangesNothing) {
    storeCountry();
    pairpile::Profile(prefs()).setRankingPosition(12);
    startMenu();
    failWaiting(kSite, "server down");
    EXPECT_EQ(pairpile::Profile(prefs()).rankingPosition(), 12);
    EXPECT_EQ(positionNote(), std::nullopt);
    EXPECT_TRUE(pp::log::contains("getChangedPosition failed: server down"));
    EXPECT_EQ(http_->to(kSite).size(), 1u);  // no retry
}

TEST_F(NetworkTest, TwoPositionAnswersForOneImprovementShowTheNoteOnce) {
    storeCountry();
    pairpile::Profile(prefs()).setRankingPosition(12);
    startMenu();
    network().checkPositionChanged();
    answer(kSite, 200, "9");
    pairpile::Profile(prefs()).setPositionChanged(false);  // the board was opened in between
    answer(kSite, 200, "9");
    EXPECT_EQ(positionNote(), "no");
    EXPECT_EQ(pairpile::Profile(prefs()).rankingPosition(), 9);
}

// ---- list answers

TEST_F(NetworkTest, ListAnswersAreStoredWholeOrNotAtAll) {
    storeCountry();
    startMenu();
    answer(kSite, 200, "7");

    network().getGlobalAndLocalPosition();
    answer(kSite, 200, R"({"Global":)" + rows(25) + R"(,"Local":)" + rows(3) + "}");
    ASSERT_TRUE(testing_support::rankingLists().playerGlobalPositions && testing_support::rankingLists().playerLocalPositions);
    EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 25u);
    EXPECT_EQ(testing_support::rankingLists().playerLocalPositions->size(), 3u);
    const PlayerPosition& last = testing_support::rankingLists().playerGlobalPositions->back();
    EXPECT_EQ(last.playerId, "p25");
    EXPECT_EQ(last.name, "N p25");
    EXPECT_EQ(last.level, 15);
    EXPECT_EQ(last.star, 3);
    EXPECT_EQ(last.coins, 9);
    EXPECT_EQ(last.country, "Germany");
    EXPECT_EQ(last.countryCode, "de");
    EXPECT_EQ(last.position, 25);

    // Broken answers leave both lists as they were.
    const std::vector<std::string> broken{"not json", "[1,2]", R"({"Global":[{"playerId":"x","level":"high"}],"Local":[]})",
                                          R"({"Global":{"a":1},"Local":[]})", R"({"Global":[3],"Local":[]})",
                                          R"({"Global":[{"level":3000000000}],"Local":[]})"};
    for (const std::string& body : broken) {
        SCOPED_TRACE(body);
        network().getGlobalAndLocalPosition();
        answer(kSite, 200, body);
        EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 25u);
        EXPECT_EQ(testing_support::rankingLists().playerLocalPositions->size(), 3u);
    }

    // A list the answer lacks is replaced by absent.
    network().getGlobalAndLocalPosition();
    answer(kSite, 200, R"({"Global":)" + rows(2) + "}");
    EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 2u);
    EXPECT_FALSE(testing_support::rankingLists().playerLocalPositions);
}

// A hostile server's answers larger than what they can hold are refused as they arrive: the
// lists, the position and the country stay as they were, and no giant answer is ever held.
TEST_F(NetworkTest, AnswersLargerThanWhatTheyCanHoldAreRefused) {
    startMenu();
    for (const auto& sent : http_->sent) EXPECT_GT(sent.reply->bodyLimit(), 0u) << sent.reply->url();
    answer(kSite, 200, std::string(1000, '1'));
    EXPECT_EQ(pairpile::Profile(prefs()).rankingPosition(), 0) << "a position of a thousand digits";

    network().getGlobalAndLocalPosition();
    answer(kSite, 200, R"({"Global":)" + rows(30) + R"(,"Local":)" + rows(15) + "}");
    ASSERT_TRUE(testing_support::rankingLists().playerGlobalPositions);
    EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 30u) << "a list the server really sends";

    network().getGlobalAndLocalPosition();
    answer(kSite, 200, R"({"Global":)" + rows(5000) + R"(,"Local":[]})");
    EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 30u) << "thousands of rows were taken";
    EXPECT_TRUE(pp::log::contains("response too large"));

    frames(1);
    ASSERT_EQ(http_->to(kLookup).size(), 1u);
    answer(kLookup, 200, R"({"country":"Germany","countryCode":"DE","isp":")" + std::string(64u << 10, 'x') + "\"}");
    Player p;
    EXPECT_FALSE(p.country()) << "a country record of 64 KB";
}

// A list or country answer is parsed beside the frames: held back, frames still come and
// nothing is applied; let go, it is applied in a later frame.
TEST_F(NetworkTest, ListAndCountryAnswersAreParsedOffTheFrame) {
    hold_ = true;
    startMenu();
    answer(kSite, 200, "7");  // a position: a few bytes, taken at once
    EXPECT_EQ(pairpile::Profile(prefs()).rankingPosition(), 7);
    network().getGlobalAndLocalPosition();
    answer(kSite, 200, R"({"Global":)" + rows(25) + R"(,"Local":)" + rows(3) + "}");
    ASSERT_EQ(http_->to(kLookup).size(), 1u);
    answer(kLookup, 200, R"({"country":"Germany","countryCode":"DE"})");

    const auto frame = engine_->time().frameCount();
    frames(30);
    EXPECT_EQ(engine_->time().frameCount(), frame + 30);
    EXPECT_EQ(held_.handedOver(), 2) << "a list or country answer was not parsed off the frame";
    EXPECT_FALSE(testing_support::rankingLists().playerGlobalPositions);
    EXPECT_FALSE(network().listsFailed());
    EXPECT_TRUE(network().detectionInFlight());
    EXPECT_FALSE(Player().country());

    held_.release();
    ASSERT_TRUE(framesUntil([&] { return testing_support::rankingLists().playerGlobalPositions && !network().detectionInFlight(); }));
    EXPECT_EQ(testing_support::rankingLists().playerGlobalPositions->size(), 25u);
    EXPECT_EQ(testing_support::rankingLists().playerLocalPositions->size(), 3u);
    EXPECT_FALSE(network().listsFailed());
    Player p;
    EXPECT_EQ(p.country(), "Germany");
    EXPECT_EQ(p.countryCode(), "de");
}

TEST(JsonHelper, ReadsBothWrapperShapes) {
    pairpile::RankingLists<PlayerPosition> lists;
    EXPECT_TRUE(JsonHelper::FromJsonSaveToStaticValue<PlayerPosition>(R"({"Global":[],"Local":[]})", lists));
    EXPECT_TRUE(lists.playerGlobalPositions && lists.playerGlobalPositions->empty());
    EXPECT_FALSE(JsonHelper::FromJsonSaveToStaticValue<PlayerPosition>(R"({"Local":[]})", lists));
    EXPECT_FALSE(lists.playerGlobalPositions);

    const auto items = JsonHelper::FromJson<PlayerPosition>(R"({"Items":[{"name":"A","position":2},{}]})");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "A");
    EXPECT_EQ(items[0].position, 2);
    EXPECT_EQ(items[1].playerId, "");  // a row without its keys reads as empty
    EXPECT_TRUE(JsonHelper::FromJson<PlayerPosition>("{oops").empty());
}

// Every text of a row from a server is brought under the rules before the board lays it out: a name of
// thousands of lines is cut as the server's own name rule cuts it, a country name loses its controls
// and is cut, and a code that is no code names no flag.
TEST(JsonHelper, RowTextsAreBroughtUnderTheRulesAsTheyAreRead) {
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "ab\\n";
    const struct {
        std::string name, country, code;
        std::string shownName, shownCountry, shownCode;
    } cases[] = {
        {lines, "Germany", "de", "abababababababababababab", "Germany", "de"},
        {std::string(10000, 'x'), std::string(500, 'y'), "../../x", std::string(24, 'x'), std::string(64, 'y'), ""},
        {"Ann\\u0085e", "Ger\\u0085many", "DE", "Anne", "Germany", "DE"},
        {"\\u200bBo", "France", "", "Bo", "France", ""},
    };
    for (const auto& c : cases) {
        const auto json = R"({"Items":[{"playerId":"p","name":")" + c.name + R"(","country":")" + c.country +
                          R"(","countryCode":")" + c.code + R"(","position":1}]})";
        const auto items = JsonHelper::FromJson<PlayerPosition>(json);
        ASSERT_EQ(items.size(), 1u) << c.shownName;
        EXPECT_EQ(items[0].name, c.shownName);
        EXPECT_EQ(items[0].country, c.shownCountry);
        EXPECT_EQ(items[0].countryCode, c.shownCode);
    }
}

// ---- country detection

TEST_F(NetworkTest, AFreshProfileDetectsItsCountryWithOneRequestAcrossManyFrames) {
    startMenu();
    frames(30);
    ASSERT_EQ(http_->to(kLookup).size(), 1u);
    EXPECT_TRUE(network().detectionInFlight());
    answer(kLookup, 200,
           R"({"businessName":"","businessWebsite":"","city":"Berlin","continent":"Europe","country":"Germany",)"
           R"("countryCode":"DE","ipName":"","ipType":"","isp":"","lat":52.52,"lon":13.4,"org":"",)"
           R"("query":"192.0.2.1","region":"","status":"success"})");
    Player p;
    EXPECT_EQ(p.country(), "Germany");
    EXPECT_EQ(p.countryCode(), "de");
    frames(300);
    EXPECT_EQ(http_->to(kLookup).size(), 1u);
}

TEST_F(NetworkTest, AFailedDetectionIsTriedAgainNoSoonerThanFiveSecondsLater) {
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"error status", 404, R"({"status":"fail"})"},
        {"not json", 200, "<html>"},
        {"no country", 200, R"({"status":"fail","query":"10.0.0.1"})"},
        {"country without code", 200, R"({"country":"Germany"})"},
        {"code that is a path", 200, R"({"country":"Germany","countryCode":"../../x"})"},
        {"name with a line break", 200, "{\"country\":\"Ger\\nmany\",\"countryCode\":\"DE\"}"},
        // What the ranking server refuses is never stored: it would refuse every request after.
        {"name with a C1 control", 200, "{\"country\":\"Ger\\u0085many\",\"countryCode\":\"DE\"}"},
        {"name over 64 characters", 200, R"({"country":")" + std::string(65, 'x') + R"(","countryCode":"DE"})"},
        {"wrong types", 200, R"({"country":["Germany"],"countryCode":"DE"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prefs().removeAll();
        http_->sent.clear();
        startMenu();
        answer(kLookup, c.status, c.body);
        EXPECT_TRUE(pp::log::contains("country lookup at "));
        EXPECT_FALSE(Player().country());
        frames(240);  // 4.8 s of frames
        EXPECT_EQ(http_->to(kLookup).size(), 1u);
        frames(15);   // past 5 s
        EXPECT_EQ(http_->to(kLookup).size(), 2u);
        pp::log::drain();
    }
}

TEST_F(NetworkTest, OfflineNothingIsAskedUntilTheServerAnswersItsProbe) {
    device_->setReachable(false);
    startMenu();
    // The position request does not wait for reachability: it is there to be answered although the
    // device is offline.
    answer(kSite, 200, "5");
    frames(100);  // 2 s
    EXPECT_TRUE(http_->to(kLookup).empty());
    // The probe asks once per interval, never once per frame.
    ASSERT_EQ(http_->to(kHealth).size(), 1u);
    failWaiting(kHealth, "server down");
    frames(100);
    EXPECT_TRUE(http_->to(kLookup).empty());
    ASSERT_EQ(http_->to(kHealth).size(), 2u);
    // The server is back.
    answer(kHealth, 200, "ok");
    // The lookup is left unanswered through these 4 s, so it must stay the only one; one more
    // probe may still fall in this time.
    frames(200);
    ASSERT_LE(http_->to(kHealth).size(), 3u);
    EXPECT_EQ(http_->to(kLookup).size(), 1u);
}

TEST_F(NetworkTest, DeviceReachabilityIsEnoughAndNeedsNoProbe) {
    startMenu();
    frames(200);
    EXPECT_TRUE(http_->to(kHealth).empty());
    EXPECT_EQ(http_->to(kLookup).size(), 1u);
}

// The rule is the server's, no stricter: 64 characters of two bytes each are a country.
TEST_F(NetworkTest, ACountryTheServerTakesIsStoredWhateverItsBytes) {
    std::string name;
    for (int i = 0; i < 64; ++i) name += "\xc3\xa9";
    startMenu();
    answer(kLookup, 200, R"({"country":")" + name + R"(","countryCode":"DE"})");
    EXPECT_EQ(Player().country(), name);
}

// A country stored before the rule was shared, or by a tampered profile, is dropped at the next start
// and looked up again; one the server takes stays, also without its code.
TEST_F(NetworkTest, AStoredCountryTheServerRefusesIsDroppedAndLookedUpAgain) {
    pairpile::Profile(prefs()).setCountry("Ger\xc2\x85many");
    pairpile::Profile(prefs()).setCountryCode("de");
    startMenu();
    EXPECT_FALSE(Player().country());
    ASSERT_EQ(http_->to(kLookup).size(), 1u);
    answer(kLookup, 200, R"({"country":"Germany","countryCode":"DE"})");
    EXPECT_EQ(Player().country(), "Germany");
    EXPECT_EQ(Player().countryCode(), "de");
}

TEST_F(NetworkTest, AStoredCountryIsNeverDetectedAgainEvenWithoutACode) {
    pairpile::Profile(prefs()).setCountry("Germany");
    startMenu();
    frames(300);
    EXPECT_TRUE(http_->to(kLookup).empty());
}

TEST_F(NetworkTest, ADetectionCutOffWithItsObjectDoesNotBlockTheNext) {
    startMenu();
    ASSERT_EQ(http_->to(kLookup).size(), 1u);
    pp::Object& holder = network().object();
    // Switching the object off cuts its running detection while the first request still waits in
    // the fake Http. Switched on again it must ask anew, so the in-flight mark may not survive the
    // cut.
    holder.setActive(false);
    holder.setActive(true);
    frames(1);
    EXPECT_EQ(http_->to(kLookup).size(), 2u);
}

// ---- the probe on its own

TEST(ServerProbe, AnswersFromTheLastProbeAndAsksOncePerInterval) {
    FakeHttp http;
    double now = 0.0;
    pp::ServerProbe probe(http, [&] { return now; }, 3.0);
    // The first call sends the request and can only say no, as nothing has been answered. The
    // second falls in the same interval and sends nothing.
    EXPECT_FALSE(probe.reachable("http://a/health"));
    EXPECT_FALSE(probe.reachable("http://a/health"));
    ASSERT_EQ(http.sent.size(), 1u);
    http.sent[0].reply->finish(200, "ok");
    EXPECT_TRUE(probe.reachable("http://a/health"));
    now = 2.9;
    EXPECT_TRUE(probe.reachable("http://a/health"));
    EXPECT_EQ(http.sent.size(), 1u);
    // The next request is due at the end of the interval itself: at 2.9 s nothing is sent, at
    // exactly 3.0 s it goes out.
    now = 3.0;
    EXPECT_TRUE(probe.reachable("http://a/health"));  // the old answer stands while asking again
    ASSERT_EQ(http.sent.size(), 2u);
    http.sent[1].reply->finish(503, "");
    EXPECT_FALSE(probe.reachable("http://a/health"));
    // Another address starts from scratch.
    EXPECT_FALSE(probe.reachable("http://b/health"));
    // `now` still stands at 3.0, so this third request comes from the new address and not from the
    // interval.
    EXPECT_EQ(http.sent.size(), 3u);
}

} // namespace
} // namespace pairpile
