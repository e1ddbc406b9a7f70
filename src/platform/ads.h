// Ads: full-screen interstitials and rewarded videos, by placement, behind one small service.
//
//   AdsService& ads = engine.ads();
//   ads.addListener(*this);                       // ready, error, start, finish
//   ads.initialize(gameId, /*testMode=*/true);
//   if (ads.isReady("rewardedVideo")) ads.show("rewardedVideo");
//   // ...a few frames later: onAdsStart("rewardedVideo"), then
//   // onAdsFinish("rewardedVideo", AdResult::Finished) once the video has run to its end.
//
// Rules
// - Everything runs on the main thread. Callbacks arrive during the engine's frame, from the
//   service's poller (step 6, before tasks resume), never from inside a call to the service:
//   show() returns before its start or error is reported.
// - initialize() counts once per run; later calls are ignored (every game scene makes one).
//   Placements load after it; isReady() is false until they have.
// - One ad at a time. show() of a placement that is not ready, before initialize() or while an
//   ad is up reports an error and shows nothing. A shown ad reports start, then exactly one
//   finish: Finished (ran to its end), Skipped (closed early) or Failed (could not play).
// - The service never touches the time scale: pausing the game under an ad is the game's job.
//   Its own clocks run on real frame time, so an ad plays on at time scale 0.
// - A listener hears every ad until it is removed or destroyed (it unregisters itself).
//
// Sections: [results] [listener] [service] [no service] [test-mode service]
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pp {

class AdsService;
class Engine;

// ---- [results]

enum class AdResult { Finished, Skipped, Failed };

const char* adResultName(AdResult result);                      // "finished", "skipped", "failed"
std::optional<AdResult> parseAdResult(const std::string& name);  // none for anything else

// ---- [listener]

// What a game object implements to hear about ads. Copying one (instancing a component that
// is a listener) does not copy its registration.
class AdsListener {
public:
    AdsListener() = default;
    AdsListener(const AdsListener&) {}
    AdsListener& operator=(const AdsListener&) = delete;
    virtual ~AdsListener();

    virtual void onAdsReady(const std::string& /*placement*/) {}      // it can be shown now
    virtual void onAdsError(const std::string& /*message*/) {}        // a show or set-up failed
    virtual void onAdsStart(const std::string& /*placement*/) {}      // it is on screen
    virtual void onAdsFinish(const std::string& /*placement*/, AdResult /*result*/) {}

private:
    friend class AdsService;
    AdsService* service_ = nullptr;
};

// ---- [service]

class AdsService {
public:
    // The placement of the plain interstitial, the one shown when none is named.
    static constexpr const char* kDefaultPlacement = "video";

    AdsService() = default;
    AdsService(const AdsService&) = delete;
    AdsService& operator=(const AdsService&) = delete;
    virtual ~AdsService();  // listeners still registered are let go

    void addListener(AdsListener& listener);     // again: no effect
    void removeListener(AdsListener& listener);  // also from inside a callback

    // `gameId` names the game to the ads network; `testMode` asks for test ads only.
    virtual void initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isReady(const std::string& placement = kDefaultPlacement) const = 0;
    virtual void show(const std::string& placement = kDefaultPlacement) = 0;
    virtual bool isShowing() const = 0;          // from show() until its finish is reported

    // For the engine that owns the service, once: the service does its per-frame work (and
    // delivers its callbacks) from a poller it adds there.
    virtual void attach(Engine& engine) = 0;

protected:
    // For implementations: tell every listener registered now. A listener that throws is
    // logged and the others still hear.
    void notifyReady(const std::string& placement);
    void notifyError(const std::string& message);
    void notifyStart(const std::string& placement);
    void notifyFinish(const std::string& placement, AdResult result);

private:
    template <class F>
    void notify(const char* what, F&& call);
    std::vector<AdsListener*> listeners_;
};

// ---- [no service]
//
// What an engine made without an ads service gets: it initializes, never has an ad ready, and
// answers every show() with an error on the next frame.
std::unique_ptr<AdsService> makeNullAds();

// ---- [test-mode service]
//
// The desktop's service: no network, only test ads. A shown ad is a full-screen placeholder
// drawn over the game (a canvas of its own, made in the current scene and on top of every
// other canvas; it takes every press, so nothing below is touched): the placement's name, its
// kind, a countdown with a progress bar, and a close button.
// - Every placement is served. The ones in `interstitials` play as interstitials, any other
//   as a rewarded video.
// - Placements are ready `readyDelay` seconds after initialize(), and again `readyDelay`
//   seconds after each of their ads ends (the next one loads).
// - An ad runs `length` seconds and then ends with `result` (an ad that fails to play is only
//   told at its end, the same way).
// - A rewarded video can be closed at once; closed before its end, it is Skipped and earns
//   nothing. An interstitial shows "Skip in N" first and can be closed after `skipAfter`
//   seconds, which reports Skipped too.
// - If the scene changes while an ad is up, the placeholder moves to the new scene and runs on.
struct TestAdsOptions {
    double readyDelay = 0.5;     // seconds of real time
    double length = 5.0;         // seconds of real time
    AdResult result = AdResult::Finished;
    double skipAfter = 3.0;      // interstitials only
    std::set<std::string> interstitials{AdsService::kDefaultPlacement};
};

// How the service answers from now on, for tests and the headless driver. Unset fields keep
// the current answer.
struct TestAdsAnswers {
    std::optional<bool> ready;        // true: every placement ready at once, also after an ad;
                                      // false: none ready; unset: the load delay decides
    std::optional<AdResult> result;   // how ads that run to their end finish
};

class TestAds : public AdsService {
public:
    virtual void answer(const TestAdsAnswers& answers) = 0;
    virtual void close() = 0;                    // the close button, as if pressed (if shown)
    virtual const TestAdsOptions& options() const = 0;

    // The placeholder's object names, for tests and scripts.
    static constexpr const char* kOverlay = "TestAd";
    static constexpr const char* kPlacementText = "TestAdPlacement";
    static constexpr const char* kCountdownText = "TestAdCountdown";
    static constexpr const char* kCloseButton = "TestAdClose";
};

std::unique_ptr<TestAds> makeTestAds(TestAdsOptions options = {});

} // namespace pp
