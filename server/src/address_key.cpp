// IPv6 addresses keep their first 64 bits.
#include "address_key.h"

namespace pairpile::server {

// Reduces an address to a text key, unwrapping a mapped IPv4 address before bytes 8 to 15 are
// zeroed, since that would erase its IPv4 part and merge such callers.
std::string addressKey(const boost::asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_string();
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace pairpile::server
