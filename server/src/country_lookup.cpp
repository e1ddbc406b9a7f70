// libgeoip lookups, serialized because libgeoip keeps per-handle lookup state.
#include "country_lookup.h"

#include <GeoIP.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace pairpile::server {

namespace {

// Maps addresses to countries through two optional GeoIP databases, one per IP version. The
// constructor opens them and resolves the configured local country once; find() answers local
// addresses with that country and sends the rest to the matching database, where countryOf() turns
// an id into a Country or nothing. The mutex covers lookups in both handles, while the local
// country is not changed after construction and is read without it.
struct GeoIPClose {
    void operator()(GeoIP* handle) const { GeoIP_delete(handle); }
};
using GeoIPHandle = std::unique_ptr<GeoIP, GeoIPClose>;

// An empty path or a failed open gives a null handle rather than an error, and find() then reports
// no country for that IP version.
GeoIPHandle openDatabase(const std::string& path) {
    if (path.empty()) return nullptr;
    GeoIPHandle handle(GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE));
    if (!handle) spdlog::warn("country: cannot open GeoIP database {}", path);
    return handle;
}

// A null or unlisted code gives an empty name, so the country itself is still returned.
std::string continentName(const char* code) {
    static constexpr std::pair<const char*, const char*> names[] = {
        {"AF", "Africa"}, {"AN", "Antarctica"}, {"AS", "Asia"},          {"EU", "Europe"},
        {"NA", "North America"}, {"OC", "Oceania"}, {"SA", "South America"}};
    if (!code) return {};
    for (const auto& [c, name] : names)
        if (std::strcmp(c, code) == 0) return name;
    return {};
}

// GeoIP ids below 1 and the placeholder entries ("--", "A1" anonymous proxy, "A2", "O1", "AP", "EU")
// name no country.
std::optional<Country> countryOf(int id) {
    if (id <= 0) return std::nullopt;
    const char* code = GeoIP_code_by_id(id);
    const char* name = GeoIP_name_by_id(id);
    if (!code || !name) return std::nullopt;
    const std::string text(code);
    if (text.size() != 2 || text == "--" || text == "A1" || text == "A2" || text == "O1" || text == "AP" ||
        text == "EU")
        return std::nullopt;
    return Country{text, name, continentName(GeoIP_continent_by_id(id))};
}

}  // namespace

class CountryLookup::Impl {
public:
    GeoIPHandle v4;
    GeoIPHandle v6;
    std::optional<Country> local;
    std::mutex mutex;
};

CountryLookup::CountryLookup(const std::string& v4Database, const std::string& v6Database,
                             const std::string& localCountry)
    : impl_(std::make_unique<Impl>()) {
    impl_->v4 = openDatabase(v4Database);
    impl_->v6 = openDatabase(v6Database);
    if (!localCountry.empty()) {
        std::string upper = localCountry;
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The upper-casing above lets "de" and "DE" find the same entry. A setting that names no
        // country stops construction, unlike a database that cannot be opened.
        impl_->local = countryOf(GeoIP_id_by_code(upper.c_str()));
        if (!impl_->local) throw std::runtime_error("country '" + localCountry + "' is not a country code");
    }
}

CountryLookup::~CountryLookup() = default;

bool CountryLookup::isLocal(const boost::asio::ip::address& address) {
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) return isLocal(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
        const auto bytes = v6.to_bytes();
        // The mask ignores the lowest bit, so a first byte of 0xfc or 0xfd counts as a unique
        // local address.
        return v6.is_loopback() || v6.is_unspecified() || v6.is_link_local() || v6.is_site_local() ||
               (bytes[0] & 0xfe) == 0xfc;
    }
    const auto b = address.to_v4().to_bytes();
    // The masks pick ranges of the second byte: after 172, 16 to 31 (31 & 0xf0 is 16, 32 & 0xf0 is
    // 32); after 100, 64 to 127.
    return b[0] == 127 || b[0] == 10 || b[0] == 0 || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
           (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254) || (b[0] == 100 && (b[1] & 0xc0) == 64);
}

std::optional<Country> CountryLookup::find(const boost::asio::ip::address& address) const {
    // Without a configured local country this is empty, so local callers get no country.
    if (isLocal(address)) return impl_->local;
    const std::lock_guard lock(impl_->mutex);
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        if (!impl_->v6) return std::nullopt;
        const auto bytes = address.to_v6().to_bytes();
        geoipv6_t number;
        std::memcpy(&number, bytes.data(), sizeof number);
        return countryOf(GeoIP_id_by_ipnum_v6(impl_->v6.get(), number));
    }
    if (!impl_->v4) return std::nullopt;
    const auto v4 = address.is_v6() ? boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
                                     : address.to_v4();
    // libgeoip takes an IPv4 address as a number in host byte order, which to_uint() gives; the
    // IPv6 branch copies the bytes in network order instead.
    return countryOf(GeoIP_id_by_ipnum(impl_->v4.get(), v4.to_uint()));
}

}  // namespace pairpile::server
