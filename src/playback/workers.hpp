#pragma once
// The bodies of the playback service's worker threads, which the service
// owns and joins. Each returns when its request queue closes or its stop
// token is requested; a job that was under way when the stop came gives up
// at its next check (between decode packets, before the analyses, between
// stretch blocks) and sends nothing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "audio/decode/decoded_audio.hpp"
#include "audio/effects/stretch_cache.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/work_queue.hpp"
#include "playback/messages.hpp"

namespace library {
class LibraryHandle;
}

namespace playback {

// Every worker decode asks for this many waveform peaks.
inline constexpr std::size_t kDecodePeaks = 2048;

// A decode that gives up (with any error) once `stop` is requested.
using DecodeFunction = std::function<core::Result<audio::decode::DecodedAudio>(
    const std::filesystem::path& path, std::size_t peak_count, const library::LibraryHandle* library,
    DecodeMode mode, std::stop_token stop)>;

// audio::decode::decode_audio_file_with_mode.
DecodeFunction shipping_decode_function();

// Takes requests from the shared queue until it closes or `stop` is
// requested; decodes each and answers on `responses` (a response nobody
// receives is dropped). A decode that ends after the stop sends nothing.
void decode_worker_loop(std::stop_token stop, core::WorkReceiver<DecodeRequest> requests,
                        core::Sender<DecodeResponse> responses,
                        std::shared_ptr<const library::LibraryHandle> library, DecodeFunction decode);

// Answers every stretch request in arrival order, through the disk cache:
// a fresh cache file is read back; otherwise the samples are stretched and
// the file (re)written. A file that cannot be read is reported once and
// replaced by the new stretch. Returns when the request channel closes or
// `stop` is requested; a stretch cut short by the stop is neither cached nor
// sent.
void stretch_worker_loop(std::stop_token stop, core::Receiver<StretchRequest> requests,
                         core::Sender<StretchResponse> responses,
                         audio::effects::stretch_cache::BytesWriter writer = audio::effects::stretch_cache::write_bytes);

// One request's answer as the loop above makes it, through the disk cache;
// none when `stop` came first.
std::optional<StretchResponse> answer_stretch_request(StretchRequest request,
                                                      const audio::effects::stretch_cache::BytesWriter& writer,
                                                      std::stop_token stop);

// The stretch worker thread's body: stretch_worker_loop in the program;
// tests put one in its place that watches or holds back the requests.
using StretchWorkerBody = std::function<void(std::stop_token, core::Receiver<StretchRequest>,
                                             core::Sender<StretchResponse>,
                                             audio::effects::stretch_cache::BytesWriter)>;

}  // namespace playback
