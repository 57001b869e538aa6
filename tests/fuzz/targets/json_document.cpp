// The strict JSON layer on any text: it either parses or gives an error with
// a position inside the text, and reading a parsed document as generic values
// never fails in an unexpected way.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = json::parse(text);
  if (!document) {
    if (document.error().message().empty()) std::abort();
    return 0;
  }
  const json::Node root(*document);
  // Each reader either accepts or explains; neither may crash.
  (void)json::read<std::map<std::string, std::string>>(root);
  (void)json::read<std::vector<double>>(root);
  (void)json::read<std::vector<std::optional<std::int64_t>>>(root);
  (void)json::read<std::string>(root);
  return 0;
}
