// The rewrite of legacy folder paths inside state.json's text, with folder
// paths and texts of the input's choosing: it ends, and a text that held none
// of the legacy paths is left as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "migration/migrate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  FuzzedDataProvider input(data, size);
  std::vector<migration::FolderPair> pairs;
  const auto pair_count = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < pair_count; ++i) {
    std::string old_dir = input.ConsumeRandomLengthString(64);
    std::string new_dir = input.ConsumeRandomLengthString(64);
    pairs.push_back({std::move(old_dir), std::move(new_dir)});
  }
  std::string text = input.ConsumeRemainingBytesAsString();
  const std::string before = text;
  const bool changed = migration::rewrite_legacy_paths(text, pairs);
  if (!changed && text != before) std::abort();
  return 0;
}
