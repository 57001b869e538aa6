#pragma once
// The bodies of the playback service's worker threads. Both are detached
// and never joined, so each owns everything it touches by shared ownership
// (its channel ends, the library handle, the decode function) and returns as
// soon as its request queue reports closed, touching nothing after that.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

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

using DecodeFunction = std::function<core::Result<audio::decode::DecodedAudio>(
    const std::filesystem::path& path, std::size_t peak_count, const library::LibraryHandle* library,
    DecodeMode mode)>;

// audio::decode::decode_audio_file_with_mode.
DecodeFunction shipping_decode_function();

// Takes requests from the shared queue until it closes; decodes each and
// answers on `responses` (a response nobody receives is dropped).
void decode_worker_loop(core::WorkReceiver<DecodeRequest> requests, core::Sender<DecodeResponse> responses,
                        std::shared_ptr<const library::LibraryHandle> library, DecodeFunction decode);

// Answers every stretch request in arrival order, through the disk cache:
// a fresh cache file is read back; otherwise the samples are stretched and
// the file (re)written. A file that cannot be read is reported once and
// replaced by the new stretch. Returns when the request channel closes.
void stretch_worker_loop(core::Receiver<StretchRequest> requests, core::Sender<StretchResponse> responses,
                         audio::effects::stretch_cache::BytesWriter writer = audio::effects::stretch_cache::write_bytes);

}  // namespace playback
