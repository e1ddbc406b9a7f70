// Builds the country record from a lookup.
#include "country_endpoint.h"

#include "country_lookup.h"

#include <nlohmann/json.hpp>

namespace pairpile::server {

// Answers a caller with a JSON record of the country that CountryLookup finds for the peer's
// address. serve() turns away methods other than GET and HEAD, then looks the address up and
// builds either the failure or the success record. The endpoint keeps only a reference, so the
// lookup must outlive it.
CountryEndpoint::CountryEndpoint(const CountryLookup& lookup) : lookup_(lookup) {}

Reply CountryEndpoint::serve(const Request& request, const Peer& peer) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto reply = textReply(request, http::status::method_not_allowed, "method not allowed\n");
        reply.set(http::field::allow, "GET, HEAD");
        return reply;
    }
    // find() copes with mapped addresses too, but this value is also echoed as "query", where it
    // has to read as plain IPv4.
    const auto address = peer.address.is_v6() && peer.address.to_v6().is_v4_mapped()
                             ? boost::asio::ip::address(boost::asio::ip::make_address_v4(
                                   boost::asio::ip::v4_mapped, peer.address.to_v6()))
                             : peer.address;
    const auto country = lookup_.find(address);
    if (!country) {
        const nlohmann::ordered_json fail = {{"status", "fail"}, {"query", address.to_string()}};
        return textReply(request, http::status::not_found, fail.dump(), "application/json");
    }
    // ordered_json keeps the order of insertion; fields the lookup cannot fill stay as empty text.
    nlohmann::ordered_json record;
    record["businessName"] = "";
    record["businessWebsite"] = "";
    record["city"] = "";
    record["continent"] = country->continent;
    record["country"] = country->name;
    record["countryCode"] = country->code;
    record["ipName"] = "";
    record["ipType"] = "";
    record["isp"] = "";
    record["lat"] = "";
    record["lon"] = "";
    record["org"] = "";
    record["query"] = address.to_string();
    record["region"] = "";
    record["status"] = "success";
    return textReply(request, http::status::ok, record.dump(), "application/json");
}

}  // namespace pairpile::server
