#pragma once
// The fake online catalogue: a POST to "/graphql" is answered with the
// folder's reply.json, read afresh for every request and with each
// "{{BASE}}" replaced by the server's own address (from the request's Host),
// so the rows' addresses lead back to this server; every other path serves
// the folder's files, audio with the content type of its extension.

#include <filesystem>
#include <map>
#include <string>

#include "support/fake_http.hpp"

namespace test_support {

inline constexpr std::string_view kCatalogueBasePlaceholder = "{{BASE}}";

// The content type the fake gives a file: audio/mpeg, audio/ogg, audio/flac,
// audio/wav by extension, application/json for .json, else
// application/octet-stream.
std::string catalogue_content_type(const std::filesystem::path& file);

HttpHandler fake_catalogue(std::filesystem::path folder);

// Gives the answers for the paths in `types` the content type named there.
HttpHandler with_content_types(HttpHandler handler, std::map<std::string, std::string> types);

}  // namespace test_support
