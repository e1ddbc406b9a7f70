// Decoding an application/x-www-form-urlencoded body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairpile::server {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Fields in body order; nothing when a percent escape is broken.
std::optional<FormFields> parseForm(std::string_view body);

// Whether a Content-Type header names the URL-encoded form type (parameters such as charset allowed).
bool isFormContentType(std::string_view contentType);

}  // namespace pairpile::server
