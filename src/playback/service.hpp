#pragma once
// PlaybackService: the control side of playback. It decodes files on a pool
// of 2–8 worker threads into a bounded decoded-audio cache, time-stretches
// tempo-synced pads on a worker (with a disk cache), keeps the pad hits and
// the preview that wait for a decode, a stretch or a stem, answers the
// interface's playback queries, and turns finished work into
// PlaybackEvents in its pump (tick, tick_url_loads, tick_url_fetches).
// Without an output device it still decodes.
//
// Threads: one instance, owned and called by the main thread only. The
// service owns its decode workers and its stretch worker: destroying it asks
// them to stop, closes their request queues and joins them. A job under way
// gives up at its next check (between decode packets, before the analyses,
// between stretch blocks) and sends nothing, so the join is prompt; no
// worker outlives the service. Apart from that nothing here waits for a
// worker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "audio/effects/stretch_cache.hpp"
#include "audio/player/audio_player.hpp"
#include "audio/player/output_player.hpp"
#include "audio/stems/types.hpp"
#include "core/channel.hpp"
#include "core/path.hpp"
#include "core/work_queue.hpp"
#include "playback/decoded_cache.hpp"
#include "playback/messages.hpp"
#include "playback/path_match.hpp"
#include "playback/remote_cache.hpp"
#include "playback/remote_jobs.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"
#include "settings/config.hpp"
#include "trim/points.hpp"

namespace library {
class LibraryHandle;
}

namespace playback {

inline constexpr std::size_t kPadCount = 10;
inline constexpr std::size_t kPreviewBins = 256;

// Decode workers for a processor count: 2 when unknown, 0 or 1 to 3, else
// min(count / 2, 8).
std::size_t decode_worker_count(std::optional<long> online_processors);

using PlayerFactory = std::function<core::Result<std::unique_ptr<audio::player::AudioPlayer>>()>;

// Everything the service is built from; `PlaybackService::create` passes the
// production forms, tests their own.
struct PlaybackDependencies {
  std::shared_ptr<const library::LibraryHandle> library;
  std::function<std::optional<long>()> online_processors;
  DecodeFunction decode;
  PlayerFactory make_player;
  std::function<std::unique_ptr<StemSide>()> make_stems;
  std::size_t cache_budget_bytes = 0;
  audio::effects::stretch_cache::BytesWriter stretch_writer = audio::effects::stretch_cache::write_bytes;
  // Empty: stretch_worker_loop.
  StretchWorkerBody stretch_worker;
  // The remote preview and load jobs' fetch limits.
  std::chrono::milliseconds remote_fetch_timeout = splice_browse::download::kFetchTimeout;
};

// The production dependencies: OutputPlayer on the device named by the
// settings, the shipping decoder, the online processor count, no stem tool,
// the default cache budget. Tools change single members before building.
PlaybackDependencies production_dependencies(std::shared_ptr<const library::LibraryHandle> library,
                                             std::optional<std::string> output_device,
                                             settings::AudioHostChoice audio_host);

struct RemotePreview {
  std::vector<float> waveform_bins;
  SharedSamples samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// What play_from_url did with an address.
namespace remote_preview {
struct Cached {
  std::vector<float> waveform_bins;  // it plays now
};
struct Fetching {};  // PreviewStarted or PreviewFailed follows
struct NoOutput {};  // nothing plays and nothing follows
}  // namespace remote_preview
using RemotePreviewStart = std::variant<remote_preview::Cached, remote_preview::Fetching, remote_preview::NoOutput>;

class PlaybackService {
 public:
  // The service on production_dependencies.
  static std::unique_ptr<PlaybackService> create(std::shared_ptr<const library::LibraryHandle> library,
                                                 std::optional<std::string> output_device,
                                                 settings::AudioHostChoice audio_host);
  explicit PlaybackService(PlaybackDependencies deps);
  ~PlaybackService();
  PlaybackService(const PlaybackService&) = delete;
  PlaybackService& operator=(const PlaybackService&) = delete;

