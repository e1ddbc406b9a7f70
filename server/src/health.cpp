// The health answer from its checks.
#include "health.h"

namespace pairpile::server {

// Runs every check even after one reports a problem, so a 503 body still shows the state of each
// part.
Reply HealthChecks::serve(const Request& request) const {
    std::string body;
    bool healthy = true;
    for (const auto& [name, check] : checks_) {
        const auto problem = check();
        // Once false it stays false, whatever later checks answer.
        healthy = healthy && !problem;
        body += name + ": " + (problem ? *problem : "ok") + "\n";
    }
    return textReply(request, healthy ? http::status::ok : http::status::service_unavailable, std::move(body));
}

}  // namespace pairpile::server
