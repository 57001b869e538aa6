// The search query parser and the matcher on any query and any file name,
// UTF-8 or not: a match's positions lie inside the name, and a refusal
// leaves none.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/matcher.hpp"
#include "search/pattern.hpp"
#include "search/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  FuzzedDataProvider input(data, size);
  const std::string query = input.ConsumeRandomLengthString(256);
  const std::string display = input.ConsumeRemainingBytesAsString();
  const std::vector<search::pattern::Atom> atoms = search::pattern::parse(query);
  for (const auto& atom : atoms) {
    if (atom.needle.empty()) std::abort();
  }
  search::matcher::Matcher matcher;
  std::vector<std::uint32_t> positions;
  const bool ascii = search::text::is_ascii(display);
  const auto score = matcher.match(display, ascii, atoms, positions);
  if (!score && !positions.empty()) std::abort();
  for (const std::uint32_t position : positions) {
    if (position >= display.size()) std::abort();
  }
  return 0;
}