  // --- Decoding and the decoded-audio cache ---
  // Queues a decode unless the path is cached (a Fast entry does not
  // satisfy a Full request) or a decode of that mode (or Full) is in flight.
  void request_decode_with_mode(const std::filesystem::path& path, DecodeMode mode);
  // The folder prefetch's form: a Full request without log lines; true when
  // it queued one.
  bool request_prefetch_decode(const std::filesystem::path& path);
  // Valid until the next non-const call. No hashing on an empty cache.
  const audio::decode::DecodedAudio* get_decoded(const std::filesystem::path& path) const;
  // Stores audio for a path (as a Full entry); leaves the in-flight set alone.
  void insert_decoded(std::filesystem::path path, audio::decode::DecodedAudio audio);
  bool is_decode_in_flight(const std::filesystem::path& path) const;
  // The same answer for the details pane, which asks once per frame: logs
  // "is_decoding: {path} -> {answer} (inflight count: {n})" at debug level.
  bool is_decoding(const std::filesystem::path& path) const;
  // Files that must stay cached: the pads' files and the selection.
  void set_pinned_paths(const std::vector<std::filesystem::path>& paths);

  // --- Pump ---
  // Signals `notifier` whenever a worker result arrives, so the main loop
  // waits on it instead of polling.
  void attach_notifier(const std::shared_ptr<core::Notifier>& notifier);
  std::vector<PlaybackEvent> tick();
  std::vector<PlaybackEvent> tick_url_loads();
  std::vector<PlaybackEvent> tick_url_fetches();

  // --- Pads ---
  core::Result<bool> play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                              std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio,
                              audio::stems::StemType stem);
  bool play_pad_with_decoded(std::size_t pad, const audio::decode::DecodedAudio& audio, bool looped,
                             std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio);
  void prewarm_stretch(std::size_t pad, const std::filesystem::path& path, float ratio,
                       std::optional<trim::TrimPoints> trim);

  // --- Preview, stops and queries ---
  core::Result<bool> play_with_mode(const std::filesystem::path& path, bool looped,
                                    const std::optional<trim::TrimPoints>& trim, DecodeMode mode);
  void stop_preview();
  void stop_all();

  // --- Remote audio of the online catalogue ---
  // Plays the address on the preview voice: at once from the preview cache,
  // else after a fetch on a job thread of its own.
  RemotePreviewStart play_from_url(const std::string& url);
  // Makes the address available as a WAV file for `channel`: a cached
  // conversion whose file still exists answers at once, else a download job
  // starts. The answer comes through tick_url_loads.
  void load_from_url(const std::string& url, const std::string& name, std::size_t channel);
  std::size_t remote_jobs_running() const { return remote_jobs_.running(); }
  // Forgets the pad's waiting hit, whether it waits for a decode, a stretch
  // or a stem, so it never starts; the pad's voice is left alone.
  void drop_pending_pad_play(std::size_t pad);
  void stop_path(const std::filesystem::path& path);
  bool is_path_playing_anywhere(const std::filesystem::path& path) const;
  // Allocates nothing.
  std::optional<float> playback_progress(const std::filesystem::path& path,
                                         const std::optional<trim::TrimPoints>& trim) const;
  std::uint64_t session_position() const;
  void set_capture_handles(audio::player::CaptureSlots handles);

  // --- State the application and the views read ---
  // True when no decode is in flight and nothing waits for a worker.
  bool idle() const;
  audio::player::AudioPlayer* player() { return player_.get(); }
  const audio::player::AudioPlayer* player() const { return player_.get(); }
  StemSide& stems() { return *stems_; }
  const StemSide& stems() const { return *stems_; }
  const std::array<std::optional<float>, kPadCount>& pad_stretch_ratios() const { return pad_stretch_ratios_; }
  const std::array<bool, kPadCount>& pad_looped() const { return pad_looped_; }
  const std::optional<StretchedSlot>& stretched_slot(std::size_t pad) const { return stretched_slots_.at(pad); }
  std::optional<std::size_t> stretching_pad() const { return stretching_pad_; }
  // Stretch requests sent for the pad (0 to 9) that the worker has not
  // answered yet.
  std::uint32_t stretches_queued(std::size_t pad) const { return pad < kPadCount ? stretches_queued_[pad] : 0; }
  const std::set<std::size_t>& loading_stretch() const { return loading_stretch_; }
  const std::map<std::size_t, PendingPadPlay>& pending_pad_plays() const { return pending_pad_plays_; }
  const std::map<std::size_t, PendingPadPlay>& pending_stem_plays() const { return pending_stem_plays_; }
  const std::map<std::size_t, PendingStretch>& pending_stretches() const { return pending_stretches_; }
  const std::optional<std::filesystem::path>& pending_preview_path() const { return pending_preview_path_; }
  const DecodedCache& decoded_cache() const { return decoded_cache_; }
  const RemoteCache<std::filesystem::path>& url_load_cache() const { return url_load_cache_; }
  const RemoteCache<RemotePreview>& url_fetch_cache() const { return url_fetch_cache_; }
  // Remote-load and remote-preview threads (and a cached load) answer here.
  core::Sender<UrlLoadResponse> url_load_sender() const { return *url_load_tx_; }
  core::Sender<UrlFetchResponse> url_fetch_sender() const { return *url_fetch_tx_; }

