// The cached server reachability: one GET per interval at most, never waited for.
#include "platform/server_probe.h"

#include <utility>

namespace pp {

ServerProbe::ServerProbe(Http& http, std::function<double()> now, double intervalSeconds)
    : http_(http), now_(std::move(now)), interval_(intervalSeconds) {}

bool ServerProbe::reachable(const std::string& url)
{
    if (url != url_) {
        url_ = url;
        probe_.reset();
        reachable_ = false;
        asked_ = false;
    }
    if (probe_ && probe_->done()) {
        reachable_ = probe_->ok();
        probe_.reset();
    }
    const double now = now_();
    if (!probe_ && (!asked_ || now - askedAt_ >= interval_)) {
        asked_ = true;
        askedAt_ = now;
        probe_ = http_.get(url_);
        if (probe_->done()) {  // refused at once (a bad address)
            reachable_ = probe_->ok();
            probe_.reset();
        }
    }
    return reachable_;
}

} // namespace pp
