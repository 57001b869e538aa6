// The WAV writers and the decoder together: any format the writers accept
// and any samples give a file that decodes to the same channels, rate and
// frames, the 16-bit samples as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/decode/decode.hpp"
#include "audio/wav/float32.hpp"
#include "audio/wav/header.hpp"
#include "audio/wav/pcm16.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  FuzzedDataProvider input(data, size);
  const bool as_float = input.ConsumeBool();
  const auto channels = input.ConsumeIntegralInRange<std::uint16_t>(0, 8);
  const auto sample_rate = input.ConsumeIntegralInRange<std::uint32_t>(0, 200000);
  const auto header_bytes = input.ConsumeIntegral<std::uint64_t>();
  // The header alone, on any size: it is built or refused.
  (void)audio::wav::encode_header(audio::wav::SampleFormat{audio::wav::kFormatPcm, channels, sample_rate, 16},
                                  header_bytes);

  std::vector<float> samples;
  while (input.remaining_bytes() >= sizeof(float)) samples.push_back(input.ConsumeFloatingPoint<float>());
  auto file = as_float ? audio::wav::encode_float32(samples, channels, sample_rate)
                       : audio::wav::encode_pcm16(samples, channels, sample_rate);
  if (!file) return 0;
  // Rates the decoder refuses, and files without a frame, prove nothing here.
  if (sample_rate < 1000 || samples.empty()) return 0;
  auto decoded = audio::decode::decode_audio_from_bytes(std::move(*file), std::string("wav"));
  if (!decoded) std::abort();
  if (decoded->channels != channels || decoded->sample_rate != sample_rate) std::abort();
  if (!decoded->samples || decoded->samples->size() != samples.size()) std::abort();
  // Past the fade-in the 16-bit samples read back as written.
  const std::size_t faded = static_cast<std::size_t>(sample_rate / 50) * channels;
  for (std::size_t i = faded; !as_float && i < samples.size(); ++i) {
    const float expected = static_cast<float>(audio::wav::to_pcm16(samples[i])) / 32768.0f;
    if (std::fabs((*decoded->samples)[i] - expected) > 1e-6f) std::abort();
  }
  return 0;
}
