// The test-mode ads service: load delays, one ad at a time on a placeholder over the game,
// its end by time or by the close button, and every callback queued for the engine's poller.
#include "platform/ads.h"

#include "platform/ads/test_ad_overlay.h"
#include "platform/engine/engine.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

namespace pp {

namespace {

// Simulates an ads provider on the engine's clock. show() records the ad, puts up the placeholder
// and queues a start event; poll() then runs once a frame, ends the ad by time or by a close
// request, looks for placements that have become ready, and delivers the queue. Listeners are
// called from poll() alone, never from inside show() or initialize(). attach() has to come first
// for anything to become ready, since without an engine there is neither clock nor polling.
constexpr double kEpsilon = 1e-9;  // sums of frame times land a hair off their targets

struct Event {
    enum Kind { Ready, Error, Start, Finish } kind;
    std::string text;  // the placement, or the error message
    AdResult result = AdResult::Finished;
};

class TestAdsService final : public TestAds {
public:
    explicit TestAdsService(TestAdsOptions options) : options_(std::move(options)) {
        // Negative times become zero, so a zero delay means ready at once and a zero length ends
        // the ad at the next poll.
        options_.readyDelay = std::max(0.0, options_.readyDelay);
        options_.length = std::max(0.0, options_.length);
        options_.skipAfter = std::max(0.0, options_.skipAfter);
        // Listed interstitials are known from the start, so their ready events come unasked. Other
        // placements must first be named in isReady() or show().
        for (const auto& p : options_.interstitials) known_.insert(p);
    }

    void attach(Engine& engine) override {
        engine_ = &engine;
        // The poller captures `this`, so the service must live for as long as the engine may call
        // it.
        engine.addPoller([this] { poll(); });
    }

    void initialize(const std::string& gameId, bool testMode) override {
        if (initialized_) {
            if (gameId != gameId_) spdlog::warn("ads: already initialised; another game identifier is ignored");
            return;
        }
        if (gameId.empty()) {
            refuse("ads: no game identifier; ads stay off");
            return;
        }
        initialized_ = true;
        gameId_ = gameId;
        // The first load is timed from here for all placements; reloadAt_ takes over for a
        // placement once it has been shown.
        loadedAt_ = now() + options_.readyDelay;
        if (testMode) spdlog::info("ads: initialised in test mode");
        else spdlog::info("ads: initialised in test mode (this service has test ads only)");
    }

    bool isInitialized() const override { return initialized_; }

    bool isReady(const std::string& placement) const override {
        known_.insert(placement);  // so its ready call follows
        return readyNow(placement);
    }

    void show(const std::string& placement) override {
        known_.insert(placement);
        if (!initialized_) return refuse("ads: not initialised; '" + placement + "' is not shown");
        if (showing_) return refuse("ads: an ad is already showing; '" + placement + "' is not shown");
        if (!readyNow(placement)) return refuse("ads: '" + placement + "' is not ready");
        // A placement counts as rewarded unless it is listed as an interstitial. showing_ is
        // filled before placeOverlay(), which reads the placement, kind and start time from it.
        showing_ = Showing{placement, !options_.interstitials.count(placement), now(), false};
        // Forgetting the earlier report lets the placement announce itself again after its reload.
        reported_.erase(placement);
        reloadAt_[placement] = std::numeric_limits<double>::infinity();  // until this one ends
        spdlog::info("ads: showing test ad '{}'", placement);
        placeOverlay();
        events_.push_back({Event::Start, placement});
    }

    bool isShowing() const override { return showing_.has_value(); }

    void answer(const TestAdsAnswers& answers) override {
        // Only the answers that are set replace the current ones. A new result also applies to the
        // ad now showing, because poll() reads it when the ad ends.
        if (answers.ready) ready_ = answers.ready;
        if (answers.result) options_.result = *answers.result;
    }

    void close() override {
        // Only a flag is set here, since this can run from the placeholder's own close button.
        // Ending the ad at once would destroy that button during its callback; poll() does it
        // later.
        if (showing_ && closable()) showing_->closeAsked = true;
    }

    const TestAdsOptions& options() const override { return options_; }

private:
    struct Showing {
        std::string placement;
        bool rewarded = false;
        double since = 0.0;
        bool closeAsked = false;
    };

    double now() const { return engine_ ? engine_->time().realTime() : 0.0; }

