// The decoder's own I/O on a byte buffer (what arrives over the network),
// through the allowed demuxers: any bytes decode or fail with a text, and a
// decode gives whole frames.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/decode/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 32 * 1024) return 0;
  static const std::optional<std::string> kHints[] = {std::nullopt, "wav", "mp3", "flac", "ogg", "aiff"};
  const auto& hint = kHints[data[0] % std::size(kHints)];
  auto decoded = audio::decode::decode_audio_from_bytes(std::vector<std::uint8_t>(data + 1, data + size), hint);
  if (!decoded) return 0;
  if (decoded->channels == 0 || decoded->sample_rate == 0) std::abort();
  if (decoded->samples && decoded->samples->size() % decoded->channels != 0) std::abort();
  return 0;
}
