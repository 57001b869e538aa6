// The terminal key decoder on bytes as a terminal may send them: split into
// reads at points the input chooses, with gaps between reads that may pass
// the lone-Esc quiet period (a fake clock). Whatever arrives, every byte is
// either decoded or dropped once the quiet period has passed.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "term/decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  term::InputDecoder decoder;
  term::InputDecoder::TimePoint now{};
  while (input.remaining_bytes() > 0) {
    const auto read_length = input.ConsumeIntegralInRange<std::size_t>(1, 32);
    const auto gap = std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 120));
    const std::string bytes = input.ConsumeBytesAsString(read_length);
    decoder.feed(bytes, now);
    while (decoder.pop()) {
    }
    now += gap;
    if (const auto deadline = decoder.deadline(); deadline && *deadline <= now) decoder.expire(now);
  }
  decoder.expire(now + term::InputDecoder::kQuietPeriod);
  while (decoder.pop()) {
  }
  // Nothing may wait for input that never comes.
  if (decoder.deadline() || decoder.has_decoded()) std::abort();
  return 0;
}