 private:
  struct InFlight {
    bool full = false;
    bool fast = false;
  };

  // Asks every worker to stop, closes the request queues, joins them.
  void stop_workers();
  bool queue_decode(const std::filesystem::path& path, DecodeMode mode, bool log);
  void apply_decode_response(DecodeResponse response, std::vector<PlaybackEvent>& events);
  void apply_stretch_response(StretchResponse response, std::vector<PlaybackEvent>& events);
  void apply_stem_results(std::vector<PlaybackEvent>& events);
  bool is_pinned(const core::PathKey& key) const;

  void start_pad(std::size_t pad, const std::filesystem::path& path, std::uint16_t channels,
                 std::uint32_t sample_rate, SharedSamples samples, bool looped,
                 std::optional<trim::TrimPoints> trim);
  void start_from_slot(std::size_t pad, bool looped);
  void record_start(std::size_t pad, std::optional<float> ratio, bool looped);
  bool slot_matches(std::size_t pad, const std::filesystem::path& path, const std::optional<trim::TrimPoints>& trim,
                    float ratio) const;
  // A hit that sounds clears every pending entry of the pad; one that goes
  // pending clears the other two maps (`keep` names the one it joins).
  enum class PendingKind { None, Decode, Stretch, Stem };
  void clear_pending(std::size_t pad, PendingKind keep);
  StretchRequest make_stretch_request(std::size_t pad, const audio::decode::DecodedAudio& audio,
                                      const std::optional<trim::TrimPoints>& trim, float ratio) const;
  void send_stretch(StretchRequest request);

  // Members are declared in the reverse of their release order: the
  // service lets go of the decode queue first (its workers end) and of the
  // library handle last.
  std::shared_ptr<const library::LibraryHandle> library_;

  RemoteCache<std::filesystem::path> url_load_cache_;
  std::optional<core::Receiver<UrlLoadResponse>> url_load_rx_;
  std::optional<core::Sender<UrlLoadResponse>> url_load_tx_;

  RemoteCache<RemotePreview> url_fetch_cache_;
  std::optional<core::Receiver<UrlFetchResponse>> url_fetch_rx_;
  std::optional<core::Sender<UrlFetchResponse>> url_fetch_tx_;

  std::map<std::size_t, PendingPadPlay> pending_stem_plays_;
  std::unique_ptr<StemSide> stems_;

  std::map<std::size_t, PendingStretch> pending_stretches_;
  std::map<std::size_t, PendingPadPlay> pending_pad_plays_;
  std::optional<std::filesystem::path> pending_preview_path_;
  std::optional<trim::TrimPoints> pending_preview_trim_;
  bool pending_preview_looped_ = false;
  std::set<core::PathKey> pinned_paths_;

  std::unique_ptr<audio::player::AudioPlayer> player_;

  std::array<std::optional<float>, kPadCount> pad_stretch_ratios_{};
  std::array<bool, kPadCount> pad_looped_{};
  std::optional<std::size_t> stretching_pad_;
  std::set<std::size_t> loading_stretch_;
  // stretching_pad_ names only the last pad sent, so a pad whose request
  // still waits behind others counts here until its answer arrives; the
  // prewarm takes a queued pad as busy and never sends it twice.
  std::array<std::uint32_t, kPadCount> stretches_queued_{};
  std::array<std::optional<StretchedSlot>, kPadCount> stretched_slots_{};
  std::optional<core::Receiver<StretchResponse>> stretch_rx_;
  std::optional<core::Sender<StretchRequest>> stretch_tx_;

  DecodedCache decoded_cache_;
  std::unordered_map<core::PathKey, InFlight, PathKeyHash, PathKeyEqual> decode_in_flight_;
  std::optional<core::Receiver<DecodeResponse>> decode_rx_;
  std::optional<core::WorkSender<DecodeRequest>> decode_tx_;

  std::chrono::milliseconds remote_fetch_timeout_;
  // Stopped and joined by the destructor before any member goes.
  RemoteJobs remote_jobs_;
  std::jthread stretch_worker_;
  std::vector<std::jthread> decode_workers_;
};

}  // namespace playback
