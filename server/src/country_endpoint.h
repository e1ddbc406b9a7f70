// GET /country: the caller's country as the fifteen-field record the game's country detection reads
// (all values text, "status" "success"). A caller whose country is unknown, such as a loopback caller
// on a server without a `country` setting, gets 404 with {"status": "fail"}.
#pragma once

#include "http_types.h"

namespace pairpile::server {

class CountryLookup;

class CountryEndpoint {
public:
    explicit CountryEndpoint(const CountryLookup& lookup);

    static bool isCountryPath(std::string_view path) { return path == "/country"; }
    Reply serve(const Request& request, const Peer& peer);

private:
    const CountryLookup& lookup_;
};

}  // namespace pairpile::server
