/*
 * Answers catalogue queries from a canned reply and serves the other paths from the same folder.
 * It is built by wrapping handlers: static_files() does the file lookup, and the wrappers here
 * only correct the content type of its answers. The reply's placeholders are filled from the
 * request's Host header, so the port need not be known beforehand.
 */
#include "support/fake_catalogue.hpp"

#include <fstream>
#include <sstream>
#include <utility>

namespace test_support {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::string header_value(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      // Header names compare without case. The casts matter because std::tolower is undefined for
      // negative char values.
      if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i]))) same = false;
    }
    if (same) return value;
  }
  return {};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string catalogue_content_type(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"}, {".flac", "audio/flac"},
      {".wav", "audio/wav"},  {".json", "application/json"},
  };
  const auto found = kTypes.find(file.extension().string());
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

HttpHandler fake_catalogue(std::filesystem::path folder) {
  // Built from a copy of the folder, before the closure below moves the original away.
  HttpHandler files = static_files(folder);
  return [folder = std::move(folder), files = std::move(files)](const HttpRequest& request) -> HttpAnswer {
    if (request.path == "/graphql" && request.method == "POST") {
      const std::optional<std::string> reply = read_file(folder / "reply.json");
      if (!reply) return {500, "<html><body>no reply.json</body></html>", "text/html"};
      const std::string base = "http://" + header_value(request, "Host");
      return {200, replace_all(*reply, kCatalogueBasePlaceholder, base), "application/json"};
    }
    HttpAnswer answer = files(request);
    // Only found files are retyped; error pages keep their own type.
    if (answer.status == 200) answer.content_type = catalogue_content_type(request.path);
    return answer;
  };
}

HttpHandler with_content_types(HttpHandler handler, std::map<std::string, std::string> types) {
  if (types.empty()) return handler;
  return [handler = std::move(handler), types = std::move(types)](const HttpRequest& request) -> HttpAnswer {
    HttpAnswer answer = handler(request);
    // Matches the exact path and applies whatever the status is.
    if (const auto found = types.find(request.path); found != types.end()) answer.content_type = found->second;
    return answer;
  };
}

}  // namespace test_support
