/*
 * Turns requests to play, preview, stretch or separate audio files into work for background
 * threads, and turns the answers into sound and events. A request first looks for a ready result:
 * the decoded cache, the pad's stretched slot or a finished stem. On a miss it is noted as pending
 * and the work is sent off. The tick functions drain the answers, fill the caches and start
 * whatever was waiting; a pad hit may wait for a decode and then again for a stretch. Pending maps
 * and caches are used without locks, so calls and ticks belong on one thread.
 */
#include "playback/service.hpp"

#include "audio/stems/service.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "audio/stems/service.hpp"
#include "audio/recording/waveform_bins.hpp"
#include "core/thread.hpp"
#include "core/quoted.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "platform/processors.hpp"
#include "net/http.hpp"
#include "playback/ratio.hpp"

namespace playback {
namespace {

constexpr logging::Logger kLog{"velko_sampler::playback::service"};
constexpr std::size_t kMaxDecodeWorkers = 8;
constexpr std::size_t kMinDecodeWorkers = 2;

// An address without its query string, fragment or user information, for
// logs: those may carry signed tokens.
std::string loggable_url(std::string_view url) { return net::redact_url(url); }

// The pump applies many responses in one tick: a log argument that costs
// work (a quoted path) is formed only when the line will be written.
bool debug_logged() { return logging::enabled(logging::Level::Debug, kLog.target()); }

// Needs both points to be set. Equal points do not count as reversed: start 500 with end 500 gives
// false, and samples_to_stretch then yields an empty buffer.
bool trim_ends_before_start(const std::optional<trim::TrimPoints>& trim) {
  return trim && trim->start_sample && trim->end_sample && *trim->end_sample < *trim->start_sample;
}

std::optional<std::uint64_t> trim_start_of(const std::optional<trim::TrimPoints>& trim) {
  return trim ? trim->start_sample : std::nullopt;
}
std::optional<std::uint64_t> trim_end_of(const std::optional<trim::TrimPoints>& trim) {
  return trim ? trim->end_sample : std::nullopt;
}

// The samples a stretch starts from: the whole buffer (shared), or a copy of
// the trimmed region [start × c, end × c), both clamped to the buffer.
SharedSamples samples_to_stretch(const audio::decode::DecodedAudio& audio, const std::optional<trim::TrimPoints>& trim) {
  if (!trim || !audio.samples) return audio.samples;
  const std::vector<float>& all = *audio.samples;
  const std::uint64_t n = all.size();
  const std::uint64_t c = audio.channels;
  // Without an end point the region stops at the last whole frame: 7 samples in 2 channels give 6.
  const std::uint64_t whole = c == 0 ? 0 : n / c * c;
  auto scaled = [&](std::uint64_t frame) {
    // Dividing first keeps frame * c from overflowing on a huge trim point. With n = 10 and c = 2,
    // frame 3 gives 6, and frame 6, being past 10 / 2, gives 10.
    const std::uint64_t product = (c != 0 && frame > n / c) ? n : frame * c;
    return std::min(product, n);
  };
  const std::uint64_t start = trim->start_sample ? scaled(*trim->start_sample) : 0;
  const std::uint64_t end = trim->end_sample ? scaled(*trim->end_sample) : whole;
  // Covers an empty or reversed region, and zero channels, where both ends come out as 0; the
  // iterator range below needs start before end.
  if (end <= start) return std::make_shared<const std::vector<float>>();
  return std::make_shared<const std::vector<float>>(all.begin() + std::ptrdiff_t(start),
                                                    all.begin() + std::ptrdiff_t(end));
}

}  // namespace

std::size_t decode_worker_count(std::optional<long> online_processors) {
  // Half the processors, held between 2 and 8: 6 give 3 and 32 give 8. Returning early for small
  // counts also keeps a negative one away from the cast to an unsigned type.
  if (!online_processors || *online_processors < 4) return kMinDecodeWorkers;
  return std::clamp<std::size_t>(static_cast<std::size_t>(*online_processors) / 2, kMinDecodeWorkers,
                                 kMaxDecodeWorkers);
}

PlaybackDependencies production_dependencies(std::shared_ptr<const library::LibraryHandle> library,
                                             std::optional<std::string> output_device,
                                             settings::AudioHostChoice audio_host) {
  PlaybackDependencies deps;
  deps.library = std::move(library);
  deps.online_processors = platform::online_processor_count;
  deps.decode = shipping_decode_function();
  // Runs when the service's constructor calls it, not here. An error is handed on as a value, so
  // the constructor can log it and carry on without a player.
  deps.make_player = [device = std::move(output_device),
                      audio_host]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    auto made = audio::player::OutputPlayer::create(device, audio_host);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
  };
  deps.make_stems = [] { return std::make_unique<audio::stems::service::StemService>(); };
  deps.cache_budget_bytes = default_cache_budget();
  return deps;
}

std::unique_ptr<PlaybackService> PlaybackService::create(std::shared_ptr<const library::LibraryHandle> library,
                                                         std::optional<std::string> output_device,
                                                         settings::AudioHostChoice audio_host) {
  return std::make_unique<PlaybackService>(
      production_dependencies(std::move(library), std::move(output_device), audio_host));
}

