// Country of a network address from the GeoIP country databases; loopback and private addresses get
// the country named in the settings, when there is one.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <memory>
#include <optional>
#include <string>

namespace pairpile::server {

struct Country {
    std::string code;       // upper case, "DE"
    std::string name;       // "Germany"
    std::string continent;  // "Europe"
};

class CountryLookup {
public:
    // Missing database files are logged and leave that address family unknown. Throws
    // std::runtime_error when `localCountry` is given but is no country code.
    CountryLookup(const std::string& v4Database, const std::string& v6Database, const std::string& localCountry);
    ~CountryLookup();

    std::optional<Country> find(const boost::asio::ip::address& address) const;

    // Loopback, private, link-local, shared (carrier NAT) and unique-local addresses.
    static bool isLocal(const boost::asio::ip::address& address);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairpile::server
