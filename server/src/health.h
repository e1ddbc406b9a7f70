// GET /health: one line per named check, "name: ok" or "name: " and why not; 200 when every check is ok,
// 503 when one is not. A part of the server that can fail adds its check with one add() at start.
#pragma once

#include "http_types.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pairpile::server {

class HealthChecks {
public:
    // Why the part cannot serve now, or nothing when it can. Called for every probe, on the event loops
    // and never rate limited: it answers from what the part already knows, a few system calls at most.
    using Check = std::function<std::optional<std::string>()>;

    // Before the server listens; checks answer in the order added.
    void add(std::string name, Check check) { checks_.emplace_back(std::move(name), std::move(check)); }

    Reply serve(const Request& request) const;

private:
    std::vector<std::pair<std::string, Check>> checks_;
};

}  // namespace pairpile::server
