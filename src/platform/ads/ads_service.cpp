// The ads service's shared part: result names and the listener registry.
#include "platform/ads.h"

#include "platform/engine/engine.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace pp {

// Links an ads service with its listeners, passes ad events on to them and turns ad results into
// text and back. The link is held on both sides, the service's list and the listener's service_
// pointer, and each destructor clears the other side, so either may be destroyed first. The four
// event functions share notify(), which makes the calls. NullAds shows nothing: show() queues an
// error, and the poller added by attach() delivers it later through notifyError().
const char* adResultName(AdResult result) {
    switch (result) {
    case AdResult::Finished: return "finished";
    case AdResult::Skipped: return "skipped";
    case AdResult::Failed: return "failed";
    }
    return "failed";
}

std::optional<AdResult> parseAdResult(const std::string& name) {
    // Matching against adResultName() keeps both directions in step; the match is exact, so
    // "Finished" gives nullopt. A new result must be listed here too.
    for (const AdResult r : {AdResult::Finished, AdResult::Skipped, AdResult::Failed})
        if (name == adResultName(r)) return r;
    return std::nullopt;
}

AdsListener::~AdsListener() {
    if (service_) service_->removeListener(*this);
}

AdsService::~AdsService() {
    for (AdsListener* l : listeners_) l->service_ = nullptr;
}

void AdsService::addListener(AdsListener& listener) {
    if (listener.service_ == this) return;
    // A listener has one service at a time. Leaving the old one comes first, because
    // removeListener() resets service_ and would undo the assignment below.
    if (listener.service_) listener.service_->removeListener(listener);
    listener.service_ = this;
    listeners_.push_back(&listener);
}

void AdsService::removeListener(AdsListener& listener) {
    if (listener.service_ != this) return;
    listener.service_ = nullptr;
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

template <class F>
void AdsService::notify(const char* what, F&& call) {
    // A callback may add or remove listeners: walk a copy, skipping those gone meanwhile.
    const auto listeners = listeners_;
    for (AdsListener* l : listeners) {
        // The search compares addresses only, so a listener destroyed by an earlier callback is
        // never dereferenced. One added during the walk first hears the next event.
        if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
        try {
            call(*l);
        } catch (const std::exception& e) {
            spdlog::error("ads: a listener threw in {}: {}", what, e.what());
        }
    }
}

void AdsService::notifyReady(const std::string& placement) {
    notify("ready", [&](AdsListener& l) { l.onAdsReady(placement); });
}
void AdsService::notifyError(const std::string& message) {
    notify("error", [&](AdsListener& l) { l.onAdsError(message); });
}
void AdsService::notifyStart(const std::string& placement) {
    notify("start", [&](AdsListener& l) { l.onAdsStart(placement); });
}
void AdsService::notifyFinish(const std::string& placement, AdResult result) {
    notify("finish", [&](AdsListener& l) { l.onAdsFinish(placement, result); });
}

namespace {

class NullAds final : public AdsService {
public:
    void initialize(const std::string&, bool) override { initialized_ = true; }
    bool isInitialized() const override { return initialized_; }
    bool isReady(const std::string&) const override { return false; }
    void show(const std::string& placement) override { errors_.push_back("no ads service: " + placement + " not shown"); }
    bool isShowing() const override { return false; }
    // The engine owns the service, so the poller never outlives it.
    void attach(Engine& engine) override {
        engine.addPoller([this] {
            std::vector<std::string> due;
            // Emptying the queue before the calls lets a listener call show() from onAdsError():
            // the new error joins errors_ for the next poll, and the loop's vector stays
            // unchanged.
            due.swap(errors_);
            for (const auto& e : due) notifyError(e);
        });
    }

private:
    bool initialized_ = false;
    std::vector<std::string> errors_;
};

} // namespace

std::unique_ptr<AdsService> makeNullAds() { return std::make_unique<NullAds>(); }

} // namespace pp