PlaybackService::PlaybackService(PlaybackDependencies deps)
    : library_(std::move(deps.library)),
      decoded_cache_(deps.cache_budget_bytes),
      remote_fetch_timeout_(deps.remote_fetch_timeout) {
  // 1–4: the decode pool. The constructor's own receiving end and sending
  // end go out of scope at its end, so only the workers hold them.
  auto [request_tx, request_rx] = core::work_queue<DecodeRequest>();
  auto [response_tx, response_rx] = core::channel<DecodeResponse>();
  // An empty processor query counts as an unknown number, which gives the minimum pool.
  const std::size_t workers =
      decode_worker_count(deps.online_processors ? deps.online_processors() : std::nullopt);
  kLog.info("Spawning {} decode worker threads", workers);
  decode_workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    // A worker that cannot be started is fatal ("Failed to spawn decode thread").
    decode_workers_.push_back(core::spawn_thread(
        {fmt::format("decode-{}", i), "decode"},
        [requests = request_rx, responses = response_tx, library = library_,
         decode = deps.decode](std::stop_token stop) mutable {
          decode_worker_loop(std::move(stop), std::move(requests), std::move(responses), std::move(library),
                             std::move(decode));
        }));
  }
  // The senders sit in optionals so that stop_workers can close the queues by resetting them while
  // the service object still exists.
  decode_tx_.emplace(std::move(request_tx));
  decode_rx_.emplace(std::move(response_rx));

  // 5: the stretch worker.
  auto [stretch_tx, stretch_requests] = core::channel<StretchRequest>();
  auto [stretch_responses, stretch_rx] = core::channel<StretchResponse>();
  // A worker body supplied in the dependencies replaces the stock loop; both get the same queue
  // ends, stop token and writer.
  StretchWorkerBody body =
      deps.stretch_worker ? std::move(deps.stretch_worker) : StretchWorkerBody(stretch_worker_loop);
  stretch_worker_ = core::spawn_thread(
      "stretch", [body = std::move(body), requests = std::move(stretch_requests),
                  responses = std::move(stretch_responses),
                  writer = deps.stretch_writer](std::stop_token stop) mutable {
        body(std::move(stop), std::move(requests), std::move(responses), std::move(writer));
      });
  stretch_tx_.emplace(std::move(stretch_tx));
  stretch_rx_.emplace(std::move(stretch_rx));

  // 6: the output player; the service stays usable for decoding without it.
  if (deps.make_player) {
    auto made = deps.make_player();
    if (made) {
      player_ = std::move(*made);
    } else {
      kLog.error("Failed to initialize audio player: {}", made.error().full_message());
      analytics::service::capture_error(made.error(), "AudioPlayerInitError", "playback");
    }
  }

  // 7: the remote channels; the service keeps both ends.
  auto [fetch_tx, fetch_rx] = core::channel<UrlFetchResponse>();
  // Each remote job takes a copy of the sender. The service's own copy keeps the channel open
  // while no job is running.
  url_fetch_tx_.emplace(std::move(fetch_tx));
  url_fetch_rx_.emplace(std::move(fetch_rx));
  auto [load_tx, load_rx] = core::channel<UrlLoadResponse>();
  url_load_tx_.emplace(std::move(load_tx));
  url_load_rx_.emplace(std::move(load_rx));

  // 9: the stem side.
  stems_ = deps.make_stems ? deps.make_stems() : unavailable_stem_side();
}

// Joining in the destructor body means that the worker threads have ended before the first member
// is destroyed.
PlaybackService::~PlaybackService() { stop_workers(); }

// Plays a cached preview at once, or starts a download and returns Fetching; in that case the
// sound starts later, from tick_url_fetches. The cache is looked up by preview_cache_key, so two
// addresses that carry the same 64 digits share one entry even when their query strings differ.
RemotePreviewStart PlaybackService::play_from_url(const std::string& url) {
  if (!player_) {
    kLog.warn("play_from_url: no audio output available");
    return remote_preview::NoOutput{};
  }
  std::string key = preview_cache_key(url);
  if (const RemotePreview* cached = url_fetch_cache_.find(key)) {
    kLog.debug("URL preview cache HIT: {}", loggable_url(url));
    player_->play_raw(audio::player::RawAudio{cached->samples, cached->sample_rate, cached->channels}, false,
                      std::nullopt);
    return remote_preview::Cached{cached->waveform_bins};
  }
  kLog.debug("URL preview cache MISS: {}", loggable_url(url));
  // The job holds copies of the sender, address, key and timeout, so the running thread does not
  // reach into the service.
  remote_jobs_.start("url-preview", [sender = *url_fetch_tx_, url, key = std::move(key),
                                     timeout = remote_fetch_timeout_](std::stop_token stop) {
    play_from_url_worker(sender, url, key, splice_browse::download::FetchOptions{timeout, splice_browse::download::kMaxFileBytes, std::move(stop)});
  });
  return remote_preview::Fetching{};
}

// A cache hit is answered through the same channel as a download, so the caller gets its
// UrlLoadComplete from tick_url_loads in both cases and never from this call.
void PlaybackService::load_from_url(const std::string& url, const std::string& name, std::size_t channel) {
  if (const std::filesystem::path* cached = url_load_cache_.find(url)) {
    std::error_code error;
    // The remembered file may have been removed since it was downloaded; then the address is
    // fetched again. The error_code overload reports a failed check as false instead of throwing.
    if (std::filesystem::is_regular_file(*cached, error)) {
      (void)url_load_tx_->send(UrlLoadResponse{url, name, *cached, channel});
      return;
    }
  }
  remote_jobs_.start("url-load", [sender = *url_load_tx_, url, name, channel,
                                  timeout = remote_fetch_timeout_](std::stop_token stop) {
    load_from_url_worker(sender, url, name, channel, splice_browse::download::FetchOptions{timeout, splice_browse::download::kMaxFileBytes, std::move(stop)});
  });
}

// Stops and joins the remote jobs, the decode workers and the stretch worker. Afterwards both
// request senders are empty, so no decode or stretch may be queued any more. A second call finds
// the containers empty and the threads no longer joinable, and does nothing.
void PlaybackService::stop_workers() {
  // The remote jobs' transfers abort on their stop flag; their answers go
  // nowhere once the service is gone.
  remote_jobs_.stop_all();
  // Every worker is told first, so a running job gives up at its next
  // check; closing the request queues then wakes the idle ones. Jobs still
  // queued are never started, and nothing a stopped worker finishes is sent.
  for (std::jthread& worker : decode_workers_) worker.request_stop();
  stretch_worker_.request_stop();
  decode_tx_.reset();
  stretch_tx_.reset();
  for (std::jthread& worker : decode_workers_) {
    if (worker.joinable()) worker.join();
  }
  decode_workers_.clear();
  if (stretch_worker_.joinable()) stretch_worker_.join();
}

