// ServerProbe: whether a web server answers, for reachability checks that must never block a
// frame.
//
//   if (engine.serverProbe().reachable(root + "health")) ...
//
// Rules
// - reachable() answers at once from the last finished probe (false before the first one).
// - It starts a GET of the address when the last probe is older than the interval (or there
//   was none) and no probe is under way, so a server is asked at most once per interval.
// - Any 2xx answer counts as reachable; anything else, a failure included, as unreachable.
// - Asking about another address forgets what was known about the previous one.
#pragma once

#include "platform/http.h"

#include <functional>
#include <string>

namespace pp {

class ServerProbe {
public:
    // `now` gives seconds on any steady clock; the engine passes its real time.
    ServerProbe(Http& http, std::function<double()> now, double intervalSeconds = kInterval);

    bool reachable(const std::string& url);

    static constexpr double kInterval = 3.0;

private:
    Http& http_;
    std::function<double()> now_;
    double interval_;
    std::string url_;
    HttpReply probe_;
    bool reachable_ = false;
    bool asked_ = false;
    double askedAt_ = 0.0;
};

} // namespace pp
