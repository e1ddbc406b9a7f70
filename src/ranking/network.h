// Network: the main menu's link to the ranking server and the country lookup.
//
// When it starts it finds the scene's Player and asks for the player's position once
// (checkPositionChanged). Every frame, while the profile has no Country, it detects the
// country (initCountry). The ranking board asks for the lists (getGlobalAndLocalPosition) and
// reads them from rankingLists(engine) once they have arrived.
//
// Requests go through the engine's Http. Each request is a task of this component: several
// may be in flight, each applies its answer when it arrives, and answers arriving after the
// scene is gone are dropped with it. A list or country answer is parsed off the frame
// (platform/engine/off_frame.h) and applied on the main thread in a frame after. Failures are logged; stored values stay as they were and
// nothing is retried. A 429 answer is honoured: no ranking request is sent until its
// Retry-After (60 s when it gives none) has passed, also from later menus of the run. A list
// request that fails or is held back says so (listsFailed), so the board does not wait for
// ever. The country detection is retried:
// - at most one detection is in flight, and after a failed one the next starts no sooner than
//   kDetectionRetrySeconds later (engine real time), so the lookup service is never flooded;
// - an answer without a usable country name and two-character code counts as failed.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "profile/player.h"
#include "ranking/ranking_records.h"

#include <string>

namespace pp {
class Engine;
}

namespace pairpile {

// Whether a network other than loopback is up, or else the game's server answers (a local
// setup on loopback). Never waits: the server's answer is a probe's, at most seconds old.
bool serverReachable(pp::Engine& engine);

class Network : public pp::ComponentOf<Network> {
public:

    // ---- Editor fields
    pp::Ref<pp::Object> rankingNote;    // the menu's note that the position improved

    // ---- Found or set up by the component
    pp::Ref<Player> player;             // found by type at start
    std::string siteUrl;                // the server root + "handler_api.php/", set at start

    void start() override;
    void update() override;             // initCountry()

    // "getChangedPosition" (ranking type 0): the answer updates Position and the note.
    void checkPositionChanged();
    // "getGlobalAndLocalPosition" (ranking type 1): the answer replaces the lists.
    void getGlobalAndLocalPosition();

    // One request to the ranking server and the handling of its answer.
    pp::Task requestToServer(std::string requestName, int rankingType);
    // The request record from the profile; absent texts become empty ones.
    PlayerData generatePlayerData(const std::string& requestName, int rankingType) const;
    // A position answer: below the stored Position (moved up) stores "yes" under the
    // PositionIsChanged key and shows rankingNote; the new position is stored either way.
    void getChangedPosition(int newPosition);

    // Starts DetectCountry when the profile has no Country, the network is reachable, no
    // detection is in flight and the pause after a failure is over.
    void initCountry();
    // A stored country the ranking server would refuse is dropped, so that it is looked up again.
    void forgetRefusedCountry();
    // Asks the lookup service (the settings' geolocation) and stores Country and CountryCode.
    pp::Task DetectCountry();

    bool detectionInFlight() const { return detecting_; }
    // The latest list request brought no lists: refused, failed, held back or unreadable.
    bool listsFailed() const { return listsFailed_; }

    static constexpr double kDetectionRetrySeconds = 5.0;

private:
    bool detecting_ = false;
    bool listsFailed_ = false;
    double nextDetectionAt_ = 0.0;      // engine real time before which no detection starts
};

} // namespace pairpile
