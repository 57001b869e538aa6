// The online catalogue's search reply on any body: it gives rows or one of
// the parse errors. Every row has a preview address and a page address on
// the catalogue's web site; and the request body for a query made of the
// same bytes is JSON that carries the query back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "json/document.hpp"
#include "splice_browse/api.hpp"

namespace {

constexpr std::string_view kWebBase = "https://catalogue.invalid";

bool is_known_error(std::string_view message) {
  return message.starts_with("Invalid JSON: ") || message.starts_with("GraphQL errors: ") ||
         message == "Missing items in response";
}

void check_request_body(std::string_view bytes) {
  const std::uint8_t tag = bytes.empty() ? splice_browse::kAllTagIndex : static_cast<std::uint8_t>(bytes.back());
  const splice_browse::api::SearchRequest request{.query = std::string(bytes.substr(0, 256)),
                                                  .seed = bytes.size(),
                                                  .tag = splice_browse::tag_from_index(tag % (splice_browse::kTagCount + 1))};
  auto body = json::parse(splice_browse::api::build_search_body(request));
  if (!body) std::abort();
  const json::Value& variables = body->value().at("variables");
  const json::Value& query = variables.at("query");
  if (request.query.empty() ? !query.is_null() : query.get<std::string>() != core::from_utf8_lossy(request.query)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check_request_body(body);
  auto samples = splice_browse::api::parse_search_reply(body, kWebBase);
  if (!samples) {
    if (!is_known_error(samples.error().message())) std::abort();
    return 0;
  }
  const std::string page_prefix = std::string(kWebBase) + "/sounds/sample/";
  for (const splice_browse::SpliceSample& sample : *samples) {
    if (sample.preview_url.empty() || !sample.pack_url.starts_with(page_prefix)) std::abort();
    if (sample.pack_url.find_first_of("/?#", page_prefix.size()) != std::string::npos) std::abort();
    (void)splice_browse::debug_string(sample);
  }
  return 0;
}
