// What connection caps and rate limits count a caller under: an IPv4 address as it is, an IPv6 address
// by its /64 (what one subscriber is usually given, so hopping within it buys nothing), and an
// IPv4-mapped IPv6 address as the IPv4 address it carries.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace pairpile::server {

std::string addressKey(const boost::asio::ip::address& address);

}  // namespace pairpile::server