    // Checks run from strongest to weakest: no service or a forced "no", then the placement on
    // screen, then a forced "yes", then the load time. A forced "yes" therefore skips the delays
    // but cannot make the showing ad ready. An unset ready_ equals neither true nor false and
    // falls through to the clock.
    bool readyNow(const std::string& placement) const {
        if (!initialized_ || !engine_ || ready_ == false) return false;
        if (showing_ && showing_->placement == placement) return false;
        if (ready_ == true) return true;
        const auto reload = reloadAt_.find(placement);
        const double at = reload != reloadAt_.end() ? reload->second : loadedAt_;
        return now() + kEpsilon >= at;
    }

    double elapsed() const { return showing_ ? now() - showing_->since : 0.0; }
    // Reads showing_ without checking it, so callers must make sure an ad is showing.
    bool closable() const { return showing_->rewarded || elapsed() + kEpsilon >= options_.skipAfter; }

    void refuse(const std::string& message) {
        spdlog::warn("{}", message);
        // Cuts the log prefix off for listeners, so every message passed in must begin with "ads:
        // ".
        events_.push_back({Event::Error, message.substr(std::string("ads: ").size())});
    }

    // The placeholder lives in the current scene; after a scene switch it is built again there.
    void placeOverlay() {
        Scene* scene = engine_ ? engine_->scene() : nullptr;
        if (!scene || (overlay_ && overlay_->shownIn(scene))) return;
        // The old placeholder is destroyed before the new one is built, so the two never exist
        // together.
        overlay_.reset();
        overlay_ = std::make_unique<TestAdOverlay>(*scene, showing_->placement, showing_->rewarded, [this] { close(); });
        overlay_->update(options_.length - elapsed(), options_.length, options_.skipAfter - elapsed());
    }

    void end(AdResult result) {
        // Copied first, because the reset on the next line destroys the original string.
        const std::string placement = showing_->placement;
        showing_.reset();
        overlay_.reset();
        reloadAt_[placement] = now() + options_.readyDelay;
        spdlog::info("ads: test ad '{}' {}", placement, adResultName(result));
        events_.push_back({Event::Finish, placement, result});
    }

    // Once a frame, from the engine's poller.
    void poll() {
        if (showing_) {
            // Time wins over the close button: with a length of 5, a close seen at 4.9 seconds
            // gives Skipped, but one first seen at 5.0 gives the configured result.
            if (showing_->closeAsked && elapsed() + kEpsilon < options_.length) {
                end(AdResult::Skipped);
            } else if (elapsed() + kEpsilon >= options_.length) {
                end(options_.result);
            } else {
                placeOverlay();
                if (overlay_) overlay_->update(options_.length - elapsed(), options_.length, options_.skipAfter - elapsed());
            }
        }
        // Reports each change from not ready to ready once: insert() succeeds only the first time,
        // and losing readiness clears the mark. This runs after end(), so with no reload delay
        // Finish is still queued ahead of the new Ready.
        for (const auto& p : known_) {
            if (!readyNow(p)) reported_.erase(p);
            else if (reported_.insert(p).second) events_.push_back({Event::Ready, p});
        }
        deliver();
    }

    // Callbacks may show another ad or ask again: what they queue waits for the next frame.
    void deliver() {
        // Swapping empties the queue before any callback runs, so events queued by callbacks
        // cannot disturb this loop or keep it going forever.
        std::deque<Event> due;
        due.swap(events_);
        for (const auto& e : due) {
            switch (e.kind) {
            case Event::Ready: notifyReady(e.text); break;
            case Event::Error: notifyError(e.text); break;
            case Event::Start: notifyStart(e.text); break;
            case Event::Finish: notifyFinish(e.text, e.result); break;
            }
        }
    }

    TestAdsOptions options_;
    Engine* engine_ = nullptr;
    bool initialized_ = false;
    std::string gameId_;
    double loadedAt_ = 0.0;
    std::optional<bool> ready_;
    std::optional<Showing> showing_;
    std::unique_ptr<TestAdOverlay> overlay_;
    std::map<std::string, double> reloadAt_;
    // Mutable because the const isReady() also registers the placement it is asked about.
    mutable std::set<std::string> known_;
    std::set<std::string> reported_;
    std::deque<Event> events_;
};

} // namespace

std::unique_ptr<TestAds> makeTestAds(TestAdsOptions options) {
    return std::make_unique<TestAdsService>(std::move(options));
}

} // namespace pp
