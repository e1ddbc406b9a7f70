// The proxies (addresses or networks) whose X-Forwarded-For the server believes (--trusted-proxy).
//
// For a connection from one of them, the client is the right-most address of X-Forwarded-For that is
// not itself a trusted proxy: each proxy appends the address it was called from, so the addresses to
// the right of the first untrusted one were written by our own proxies and the ones to its left by
// the caller, who may write anything. For a connection from anyone else the header means nothing.
#pragma once

#include "http_types.h"

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace pairpile::server {

class TrustedProxies {
public:
    // "10.0.0.5", "10.0.0.0/8", "::1", "fd00::/8". Throws std::invalid_argument on anything else.
    explicit TrustedProxies(const std::vector<std::string>& networks);

    bool empty() const { return networks_.empty(); }
    bool trusts(const boost::asio::ip::address& address) const;

    // The client of a request that came over a connection from `peer`: `peer` itself unless it is
    // trusted and the request names another. A list that cannot be read leaves `peer`.
    boost::asio::ip::address clientOf(const boost::asio::ip::address& peer, const Request& request) const;

private:
    struct Network {
        boost::asio::ip::address base;
        unsigned prefix = 0;
    };
    std::vector<Network> networks_;
};

}  // namespace pairpile::server
