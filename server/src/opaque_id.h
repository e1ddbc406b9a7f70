// Stand-ins for device identifiers in other players' rows: HMAC-SHA256 of the id under a secret key,
// first 128 bits in hex. Stable for a key, not reversible, never equal across different ids in practice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairpile::server {

class OpaqueIds {
public:
    static constexpr std::size_t minimumKeyBytes = 16;

    explicit OpaqueIds(std::vector<unsigned char> key);
    std::string of(std::string_view playerId) const;

    // A key written in hex (surrounding white space ignored); nothing when it is not hex or too short.
    static std::optional<std::vector<unsigned char>> parseHexKey(std::string_view text);
    // A fresh random key, for a server run without one in its settings.
    static std::vector<unsigned char> randomKey();

private:
    std::vector<unsigned char> key_;
};

}  // namespace pairpile::server
