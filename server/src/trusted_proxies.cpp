// Matching addresses against networks, and reading X-Forwarded-For from the right.
#include "trusted_proxies.h"

#include <stdexcept>

namespace pairpile::server {

namespace ip = boost::asio::ip;

namespace {

// IPv4 callers of an IPv6 socket arrive as ::ffff:a.b.c.d; they are matched as IPv4.
ip::address plain(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

// Compares the first `prefix` bits. A /20 compares two whole bytes (20, then 12 bits left), then
// the third under mask 0xf0 (4 left), then stops. A prefix of 0 skips the loop and matches.
template <std::size_t N>
bool samePrefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b, unsigned prefix) {
    for (std::size_t i = 0; i < N && prefix > 0; ++i, prefix = prefix >= 8 ? prefix - 8 : 0) {
        const unsigned mask = prefix >= 8 ? 0xffu : (0xffu << (8 - prefix)) & 0xffu;
        if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
}

}  // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& networks) {
    for (const auto& text : networks) {
        const auto slash = text.find('/');
        boost::system::error_code ec;
        const auto base = plain(ip::make_address(text.substr(0, slash), ec));
        if (ec) throw std::invalid_argument("trusted proxy '" + text + "' is not an address or network");
        const unsigned width = base.is_v4() ? 32 : 128;
        unsigned prefix = width;
        if (slash != std::string::npos) {
            const auto bits = text.substr(slash + 1);
            // Length and digits are checked first, so that stoul can neither fail nor overflow;
            // "/33" on an IPv4 base then fails the width test.
            if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(bits) > width)
                throw std::invalid_argument("trusted proxy '" + text + "' has a bad prefix length");
            prefix = static_cast<unsigned>(std::stoul(bits));
        }
        networks_.push_back({base, prefix});
    }
}

bool TrustedProxies::trusts(const ip::address& address) const {
    const auto candidate = plain(address);
    for (const auto& network : networks_) {
        // Must come before the conversions below: to_v4() and to_v6() throw on an address of the
        // other family.
        if (network.base.is_v4() != candidate.is_v4()) continue;
        const bool same = candidate.is_v4()
                              ? samePrefix(network.base.to_v4().to_bytes(), candidate.to_v4().to_bytes(), network.prefix)
                              : samePrefix(network.base.to_v6().to_bytes(), candidate.to_v6().to_bytes(), network.prefix);
        if (same) return true;
    }
    return false;
}

ip::address TrustedProxies::clientOf(const ip::address& peer, const Request& request) const {
    if (!trusts(peer)) return peer;
    // Several header lines are one list, in order (RFC 9110 5.3).
    std::vector<std::string_view> hops;
    for (auto [field, end] = request.equal_range("X-Forwarded-For"); field != end; ++field) {
        std::string_view list = field->value();
        while (true) {
            const auto comma = list.find(',');
            // The hops are views into the request's own header text. An empty item, as after a
            // trailing comma, is kept and ends the walk below as unreadable.
            hops.push_back(trim(list.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    auto client = plain(peer);
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        boost::system::error_code ec;
        const auto address = ip::make_address(std::string(*hop), ec);
        if (ec) return client;  // garbage in the chain: the last address known good
        client = plain(address);
        if (!trusts(client)) return client;
    }
    // Reached when no hop was untrusted: the left-most hop, or the peer itself if there was no
    // header.
    return client;
}

}  // namespace pairpile::server