// ---------------------------------------------------------------------------
// Decoding and the cache

bool PlaybackService::queue_decode(const std::filesystem::path& path, DecodeMode mode, bool log) {
  // A full decode satisfies both modes, a fast one just a fast request. So a Full request passes
  // over a cached or running Fast decode and is queued beside it, while a Fast request is dropped
  // when either kind is present.
  const bool full = mode == DecodeMode::Full;
  if (const CachedDecode* cached = decoded_cache_.find(path);
      cached && (cached->mode == DecodeMode::Full || !full)) {
    if (log) kLog.debug("request_decode: already in cache {}", core::quoted(path));
    return false;
  }
  auto in_flight = decode_in_flight_.find(path);
  if (in_flight != decode_in_flight_.end() && (in_flight->second.full || (!full && in_flight->second.fast))) {
    if (log) kLog.debug("request_decode: already in-flight {}", core::quoted(path));
    return false;
  }
  if (log) kLog.debug("request_decode: queuing decode for {}", core::quoted(path));
  // Both modes share one entry per path, each with its own flag, so a Fast and a Full decode of
  // the same file can be out together.
  if (in_flight == decode_in_flight_.end()) in_flight = decode_in_flight_.emplace(core::PathKey(path), InFlight{}).first;
  (full ? in_flight->second.full : in_flight->second.fast) = true;
  // A failed send (no worker left) keeps the path in flight.
  decode_tx_->send(DecodeRequest{path, mode});
  return true;
}

void PlaybackService::request_decode_with_mode(const std::filesystem::path& path, DecodeMode mode) {
  queue_decode(path, mode, /*log=*/true);
}

// Returns true when a decode was queued, and false when the file is cached in full or a full
// decode is already on its way.
bool PlaybackService::request_prefetch_decode(const std::filesystem::path& path) {
  return queue_decode(path, DecodeMode::Full, /*log=*/false);
}

// The pointer leads into the cache entry. Don't keep it across a call that inserts into the cache,
// such as tick or insert_decoded, since the entry may be evicted or replaced.
const audio::decode::DecodedAudio* PlaybackService::get_decoded(const std::filesystem::path& path) const {
  const CachedDecode* cached = decoded_cache_.find(path);
  return cached ? &cached->audio : nullptr;
}

// Stored as a Full decode, so later requests in either mode count it as a hit and queue nothing.
void PlaybackService::insert_decoded(std::filesystem::path path, audio::decode::DecodedAudio audio) {
  decoded_cache_.insert(core::PathKey(path), CachedDecode{std::move(audio), DecodeMode::Full},
                        [this](const core::PathKey& key) { return is_pinned(key); });
}

bool PlaybackService::is_decode_in_flight(const std::filesystem::path& path) const {
  return decode_in_flight_.find(path) != decode_in_flight_.end();
}

bool PlaybackService::is_decoding(const std::filesystem::path& path) const {
  const bool decoding = is_decode_in_flight(path);
  kLog.debug("is_decoding: {} -> {} (inflight count: {})", core::quoted(path), decoding, decode_in_flight_.size());
  return decoding;
}

// Replaces the earlier set instead of adding to it, so the caller has to pass the complete list
// each time.
void PlaybackService::set_pinned_paths(const std::vector<std::filesystem::path>& paths) {
  pinned_paths_.clear();
  for (const auto& path : paths) pinned_paths_.insert(core::PathKey(path));
}

