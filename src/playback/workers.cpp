/*
 * Does the slow playback work, decoding files and time-stretching samples, one job at a time per
 * loop. Each loop waits on its request queue, runs the job and sends the answer on its response
 * channel; a closed queue or a requested stop ends it. Stretches go through the disk cache first,
 * and cache trouble is logged and reported while the samples are still delivered. The stop token
 * travels down to the decoder and the stretcher, and on the stretch path an empty optional means
 * that the stop came first.
 */
#include "playback/workers.hpp"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analytics/service/service.hpp"
#include "audio/decode/decode.hpp"
#include "audio/effects/stretch.hpp"
#include "core/quoted.hpp"
#include "logging/log.hpp"

namespace playback {
namespace {

// The service's module: the stretch worker logs as part of it.
constexpr logging::Logger kLog{"velko_sampler::playback::service"};
constexpr std::string_view kComponent = "playback";

namespace cache = audio::effects::stretch_cache;

std::optional<std::vector<float>> stretch_request(const StretchRequest& request, std::stop_token stop) {
  // A request without samples becomes an empty span, so the null pointer is not dereferenced.
  const std::span<const float> input =
      request.samples ? std::span<const float>(*request.samples) : std::span<const float>{};
  return audio::effects::stretch::stretch_samples(input, request.channels, request.sample_rate, request.ratio,
                                                  std::move(stop));
}

// A failed write is only logged and reported: the caller holds the samples in memory and answers
// with them all the same.
void save_result(const std::filesystem::path& cache_file, const std::vector<float>& samples,
                 const StretchRequest& request, const cache::BytesWriter& writer) {
  auto saved = cache::save_stretched_audio(cache_file, samples, request.channels, request.sample_rate, writer);
  if (saved) {
    kLog.debug("Stretch cached: {}", core::quoted(cache_file));
    return;
  }
  const std::string text = saved.error().display();
  kLog.warn("Failed to cache stretched audio: {}", text);
  analytics::service::capture_operation_error(text, "StretchCacheWriteError", "save_stretched_audio", kComponent);
}

// None when the stop came first.
std::optional<std::vector<float>> stretched_through_cache(const StretchRequest& request,
                                                          const cache::BytesWriter& writer, std::stop_token stop) {
  // The pad is no part of the lookup, so two pads that play the same cut of a file at the same
  // ratio share one cache file.
  auto cache_file = cache::get_cached_stretch_path(request.path, request.trim_start, request.trim_end,
                                                   request.ratio_milli);
  // Without a cache path the stretch is still made, just neither looked up nor saved.
  if (!cache_file) return stretch_request(request, std::move(stop));

  if (cache::is_fresh(*cache_file, request.path)) {
    auto loaded = cache::load_stretched_audio(*cache_file);
    if (loaded) {
      kLog.debug("Stretch cache hit: {}", core::quoted(*cache_file));
      return std::move(*loaded);
    }
    const cache::StretchCacheError error{cache::StretchCacheError::Kind::Read, loaded.error().message()};
    const std::string text = error.display();
    kLog.warn("Stretch cache read failed: {}", text);
    analytics::service::capture_operation_error(text, "StretchCacheReadError", "load_stretched_audio", kComponent);
    // Falls through: the new stretch replaces the damaged file, so the
    // next hit is served from it instead of failing again.
  }
  std::optional<std::vector<float>> stretched = stretch_request(request, std::move(stop));
  // Nothing is written after a stop, so the cache does not receive half a stretch.
  if (stretched) save_result(*cache_file, *stretched, request, writer);
  return stretched;
}

}  // namespace

DecodeFunction shipping_decode_function() {
  return [](const std::filesystem::path& path, std::size_t peak_count, const library::LibraryHandle* library,
            DecodeMode mode, std::stop_token stop) {
    return audio::decode::decode_audio_file_with_mode(path, peak_count, library, mode == DecodeMode::Fast,
                                                      std::move(stop));
  };
}

void decode_worker_loop(std::stop_token stop, core::WorkReceiver<DecodeRequest> requests,
                        core::Sender<DecodeResponse> responses,
                        std::shared_ptr<const library::LibraryHandle> library, DecodeFunction decode) {
  while (!stop.stop_requested()) {
    auto request = requests.recv();
    // The stop may have come while recv was waiting; without this second check the request just
    // taken would still be decoded.
    if (!request || stop.stop_requested()) return;
    auto result = decode(request->path, kDecodePeaks, library.get(), request->mode, stop);
    // A decode that gave up returns an ordinary error, which the receiver could not tell from a
    // damaged file, so after a stop the result is dropped whatever it holds.
    if (stop.stop_requested()) {
      kLog.debug("Decode stopped: {}", core::quoted(request->path));
      return;
    }
    responses.send(DecodeResponse{std::move(result), std::move(request->path), request->mode});
  }
}

std::optional<StretchResponse> answer_stretch_request(StretchRequest request, const cache::BytesWriter& writer,
                                                      std::stop_token stop) {
  std::optional<std::vector<float>> samples = stretched_through_cache(request, writer, stop);
  // The stop can also arrive after the samples were finished. They are then not sent, though their
  // cache file may already be written.
  if (!samples || stop.stop_requested()) return std::nullopt;
  // The path is moved out only here, after the cache code has used it. Ratio and trim points go
  // back with the samples, so the receiver can tell which request was answered.
  return StretchResponse{
      .pad = request.pad,
      .path = std::move(request.path),
      .samples = std::make_shared<const std::vector<float>>(std::move(*samples)),
      .channels = request.channels,
      .sample_rate = request.sample_rate,
      .ratio_milli = request.ratio_milli,
      .trim_start = request.trim_start,
      .trim_end = request.trim_end,
  };
}

void stretch_worker_loop(std::stop_token stop, core::Receiver<StretchRequest> requests,
                         core::Sender<StretchResponse> responses, cache::BytesWriter writer) {
  while (!stop.stop_requested()) {
    auto request = requests.recv();
    if (!request || stop.stop_requested()) return;
    std::optional<StretchResponse> answer = answer_stretch_request(std::move(*request), writer, stop);
    // No answer means a stop, not a failed job, so the loop ends instead of taking the next
    // request.
    if (!answer) return;
    responses.send(std::move(*answer));
  }
}

}  // namespace playback
