#pragma once
// The stem service: turns a pad's wish for one stem selection of one sample
// into playable audio, and keeps the stem tool's install state.
//
// It owns one separation worker, fed by a request channel and answering on a
// response channel that the playback service drains every tick, the memory
// cache of finished stems and the bookkeeping the mixer strips show
// ("Splitting", the loading spinner). It also owns at most one download
// thread at a time, whose reports the interface tick takes.
//
// Tool state without blocking the main thread: creating the service only
// looks whether the executable exists. When it does, the worker's start-up
// detection runs the one "--help" probe and posts its answer back; until
// then plays fall back to the whole sample and no download is offered. A
// completed install sets the tool available (the download thread has just
// probed it); a removal sets it unavailable; a failed removal re-probes on
// the worker.
//
// Destroying the service stops the worker and the download thread: a running
// tool is killed with its process group, a transfer is aborted, and both
// threads are joined before the destructor returns.
//
// Main thread only, except the two threads' bodies.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include "audio/stems/cache.hpp"
#include "audio/stems/demucs.hpp"
#include "audio/stems/download_status.hpp"
#include "audio/stems/install.hpp"
#include "core/channel.hpp"
#include "core/path.hpp"
#include "core/thread.hpp"
#include "fs/file_system.hpp"
#include "playback/stem_side.hpp"
#include "platform/process.hpp"

namespace audio::stems::service {

struct StemRequest {
  std::filesystem::path source_path;
  std::size_t pad = 0;
  StemType stem = StemType::All;
};

struct StemResponse {
  std::expected<playback::StemAudio, demucs::StemError> result;
  std::filesystem::path source_path;
  StemType stem = StemType::All;
  std::size_t pad = 0;
};

// Decodes one stem file (full mode, no peaks, no library).
using StemDecoder =
    std::function<std::expected<playback::StemAudio, demucs::StemError>(const std::filesystem::path&, std::stop_token)>;

// Starts the download thread with the install's setup and the sending end of
// its report channel; the thread must watch its own stop token.
using DownloadLauncher =
    std::function<core::Result<std::jthread>(install::InstallSetup setup, install::EventSender events)>;

struct StemServiceDependencies {
  std::shared_ptr<platform::ProcessRunner> runner;   // default: the system's
  std::function<std::optional<std::filesystem::path>()> cache_dir;  // default: platform::cache_dir
  StemDecoder decode;                                // default: the file decoder
  std::chrono::milliseconds probe_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds separation_limit{std::chrono::minutes(30)};
  // The install's setup before the service adds its runner and stop token;
  // default: install::default_setup.
  std::function<install::InstallSetup()> install_setup;
  DownloadLauncher launch_download;                  // default: a core::try_spawn_thread
  const fs::FileSystem* files = nullptr;            // removal; default: the OS's
  core::ThreadStarter start_thread = core::start_system_thread;
};

// The worker's answer about the tool, from its start-up detection or a
// re-probe.
struct ToolProbed {
  bool available = false;
  std::optional<std::filesystem::path> executable;
};

using WorkerMessage = std::variant<StemResponse, ToolProbed>;

struct ProbeRequest {};
using WorkerRequest = std::variant<StemRequest, ProbeRequest>;

// The stem of one file: decode_audio_file_with_mode in full mode; an error is
// AudioReadFailed with the decoder's outermost message.
std::expected<playback::StemAudio, demucs::StemError> load_audio_file(const std::filesystem::path& path,
                                                                      std::stop_token stop = {});

class StemService final : public playback::StemSide {
 public:
  explicit StemService(StemServiceDependencies deps = {});
  ~StemService() override;
  StemService(const StemService&) = delete;
  StemService& operator=(const StemService&) = delete;

  std::optional<playback::StemAudio> cached(const std::filesystem::path& path, StemType stem) override;
  bool contains(const std::filesystem::path& path, StemType stem) const override;
  bool tool_available() const override { return tool_ == ToolState::Available; }
  void set_tool_available(bool available) override;
  bool needs_download() const override { return tool_ == ToolState::Absent; }
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path& path, StemType stem,
                                                                std::size_t pad) override;
  std::vector<playback::StemResult> collect_finished() override;
  std::optional<std::size_t> separating_pad() const override { return separating_pad_; }
  const std::set<std::size_t>& waiting_pads() const override { return loading_pads_; }

  const DemucsDownloadStatus& download_status() const override { return download_status_; }
  bool download_running() const override { return download_events_.has_value(); }
  void start_download() override;
  playback::DownloadPoll poll_download() override;
  void reset_download_status() override { download_status_ = download_status::Idle{}; }
  core::Result<void> uninstall() override;

  // The request that the service's own typed form answers (the playback
  // side's request_stem maps it): the stem now, none (later), or the error.
  std::expected<std::optional<playback::StemAudio>, demucs::StemError> request_stem_typed(
      const std::filesystem::path& path, StemType stem, std::size_t pad);
  // Takes every waiting answer without blocking, bookkeeping applied.
  std::vector<StemResponse> poll_responses();
  // The same for the install: takes every waiting report.
  void poll_demucs_download() { (void)poll_download(); }

  bool probing() const { return tool_ == ToolState::Probing; }
  std::optional<std::size_t> separating_pad_value() const { return separating_pad_; }
  std::optional<StemType> separating_stem() const { return separating_stem_; }
  bool in_flight(const std::filesystem::path& path, StemType stem) const { return in_flight_.contains({path, stem}); }
  const StemMemoryCache& memory_cache() const { return memory_cache_; }

 private:
  enum class ToolState { Absent, Probing, Available };

  void apply(const ToolProbed& probed);
  std::optional<std::filesystem::path> cache_dir() const;

  StemServiceDependencies deps_;
  ToolState tool_ = ToolState::Absent;
  StemMemoryCache memory_cache_;
  std::set<StemKey> in_flight_;
  std::set<std::size_t> loading_pads_;
  std::optional<std::size_t> separating_pad_;
  std::optional<StemType> separating_stem_;
  DemucsDownloadStatus download_status_;
  std::optional<core::Receiver<DemucsDownloadEvent>> download_events_;
  std::optional<core::Sender<WorkerRequest>> request_tx_;
  std::optional<core::Receiver<WorkerMessage>> response_rx_;
  // Declared last: destroyed first, so both threads end (and are joined)
  // while everything they could touch still exists.
  std::jthread download_thread_;
  std::jthread worker_;
};

}  // namespace audio::stems::service
