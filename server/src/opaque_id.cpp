// HMAC-SHA256 through OpenSSL.
#include "opaque_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>

namespace pairpile::server {

// Turns player ids into fixed-length hex tokens under a secret key, and obtains that key. Key
// bytes come from parseHexKey or randomKey and go into the constructor, which throws on fewer than
// 16; of() then only reads them. The same id gives the same token as long as the key stays the
// same, so a new random key changes the tokens.
OpaqueIds::OpaqueIds(std::vector<unsigned char> key) : key_(std::move(key)) {
    if (key_.size() < minimumKeyBytes) throw std::invalid_argument("id key too short");
}

std::string OpaqueIds::of(std::string_view playerId) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(playerId.data()), playerId.size(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Sixteen digest bytes at two digits each make a token of 32 characters.
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::optional<std::vector<unsigned char>> OpaqueIds::parseHexKey(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // An even length also guarantees that text[i + 1] below exists; the shortest accepted key is
    // 32 digits.
    if (text.size() % 2 != 0 || text.size() / 2 < minimumKeyBytes) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> key;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // High digit first: "a7" gives 10 * 16 + 7 = 167.
        key.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return key;
}

std::vector<unsigned char> OpaqueIds::randomKey() {
    std::vector<unsigned char> key(32);
    // Anything but 1 means failure; throwing keeps the still zero-filled buffer from being used as
    // a key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw std::runtime_error("no random bytes");
    return key;
}

}  // namespace pairpile::server
