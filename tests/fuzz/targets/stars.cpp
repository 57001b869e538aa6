// The stars list (stars.json) as its store reads it, and written back as a
// list of paths: any text is read or refused, and what is read writes back to
// a text that reads the same.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  using Stars = std::vector<std::filesystem::path>;
  fuzz::check_round_trip(
      std::string_view(reinterpret_cast<const char*>(data), size),
      [](std::string_view text) { return json::from_text<Stars>(text); },
      [](const Stars& stars) { return json::to_pretty(stars); });
  return 0;
}