// Tells the decoded cache which entries are still needed. Besides the paths set from outside, the
// files of a waiting preview, pad hit or stretch count as pinned until that wait ends. Waiting
// stem plays are not looked at, because their samples come from the stem side and not from this
// cache.
bool PlaybackService::is_pinned(const core::PathKey& key) const {
  if (pinned_paths_.contains(key)) return true;
  // Compares the key's text with the path's own text, so no PathKey is built for each pending
  // entry.
  const auto matches = [&](const std::filesystem::path& path) { return same_path_text(key.normal_text(), path.native()); };
  if (pending_preview_path_ && matches(*pending_preview_path_)) return true;
  for (const auto& [pad, play] : pending_pad_plays_) {
    if (matches(play.path)) return true;
  }
  for (const auto& [pad, stretch] : pending_stretches_) {
    if (matches(stretch.audio.path)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Pump

void PlaybackService::attach_notifier(const std::shared_ptr<core::Notifier>& notifier) {
  // One notifier serves all four response channels. The stem side is not attached here; tick asks
  // it for finished work on each call.
  decode_rx_->attach(notifier);
  stretch_rx_->attach(notifier);
  url_load_rx_->attach(notifier);
  url_fetch_rx_->attach(notifier);
}

// Applies the answers that have arrived since the last call and returns the resulting events.
// Decodes go first, because applying one can start a pad or queue its stretch. Downloads are not
// handled here; they have tick_url_loads and tick_url_fetches.
std::vector<PlaybackEvent> PlaybackService::tick() {
  std::vector<PlaybackEvent> events;
  while (auto response = decode_rx_->try_recv()) apply_decode_response(std::move(*response), events);
  while (auto response = stretch_rx_->try_recv()) apply_stretch_response(std::move(*response), events);
  apply_stem_results(events);
  // The player is polled for its end, so a preview that ran out is stopped at the next tick.
  if (player_ && player_->is_finished()) player_->stop();
  if (!events.empty()) kLog.debug("tick: returning {} events", events.size());
  return events;
}

// Clears the in-flight mark, starts the preview and the pads that waited for this file, caches the
// audio and reports it. The local names path and audio refer into the response, so its members may
// be moved out in the last statement and no earlier.
void PlaybackService::apply_decode_response(DecodeResponse response, std::vector<PlaybackEvent>& events) {
  const std::filesystem::path& path = response.path;
  if (debug_logged()) kLog.debug("tick: decode response for {}", core::quoted(path));
  if (auto in_flight = decode_in_flight_.find(path); in_flight != decode_in_flight_.end()) {
    (response.mode == DecodeMode::Full ? in_flight->second.full : in_flight->second.fast) = false;
    // The entry goes when neither mode is outstanding. If the Fast answer arrives while the Full
    // one is still due, the path stays in flight.
    if (!in_flight->second.full && !in_flight->second.fast) decode_in_flight_.erase(in_flight);
  }

  if (!response.result) {
    const core::Error& error = response.result.error();
    // The message may repeat the path with its raw bytes; the record names
    // the file quoted already, so its control characters are left out.
    if (debug_logged()) {
      kLog.debug("tick: decode ERROR for {}: {}", core::quoted(path), core::strip_control_chars(error.message()));
    }
    // No further answer will come for this request, so the preview and pads waiting on the file
    // are dropped; otherwise they would wait on and keep the file pinned.
    if (pending_preview_path_ && same_path_fast(*pending_preview_path_, path)) pending_preview_path_.reset();
    std::erase_if(pending_pad_plays_, [&](const auto& entry) { return same_path_fast(entry.second.path, path); });
    events.emplace_back(event::DecodeError{path, error.full_message()});
    return;
  }

  if (debug_logged()) kLog.debug("tick: decode SUCCESS for {}", core::quoted(path));
  const audio::decode::DecodedAudio& audio = *response.result;
  const CachedDecode* cached = decoded_cache_.find(path);
  // Workers can finish out of order. When a Full decode has already been cached, a Fast one that
  // arrives late must not replace it.
  const bool keeps_full_entry = response.mode == DecodeMode::Fast && cached && cached->mode == DecodeMode::Full;

  // Whichever mode answers first starts the preview. Clearing the path afterwards keeps a second
  // answer for the same file from starting it again.
  if (pending_preview_path_ && same_path_fast(*pending_preview_path_, path)) {
    if (player_) (void)player_->play_decoded(audio, pending_preview_looped_, pending_preview_trim_);
    pending_preview_path_.reset();
    pending_preview_trim_.reset();
  }
  // The matching hits are moved out before any is played: play_pad_with_decoded calls
  // clear_pending, which erases from this same map and could invalidate the loop's iterator.
  std::vector<std::pair<std::size_t, PendingPadPlay>> ready;
  for (auto it = pending_pad_plays_.begin(); it != pending_pad_plays_.end();) {
    if (same_path_fast(it->second.path, path)) {
      ready.emplace_back(it->first, std::move(it->second));
      it = pending_pad_plays_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [pad, play] : ready) play_pad_with_decoded(pad, audio, play.looped, play.trim, play.stretch_ratio);

  // Cached after the pending work is applied, so a pending stretch of this
  // file counts as a pin.
  if (!keeps_full_entry) {
    decoded_cache_.insert(core::PathKey(path), CachedDecode{audio, response.mode},
                          [this](const core::PathKey& key) { return is_pinned(key); });
  }
  // The event takes the response's own audio: one copy fewer per decode.
  events.emplace_back(event::DecodeComplete{std::move(response.path), std::move(*response.result)});
}

// Stores the result in the pad's slot whether or not a hit is waiting, so a prewarmed stretch is
// found by the next hit. Then it starts the waiting hit if the result was made for exactly that
// file, trim and ratio, and otherwise requests the stretch that the hit does need.
void PlaybackService::apply_stretch_response(StretchResponse response, std::vector<PlaybackEvent>& events) {
  const std::size_t pad = response.pad;
  kLog.debug("Stretch complete: pad={}, samples={}", pad, response.samples ? response.samples->size() : 0);
  // The ratio comes back from its thousandths, 1500 as 1.5, and is kept for the progress
  // calculation.
  const float ratio = static_cast<float>(response.ratio_milli) / 1000.0f;
  if (pad < kPadCount) {
    // Takes back the count that send_stretch added for this request; the saturating form holds it
    // at 0 instead of wrapping round.
    stretches_queued_[pad] = core::saturating_sub(stretches_queued_[pad], std::uint32_t{1});
    stretched_slots_[pad] = StretchedSlot{response.path, response.trim_start, response.trim_end,
                                          response.ratio_milli, response.samples, response.sample_rate,
                                          response.channels};
  }
  // The mark names a single pad. An answer for another pad leaves it alone, since that pad's
  // stretch is still awaited.
  if (stretching_pad_ == pad) {
    kLog.debug("Clearing stretching_pad for pad={}", pad);
    stretching_pad_.reset();
  }
  if (loading_stretch_.erase(pad) > 0) kLog.debug("Cleared loading_stretch for pad={}", pad);

  if (auto pending = pending_stretches_.find(pad); pending != pending_stretches_.end()) {
    PendingStretch& entry = pending->second;
    // All four parts must agree. If the pad was hit at ratio 1.5 and again at 1.2 while the first
    // stretch ran, the answer carries 1500, the waiting entry 1200, and the result is not played.
    const bool same_key = same_path_fast(entry.audio.path, response.path) &&
                          trim_start_of(entry.trim) == response.trim_start &&
                          trim_end_of(entry.trim) == response.trim_end && entry.ratio_milli == response.ratio_milli;
    if (same_key) {
      // Moved out before the erase, because entry refers into the map node that the erase
      // destroys.
      PendingStretch done = std::move(entry);
      pending_stretches_.erase(pending);
      // No trim is passed on: the samples were cut to the trimmed region before they were
      // stretched, and a second cut would fall in the wrong place.
      start_pad(pad, done.audio.path, response.channels, response.sample_rate, response.samples, done.looped,
                std::nullopt);
      record_start(pad, ratio, done.looped);
    } else {
      // The result was made for another hit: this one stays pending and
      // asks for its own stretch.
      send_stretch(make_stretch_request(pad, entry.audio, entry.trim, entry.ratio));
      stretching_pad_ = pad;
    }
  }
  events.emplace_back(event::StretchComplete{});
}

// Gives each finished separation to the pads waiting for that file and stem. The takers leave the
// pending map before the outcome is looked at, so a failure ends their wait too.
void PlaybackService::apply_stem_results(std::vector<PlaybackEvent>& events) {
  for (StemResult& finished : stems_->collect_finished()) {
    // Every pad waiting for this (file, selection) takes the answer, not only
    // the pad that asked first; a pad that has since chosen another stem or
    // file is left waiting for its own.
    std::vector<std::pair<std::size_t, PendingPadPlay>> takers;
    for (auto pending = pending_stem_plays_.begin(); pending != pending_stem_plays_.end();) {
      if (pending->second.stem == finished.stem && same_path_fast(pending->second.path, finished.path)) {
        takers.emplace_back(pending->first, std::move(pending->second));
        pending = pending_stem_plays_.erase(pending);
      } else {
        ++pending;
      }
    }
    if (!finished.result) {
      // The log and the analytics record name the pad that asked first. One StemFailed event is
      // sent for the separation, however many pads were waiting on it.
      const std::size_t pad = finished.pad;
      const core::Error& error = finished.result.error();
      const std::string message = error.message();
      kLog.warn("Stem separation failed for pad {}: {} - {}", pad, finished.stem, message);
      analytics::service::capture_operation_error(error, "StemSeparationError", "stem_separation", "playback");
      analytics::service::track(analytics::event::AnalyticsEvent("stem_separation_failed")
                                    .with_context()
                                    .prop("pad_index", pad)
                                    .prop("stem_type", audio::stems::label(finished.stem))
                                    .prop("error", std::string_view(message)));
      events.emplace_back(event::StemFailed{message});
      continue;
    }
    const StemAudio& stem = *finished.result;
    for (auto& [pad, play] : takers) {
      // The trim goes along here, unlike with a stretched slot, whose samples are already cut.
      start_pad(pad, play.path, stem.channels, stem.sample_rate, stem.samples, play.looped, play.trim);
      record_start(pad, std::nullopt, play.looped);
      // Sent once for each pad that starts. A separation that no pad is waiting for any longer
      // brings no event.
      events.emplace_back(event::StemReady{});
    }
  }
}

std::vector<PlaybackEvent> PlaybackService::tick_url_loads() {
  std::vector<PlaybackEvent> events;
  while (auto response = url_load_rx_->try_recv()) {
    kLog.info("tick_url_loads: response received for '{}' channel {}", response->name, response->channel);
    if (!response->result) {
      kLog.warn("URL load failed for {}: {}", loggable_url(response->url), response->result.error().message());
      events.emplace_back(event::UrlLoadFailed{response->result.error().message(), response->channel});
      continue;
    }
    const std::filesystem::path& path = *response->result;
    kLog.debug("URL load complete: {} -> {}", loggable_url(response->url), core::quoted(path));
    // Failures are not remembered, so a failed address is tried again on the next request. Cache
    // hits pass through here as well, and inserting them again moves their key to the newest end.
    url_load_cache_.insert(response->url, path);
    events.emplace_back(event::UrlLoadComplete{path, response->name, response->channel});
  }
  return events;
}

std::vector<PlaybackEvent> PlaybackService::tick_url_fetches() {
  std::vector<PlaybackEvent> events;
  while (auto response = url_fetch_rx_->try_recv()) {
    if (!response->result) {
      const std::string message = core::strip_control_chars(response->result.error().message());
      kLog.warn("URL fetch failed for {}: {}", loggable_url(response->url), message);
      // Without this the browser would show the row as loading for good.
      events.emplace_back(event::PreviewFailed{std::move(response->url), message});
      continue;
    }
    kLog.debug("URL fetch complete: {}", loggable_url(response->url));
    const FetchedAudio& audio = *response->result;
    // Missing samples become an empty span, so the waveform code is not handed a null buffer.
    const std::span<const float> samples =
        audio.samples ? std::span<const float>(*audio.samples) : std::span<const float>{};
    std::vector<float> bins = audio::recording::compute_waveform_bins(samples, kPreviewBins);
    // The bins are copied into the cache because the event further down takes the original vector.
    url_fetch_cache_.insert(response->cache_key, RemotePreview{bins, audio.samples, audio.sample_rate, audio.channels});
    if (!player_) {
      events.emplace_back(event::PreviewFailed{std::move(response->url), "No audio output for previews"});
      continue;
    }
    player_->play_raw(audio::player::RawAudio{audio.samples, audio.sample_rate, audio.channels}, false, std::nullopt);
    events.emplace_back(event::PreviewStarted{std::move(bins)});
  }
  return events;
}

// ---------------------------------------------------------------------------
// Pads

void PlaybackService::start_pad(std::size_t pad, const std::filesystem::path& path, std::uint16_t channels,
                                std::uint32_t sample_rate, SharedSamples samples, bool looped,
                                std::optional<trim::TrimPoints> trim) {
  // The pads' starts all pass through here. The player test matters for the ticks, which can reach
  // this with no output device; play_pad has already returned an error in that case.
  if (player_) (void)player_->play_pad(pad, path, channels, sample_rate, std::move(samples), looped, trim);
}

// The slot must be filled, because it is dereferenced unchecked; callers test slot_matches first.
// The slot's samples are the cut region, so no trim is passed.
void PlaybackService::start_from_slot(std::size_t pad, bool looped) {
  const StretchedSlot& slot = *stretched_slots_[pad];
  start_pad(pad, slot.path, slot.channels, slot.sample_rate, slot.samples, looped, std::nullopt);
}

// Keeps what playback_progress needs to turn a pad's position back into a place in the source
// file. A ratio of nullopt means that the pad plays unstretched.
void PlaybackService::record_start(std::size_t pad, std::optional<float> ratio, bool looped) {
  if (pad >= kPadCount) return;
  pad_stretch_ratios_[pad] = ratio;
  pad_looped_[pad] = looped;
}

// Ratios are compared by their thousandths, so 1.2001 and 1.2002 both read as 1200 and match. A
// trim with neither point set equals no trim at all, since both give empty start and end values.
bool PlaybackService::slot_matches(std::size_t pad, const std::filesystem::path& path,
                                   const std::optional<trim::TrimPoints>& trim, float ratio) const {
  if (pad >= kPadCount || !stretched_slots_[pad]) return false;
  const StretchedSlot& slot = *stretched_slots_[pad];
  return same_path_fast(slot.path, path) && slot.trim_start == trim_start_of(trim) &&
         slot.trim_end == trim_end_of(trim) && slot.ratio_milli == ratio_milli(ratio);
}

// A pad waits for one thing at most, and its latest hit decides which. Callers fill the map they
// want and name it in keep, so older waits of the other kinds cannot sound later;
// PendingKind::None drops all three.
void PlaybackService::clear_pending(std::size_t pad, PendingKind keep) {
  if (keep != PendingKind::Decode) pending_pad_plays_.erase(pad);
  if (keep != PendingKind::Stretch) pending_stretches_.erase(pad);
  if (keep != PendingKind::Stem) pending_stem_plays_.erase(pad);
}

// The samples are already cut to the trim, yet the trim points travel along: they come back in the
// response and tell which region the result was made from. The ratio must have passed
// usable_ratio.
StretchRequest PlaybackService::make_stretch_request(std::size_t pad, const audio::decode::DecodedAudio& audio,
                                                     const std::optional<trim::TrimPoints>& trim,
                                                     float ratio) const {
  return StretchRequest{
      .pad = pad,
      .path = audio.path,
      .samples = samples_to_stretch(audio, trim),
      .channels = audio.channels,
      .sample_rate = audio.sample_rate,
      .ratio = ratio,
      .ratio_milli = ratio_milli(ratio),
      .trim_start = trim_start_of(trim),
      .trim_end = trim_end_of(trim),
  };
}

// The one place that sends to the stretch worker, which keeps the per-pad count in step with the
// answers that apply_stretch_response takes off.
void PlaybackService::send_stretch(StretchRequest request) {
  // Counted whether or not the send succeeds: a gone worker answers
  // nothing, and the pad stays marked as it does in stretching_pad_.
  if (request.pad < kPadCount) {
    stretches_queued_[request.pad] = core::saturating_add(stretches_queued_[request.pad], std::uint32_t{1});
  }
  // A failed send (the worker is gone) is ignored; the hit stays pending.
  stretch_tx_->send(std::move(request));
}

// Returns true when the pad was started, false when the hit is waiting for a stem, decode or
// stretch, and an error without an output device. Sources are tried in order: the chosen stem, the
// pad's stretched slot, the decoded cache, and last a new decode.
core::Result<bool> PlaybackService::play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                                             std::optional<trim::TrimPoints> trim,
                                             std::optional<float> stretch_ratio, audio::stems::StemType stem) {
  if (!player_) return core::fail("audio output device unavailable");
  const std::optional<float> ratio = usable_ratio(stretch_ratio);

  // A stem plays unstretched, so its starts record no ratio. When the stem cannot be had, control
  // falls through to the original audio below, and there the ratio applies.
  if (stem != audio::stems::StemType::All) {
    if (auto cached = stems_->cached(path, stem)) {
      start_pad(pad, path, cached->channels, cached->sample_rate, cached->samples, looped, trim);
      record_start(pad, std::nullopt, looped);
      clear_pending(pad, PendingKind::None);
      return true;
    }
    // A request has three outcomes: an error falls back to the original, audio that is ready at
    // once is played, and an empty value means that the separation is under way and the pad has to
    // wait.
    if (!stems_->tool_available()) {
      kLog.warn("Demucs not available, playing original audio");
    } else if (auto requested = stems_->request_stem(path, stem, pad); !requested) {
      kLog.warn("Stem separation error: {}, playing original", requested.error().message());
    } else if (*requested) {
      const StemAudio& now = **requested;
      start_pad(pad, path, now.channels, now.sample_rate, now.samples, looped, trim);
      record_start(pad, std::nullopt, looped);
      clear_pending(pad, PendingKind::None);
      return true;
    } else {
      // Overwrites an earlier stem wait of this pad, so a change of stem leaves just the newest
      // choice for apply_stem_results to match.
      pending_stem_plays_[pad] = PendingPadPlay{path, trim, ratio, looped, stem};
      clear_pending(pad, PendingKind::Stem);
      return false;
    }
  }

  // Looked up before the decoded cache, so a matching stretch can play even after its source has
  // been evicted.
  if (ratio && slot_matches(pad, path, trim, *ratio)) {
    start_from_slot(pad, looped);
    record_start(pad, ratio, looped);
    clear_pending(pad, PendingKind::None);
    return true;
  }
  if (const CachedDecode* cached = decoded_cache_.find(path)) {
    // Recency moves list nodes, never the entry itself.
    decoded_cache_.touch(path);
    return play_pad_with_decoded(pad, cached->audio, looped, trim, ratio);
  }
  // Noted before the decode is requested. If one is already in flight nothing new is queued, and
  // the answer on its way starts this pad, as apply_decode_response matches by path.
  pending_pad_plays_[pad] = PendingPadPlay{path, trim, ratio, looped};
  clear_pending(pad, PendingKind::Decode);
  request_decode_with_mode(path, DecodeMode::Full);
  return false;
}

bool PlaybackService::play_pad_with_decoded(std::size_t pad, const audio::decode::DecodedAudio& audio, bool looped,
                                            std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio) {
  // Clamping a ratio that was clamped before changes nothing, so values from play_pad and from a
  // pending hit both pass unchanged.
  const std::optional<float> ratio = usable_ratio(stretch_ratio);
  // A reversed trim has no region to stretch: it plays unstretched, and the
  // player sounds its one silent frame.
  if (!ratio || trim_ends_before_start(trim) || audio.channels == 0) {
    start_pad(pad, audio.path, audio.channels, audio.sample_rate, audio.samples, looped, trim);
    record_start(pad, std::nullopt, looped);
    clear_pending(pad, PendingKind::None);
    return true;
  }
  if (slot_matches(pad, audio.path, trim, *ratio)) {
    start_from_slot(pad, looped);
    record_start(pad, ratio, looped);
    clear_pending(pad, PendingKind::None);
    return true;
  }
  // The entry holds its own DecodedAudio, so the stretch can be requested again later even if the
  // cache has dropped the file.
  PendingStretch pending{audio, trim, looped, ratio_milli(*ratio), *ratio};
  // This pad's stretch is already running, so just the waiting entry is replaced.
  // apply_stretch_response compares it with the answer and sends a new request if they differ;
  // rapid hits with changing ratios therefore don't queue one stretch each.
  if (stretching_pad_ == pad) {
    pending_stretches_[pad] = std::move(pending);
    clear_pending(pad, PendingKind::Stretch);
    return false;
  }
  StretchRequest request = make_stretch_request(pad, audio, trim, *ratio);
  // The mark and the pending entry are set before the request goes out, so they are in place when
  // a tick applies the answer.
  stretching_pad_ = pad;
  pending_stretches_[pad] = std::move(pending);
  clear_pending(pad, PendingKind::Stretch);
  send_stretch(std::move(request));
  return false;
}

// Fills the pad's stretched slot ahead of a hit. No pending entry is made, so the answer is stored
// without sounding, unless a hit for the same key has begun to wait by then.
void PlaybackService::prewarm_stretch(std::size_t pad, const std::filesystem::path& path, float ratio_in,
                                      std::optional<trim::TrimPoints> trim) {
  kLog.debug("prewarm_stretch: pad={}, path={}, ratio={}", pad, core::debug_option(core::file_name(path)), ratio_in);
  const std::optional<float> ratio = usable_ratio(ratio_in);
  if (!ratio || trim_ends_before_start(trim)) return;
  if (slot_matches(pad, path, trim, *ratio)) {
    kLog.debug("prewarm_stretch: pad={} already in memory cache", pad);
    return;
  }
  bool exists = false;
  if (auto cache_file = audio::effects::stretch_cache::get_cached_stretch_path(path, trim_start_of(trim),
                                                                               trim_end_of(trim), ratio_milli(*ratio))) {
    // The freshness check picks which mark is set below, loading or stretching; the request sent
    // to the worker is the same either way.
    exists = audio::effects::stretch_cache::is_fresh(*cache_file, path);
    kLog.debug("prewarm_stretch: pad={} disk cache {} exists={}", pad,
               core::debug_option(core::file_name(*cache_file)), exists);
  }
  const CachedDecode* cached = decoded_cache_.find(path);
  // No decode is requested from here. The caller has to ask again once the file is in the decoded
  // cache.
  if (!cached) {
    kLog.debug("prewarm_stretch: pad={} source not decoded yet", pad);
    return;
  }
  // The count is needed beside the two marks, since stretching_pad_ remembers one pad. If pad 1
  // sends a stretch and pad 2 then sends another, the mark says 2 while pad 1 still has a request
  // out.
  if (stretching_pad_ == pad || loading_stretch_.contains(pad) || stretches_queued(pad) != 0) {
    kLog.debug("prewarm_stretch: pad={} already stretching/loading", pad);
    return;
  }
  StretchRequest request = make_stretch_request(pad, cached->audio, trim, *ratio);
  if (exists) {
    loading_stretch_.insert(pad);
  } else {
    stretching_pad_ = pad;
  }
  send_stretch(std::move(request));
}

// ---------------------------------------------------------------------------
// Preview, stops and queries

core::Result<bool> PlaybackService::play_with_mode(const std::filesystem::path& path, bool looped,
                                                   const std::optional<trim::TrimPoints>& trim, DecodeMode mode) {
  if (!player_) return core::fail("audio output device unavailable");
  // A file that is already sounding as the preview is left to run and counts as success, so
  // repeated calls don't restart it. The match is by path; loop and trim are not compared.
  if (const auto* playing = player_->playing_path(); playing && same_path_fast(*playing, path) && player_->is_playing()) {
    return true;
  }
  // A cached entry of either mode will do, whatever mode was asked for; the mode matters just when
  // a decode has to be queued.
  if (const CachedDecode* cached = decoded_cache_.find(path)) {
    if (auto played = player_->play_decoded(cached->audio, looped, trim); !played) {
      return std::unexpected(played.error());
    }
    decoded_cache_.touch(path);
    // An older preview may still be waiting for its decode. Forgetting it here keeps it from
    // starting over the one now playing.
    pending_preview_path_.reset();
    pending_preview_trim_.reset();
    return true;
  }
  // There is a single waiting preview, so a newer request replaces the older. The older file's
  // decode still finishes and is cached, but no longer sounds.
  pending_preview_path_ = path;
  pending_preview_looped_ = looped;
  pending_preview_trim_ = trim;
  request_decode_with_mode(path, mode);
  return false;
}

// Dropping the pending path keeps a decode that is still running from starting the preview after
// the stop; its result is cached as usual.
void PlaybackService::stop_preview() {
  if (player_) player_->stop();
  pending_preview_path_.reset();
}

// Silences the preview and all pads and forgets what was waiting. Work already sent to the workers
// is not cancelled: its answers still fill the cache and the slots, but find no hit to start.
void PlaybackService::stop_all() {
  if (player_) {
    player_->stop();
    for (std::size_t pad = 0; pad < kPadCount; ++pad) player_->stop_pad(pad);
  }
  pending_preview_path_.reset();
  pending_pad_plays_.clear();
  // Waiting stretches and stems would otherwise sound after the stop.
  pending_stretches_.clear();
  pending_stem_plays_.clear();
}

// Cancels the pad's wait of whatever kind without touching what the pad is playing now.
void PlaybackService::drop_pending_pad_play(std::size_t pad) { clear_pending(pad, PendingKind::None); }

void PlaybackService::stop_path(const std::filesystem::path& path) {
  if (!player_) return;
  if (const auto* playing = player_->playing_path(); playing && same_path_fast(*playing, path)) {
    player_->stop();
    pending_preview_path_.reset();
  }
  for (std::size_t pad = 0; pad < kPadCount; ++pad) {
    if (const auto* playing = player_->pad_playing_path(pad); playing && same_path_fast(*playing, path)) {
      player_->stop_pad(pad);
    }
  }
}

// Asks for the playing state as well as the path, so a player that still names the file without
// sounding it does not count.
bool PlaybackService::is_path_playing_anywhere(const std::filesystem::path& path) const {
  if (!player_) return false;
  if (const auto* playing = player_->playing_path(); playing && same_path_fast(*playing, path) && player_->is_playing()) {
    return true;
  }
  for (std::size_t pad = 0; pad < kPadCount; ++pad) {
    const auto* playing = player_->pad_playing_path(pad);
    if (playing && same_path_fast(*playing, path) && player_->is_pad_playing(pad)) return true;
  }
  return false;
}

// Gives the position as a fraction of the whole file, not of the trimmed region, so the value can
// be drawn over the full waveform. The preview is looked at first, then the pads in order, and the
// first with a known position decides. Empty when the file is not in the decoded cache or nothing
// plays it.
std::optional<float> PlaybackService::playback_progress(const std::filesystem::path& path,
                                                        const std::optional<trim::TrimPoints>& trim) const {
  const CachedDecode* cached = decoded_cache_.find(path);
  if (!cached || !player_) return std::nullopt;
  const audio::decode::DecodedAudio& audio = cached->audio;
  const double duration = std::chrono::duration<double>(audio.duration).count();
  // Written as a negation so that NaN is refused along with 0; the results below divide by the
  // duration.
  if (!(duration > 0.0)) return std::nullopt;

  double start_s = 0.0;
  double length = duration;
  if (trim) {
    const double rate = audio.sample_rate;
    const std::uint64_t frames = core::saturating_cast<std::uint64_t>(duration * rate);
    const double start = static_cast<double>(trim->start_sample.value_or(0));
    const double end = static_cast<double>(trim->end_sample.value_or(frames));
    start_s = start / rate;
    // The floor of one millisecond keeps the fmod divisor above zero when the trim is empty or
    // reversed.
    length = std::max(end / rate - start / rate, 0.001);
  }

  if (const auto* playing = player_->playing_path(); playing && same_path_fast(*playing, path) && player_->is_playing()) {
    if (const auto position = player_->position()) {
      const double p = std::chrono::duration<double>(*position).count();
      // For a 10 s file trimmed to seconds 2 to 4, a position of 5 s wraps to 1 s into the region,
      // which gives (2 + 1) / 10 = 0.3.
      return static_cast<float>(std::min(1.0, (start_s + std::fmod(p, length)) / duration));
    }
  }
  for (std::size_t pad = 0; pad < kPadCount; ++pad) {
    const auto* playing = player_->pad_playing_path(pad);
    if (!playing || !same_path_fast(*playing, path)) continue;
    const auto position = player_->pad_position(pad);
    if (!position) continue;
    const double p = std::chrono::duration<double>(*position).count();
    // The pad's position runs in stretched time, where the region lasts k times as long, so x is
    // divided by k to get back to source time. With a region from 2 s to 4 s of a 10 s file and k
    // = 1.5, the stretched length is 3 s. At 4 s a looped pad wraps to 1 s and gives about 0.27;
    // an unlooped one stops at 3 s and gives 0.4, the trim's end.
    const double k = pad_stretch_ratios_[pad].value_or(1.0f);
    const double stretched_length = length * k;
    const double x = pad_looped_[pad] ? std::fmod(p, stretched_length) : std::min(stretched_length, p);
    return static_cast<float>(std::clamp((start_s + x / k) / duration, 0.0, 1.0));
  }
  return std::nullopt;
}

// True when no decode is in flight, no preview or pad is waiting and no stretch is marked as
// running or loading. Remote downloads are not part of the answer.
bool PlaybackService::idle() const {
  return decode_in_flight_.empty() && pending_pad_plays_.empty() && pending_stretches_.empty() &&
         pending_stem_plays_.empty() && !pending_preview_path_ && !stretching_pad_ && loading_stretch_.empty();
}

std::uint64_t PlaybackService::session_position() const {
  if (!player_) return 0;
  // A player of another kind gives null here and the position reads as 0, the same as having no
  // player.
  const audio::player::OutputPlayer* output = player_->as_output_player();
  if (!output) return 0;
  // Relaxed order is enough for reading a lone counter; no other data is read on the strength of
  // it.
  return output->session_clock().played_frames->load(std::memory_order_relaxed);
}

void PlaybackService::set_capture_handles(audio::player::CaptureSlots handles) {
  if (!player_) return;
  // Without an output player the handles are dropped and the caller is not told.
  if (audio::player::OutputPlayer* output = player_->as_output_player()) output->set_capture_handles(std::move(handles));
}

}  // namespace playback
