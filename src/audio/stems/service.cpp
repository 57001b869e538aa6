/*
 * Runs stem requests on one worker thread and keeps their results and the tool's install state on
 * the main thread. A request passes the tool check, the memory cache and the in-flight set before
 * it is sent to the worker, which reuses stem files on disk or runs the tool, then decodes and
 * mixes the parts. Answers and probe results come back on one channel and change the service's
 * state only when the main thread polls. Downloads use a thread and event channel of their own,
 * and the held receiver is what marks one as running. Because the worker holds its own tool
 * record, the two sides agree only through messages.
 */
#include "audio/stems/service.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "audio/decode/decode.hpp"
#include "audio/stems/disk_cache.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace audio::stems::service {
namespace {

namespace stdfs = std::filesystem;
using demucs::StemError;
using demucs::StemErrorKind;

constexpr logging::Logger kLog{"velko_sampler::audio::stems::service"};

using StemResult = std::expected<playback::StemAudio, StemError>;

StemError stem_error(StemErrorKind kind, std::string detail = {}) { return StemError{kind, std::move(detail)}; }

// The whole stem name of the final component, when it is a normal name and
// the stem is UTF-8.
std::optional<std::string> stem_name_of(const stdfs::path& source) {
  const stdfs::path name = source.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Only the last extension is dropped: "kick.v2.wav" gives "kick.v2", while ".wav" has no
  // extension and stays whole. The result must match the folder name the tool writes, since the
  // output is looked up by it.
  std::string stem = name.stem().string();
  if (stem.empty() || !core::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

// Appends one run's standard error to velko_ml.log in the cache folder;
// failures are ignored (the separation goes on).
void append_tool_log(const std::optional<stdfs::path>& cache_dir, const stdfs::path& source, std::string_view text) {
  if (!cache_dir) return;
  // Append mode creates the file but not its folder, so in a missing cache folder the entry is
  // dropped.
  std::FILE* log = std::fopen((*cache_dir / "velko_ml.log").c_str(), "a");
  if (log == nullptr) return;
  const std::string entry = fmt::format("\n=== Demucs output for {} ===\n{}\n", core::quoted(source), text);
  std::fwrite(entry.data(), 1, entry.size(), log);
  std::fclose(log);
}

// A relative source is made absolute with its final component kept (no link
// resolved), so that no argument of the tool's can start with "-".
stdfs::path absolute_source(const stdfs::path& source) {
  std::error_code error;
  // In the working folder /home/a, "-kick.wav" becomes "/home/a/-kick.wav". If the working folder
  // can't be read, the path goes on unchanged.
  stdfs::path absolute = stdfs::absolute(source, error);
  return error ? source : absolute;
}

// The worker's own copies of the service's dependencies. The callables are also held by the main
// thread, so a replacement for cache_dir must bear being called from both threads, and the runner
// is shared with the download thread as well.
struct WorkerSetup {
  std::shared_ptr<platform::ProcessRunner> runner;
  std::function<std::optional<stdfs::path>()> cache_dir;
  StemDecoder decode;
  std::chrono::milliseconds probe_limit;
  std::chrono::milliseconds separation_limit;
};

// Lives on the worker thread's stack and is used by that thread alone, so tool_ needs no lock. It
// handles one request at a time, which also means one separation at a time.
class SeparationWorker {
 public:
  SeparationWorker(WorkerSetup setup, std::stop_token stop) : setup_(std::move(setup)), stop_(std::move(stop)) {}

  // Replaces tool_ with what the probe finds, so a probe that fails also clears a tool found
  // earlier. The stop token goes along so that shutdown need not wait for the probe limit.
  ToolProbed detect() {
    tool_ = demucs::detect_demucs(setup_.cache_dir(), *setup_.runner, setup_.probe_limit, stop_);
    if (!tool_) return ToolProbed{};
    return ToolProbed{true, tool_->invocation.path};
  }

  bool holds_tool() const { return tool_.has_value(); }

  // Path, stem and pad are echoed back because the service rebuilds its in-flight key and finds
  // the waiting pad from the answer alone.
  StemResponse answer(const StemRequest& request) {
    return StemResponse{separate(request), request.source_path, request.stem, request.pad};
  }

 private:
  // Takes the cheapest way to the stem: files already on disk go straight to build, and only an
  // incomplete set makes the tool run. Each failure becomes a StemError in the answer, so the
  // worker goes on to the next request.
  StemResult separate(const StemRequest& request) {
    if (!tool_) {
      // A tool installed since the last probe is picked up here. The result is not posted as a
      // ToolProbed message; the service sees only this request's answer.
      detect();
      if (!tool_) return std::unexpected(stem_error(StemErrorKind::DemucsNotInstalled));
      kLog.info("Demucs now available after re-check");
    }
    kLog.info("Starting stem separation for {} stem {}", core::quoted(request.source_path), request.stem);
    auto stems_dir = disk_cache::get_cache_dir();
    if (!stems_dir) return std::unexpected(stem_error(StemErrorKind::CacheError, stems_dir.error().message()));
    auto source_dir = disk_cache::get_source_cache_dir(*stems_dir, request.source_path);
    if (!source_dir) return std::unexpected(stem_error(StemErrorKind::CacheError, source_dir.error().message()));

    const std::optional<std::string> stem_name = stem_name_of(request.source_path);
    // With no usable stem name this branch is taken too, and run_tool then returns an error in
    // every case. That is why stem_name can be dereferenced without a check from here on.
    if (!stem_name || !demucs::StemPaths::in(*source_dir, *stem_name).all_exist()) {
      if (auto ran = run_tool(request.source_path, *source_dir, stem_name.has_value()); !ran) {
        return std::unexpected(std::move(ran).error());
      }
      const stdfs::path output = *source_dir / "htdemucs" / *stem_name;
      // A successful exit is not enough: the full set of files is looked for again, and a missing
      // one gives OutputNotFound with the folder that was expected to hold them.
      if (!demucs::StemPaths::in(*source_dir, *stem_name).all_exist()) {
        return std::unexpected(stem_error(StemErrorKind::OutputNotFound, output.string()));
      }
    }
    auto built = build(demucs::StemPaths::in(*source_dir, *stem_name), request.stem);
    if (built) kLog.info("Stem separation complete for {}", request.stem);
    return built;
  }

  // Needs tool_ to be set, which separate ensures first. Success means only that the tool exited
  // well; the caller checks its output.
  std::expected<void, StemError> run_tool(const stdfs::path& source, const stdfs::path& source_dir,
                                          bool has_stem_name) {
    kLog.info("Running Demucs separation...");
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as a missing source. Checking
    // first gives the user SourceNotFound instead of the tool's own error text.
    if (::stat(source.c_str(), &info) != 0) {
      return std::unexpected(stem_error(StemErrorKind::SourceNotFound, source.string()));
    }
    // Without a stem name the tool's output could not be found afterwards:
    // nothing is run for it.
    if (!has_stem_name) return std::unexpected(stem_error(StemErrorKind::InvalidOutput, "Invalid source filename"));
    platform::Command command;
    command.program = tool_->invocation.path;
    command.arguments = {"-n", "htdemucs", "-o", source_dir.native(), absolute_source(source).native()};
    command.time_limit = setup_.separation_limit;
    // The service's stop request reaches the running tool through this token; without it the
    // destructor's join could wait for as long as separation_limit.
    command.cancel = stop_;
    auto ran = setup_.runner->run(command);
    if (!ran) {
      // ENOENT from the launch means the executable itself has gone since it was detected, so it
      // is reported as a missing tool, not as a failed separation.
      if (ran.error().has_os_errno(ENOENT)) return std::unexpected(stem_error(StemErrorKind::DemucsNotInstalled));
      return std::unexpected(stem_error(StemErrorKind::DemucsFailed, ran.error().full_message()));
    }
    // Logged before the outcome is judged, so that timed-out and failed runs leave their output
    // behind too. The conversion is lossy because the tool's output need not be valid UTF-8.
    append_tool_log(setup_.cache_dir(), source, core::from_utf8_lossy(ran->standard_error));
    // Must come before the exit check, or a run ended by the time limit could be reported as
    // DemucsFailed.
    if (ran->timed_out) return std::unexpected(stem_error(StemErrorKind::Timeout));
    if (!ran->succeeded()) {
      return std::unexpected(stem_error(StemErrorKind::DemucsFailed, core::from_utf8_lossy(ran->standard_error)));
    }
    return {};
  }

  // Decodes the files that make up the selection and adds them sample by sample. A selection with
  // one component returns its decoded audio as it is, with no copy; a failed component fails the
  // whole selection.
  StemResult build(const demucs::StemPaths& paths, StemType stem) {
    const std::span<const StemType> parts = components(stem);
    if (parts.empty()) return std::unexpected(stem_error(StemErrorKind::InvalidOutput, "Cannot load 'All' stem type"));
    auto first = setup_.decode(paths.of(parts.front()), stop_);
    if (!first || parts.size() == 1) return first;
    // The decoded samples are shared and const, so the sum is built in a copy.
    std::vector<float> mixed(first->samples->begin(), first->samples->end());
    playback::StemAudio last = *first;
    for (const StemType part : parts.subspan(1)) {
      auto component = setup_.decode(paths.of(part), stop_);
      if (!component) return component;
      const std::vector<float>& samples = *component->samples;
      // The mix keeps the first component's length. With 4 samples in the first and 3 in the
      // second, the fourth stays as it was; with 5 in the second, the fifth is left out.
      const std::size_t shared = std::min(mixed.size(), samples.size());
      for (std::size_t i = 0; i < shared; ++i) mixed[i] += samples[i];
      last = std::move(*component);
    }
    return playback::StemAudio{std::make_shared<const std::vector<float>>(std::move(mixed)), last.sample_rate,
                               last.channels};
  }

  WorkerSetup setup_;
  std::stop_token stop_;
  std::optional<demucs::DemucsInfo> tool_;
};

// The first message sent is the start-up probe's result, ahead of any answer. The loop ends when a
// stop is requested or the request channel closes.
void separation_thread(std::stop_token stop, core::Receiver<WorkerRequest> requests,
                       core::Sender<WorkerMessage> responses, WorkerSetup setup) {
  SeparationWorker worker(std::move(setup), stop);
  responses.send(worker.detect());
  if (!worker.holds_tool()) kLog.warn("Demucs not available at startup - will re-check when requests arrive");
  while (!stop.stop_requested()) {
    std::optional<WorkerRequest> request = requests.recv();
    // The second stop check matters after a long wait in recv: a request that arrives together
    // with the stop is dropped instead of starting a separation.
    if (!request || stop.stop_requested()) return;
    if (std::holds_alternative<ProbeRequest>(*request)) {
      responses.send(worker.detect());
    } else {
      responses.send(worker.answer(std::get<StemRequest>(*request)));
    }
  }
}

core::Result<std::jthread> launch_download_thread(install::InstallSetup setup, install::EventSender events) {
  return core::try_spawn_thread("stem-download", [setup = std::move(setup), events = std::move(events)](
                                                     std::stop_token stop) mutable {
    // The token exists only once the thread runs, so it is put into the setup here; this
    // assignment is why the lambda is mutable.
    setup.stop = std::move(stop);
    install::run_download(setup, events);
  });
}

}  // namespace

std::expected<playback::StemAudio, StemError> load_audio_file(const stdfs::path& path, std::stop_token stop) {
  auto decoded = audio::decode::decode_audio_file_with_mode(path, 0, nullptr, false, std::move(stop));
  if (!decoded) return std::unexpected(stem_error(StemErrorKind::AudioReadFailed, decoded.error().message()));
  return playback::StemAudio{decoded->samples, decoded->sample_rate, decoded->channels};
}

// The runner's default must be set before install_setup's, whose lambda captures it. The worker
// starts last, when the channels it uses are in place.
StemService::StemService(StemServiceDependencies deps) : deps_(std::move(deps)) {
  if (!deps_.runner) deps_.runner = std::make_shared<platform::SystemProcessRunner>();
  if (!deps_.cache_dir) deps_.cache_dir = [] { return platform::cache_dir(); };
  if (!deps_.decode) deps_.decode = [](const stdfs::path& path, std::stop_token stop) { return load_audio_file(path, stop); };
  if (!deps_.launch_download) deps_.launch_download = launch_download_thread;
  if (!deps_.install_setup) {
    deps_.install_setup = [runner = deps_.runner] { return install::default_setup(*runner); };
  }
  if (!deps_.files) deps_.files = &fs::os_file_system();

  // Only a look at the disk here: the probe runs on the worker.
  if (demucs::executable_exists(deps_.cache_dir())) {
    tool_ = ToolState::Probing;
  } else {
    tool_ = ToolState::Absent;
    kLog.warn("Demucs not found - stem separation will be unavailable");
  }

  auto [request_tx, request_rx] = core::channel<WorkerRequest>();
  auto [response_tx, response_rx] = core::channel<WorkerMessage>();
  request_tx_ = std::move(request_tx);
  response_rx_ = std::move(response_rx);
  WorkerSetup setup{deps_.runner, deps_.cache_dir, deps_.decode, deps_.probe_limit, deps_.separation_limit};
  worker_ = core::spawn_thread(
      {"stem-worker", "stem separation"},
      [requests = std::move(request_rx), responses = std::move(response_tx), setup = std::move(setup)](
          std::stop_token stop) mutable {
        separation_thread(std::move(stop), std::move(requests), std::move(responses), std::move(setup));
      },
      deps_.start_thread);
}

// Both threads are told to stop before either is joined, so their shutdowns overlap. A
// request_stop on a download thread that never started does nothing.
StemService::~StemService() {
  // The stops first, so that a running tool is killed and a transfer
  // aborted; closing the request channel wakes a waiting worker.
  worker_.request_stop();
  download_thread_.request_stop();
  request_tx_.reset();
  if (worker_.joinable()) worker_.join();
  if (download_thread_.joinable()) download_thread_.join();
}

std::optional<stdfs::path> StemService::cache_dir() const { return deps_.cache_dir(); }

std::optional<playback::StemAudio> StemService::cached(const stdfs::path& path, StemType stem) {
  return memory_cache_.get(StemKey(path, stem));
}

bool StemService::contains(const stdfs::path& path, StemType stem) const {
  return memory_cache_.contains(StemKey(path, stem));
}

// Also ends the Probing state, so a probe result that arrives later is ignored by apply.
void StemService::set_tool_available(bool available) {
  tool_ = available ? ToolState::Available : ToolState::Absent;
}

// Returns the stem, an empty optional when the answer will come through poll_responses, or an
// error. The tool check comes first, so even a stem in memory is refused while the tool is absent
// or being probed; cached() reads memory without that check.
std::expected<std::optional<playback::StemAudio>, StemError> StemService::request_stem_typed(const stdfs::path& path,
                                                                                            StemType stem,
                                                                                            std::size_t pad) {
  if (!tool_available()) return std::unexpected(stem_error(StemErrorKind::DemucsNotInstalled));
  StemKey key(path, stem);
  if (auto hit = memory_cache_.get(key)) return hit;
  // One job per file and stem: if pad 2 has asked and pad 5 asks for the same, nothing is queued,
  // and the single answer carries pad 2.
  if (in_flight_.contains(key)) return std::optional<playback::StemAudio>{};
  // Decides only which indicator the pad shows, loading or splitting. The worker looks at the disk
  // again for itself.
  const bool on_disk = disk_cache::cached_stems_exist(path);
  in_flight_.insert(std::move(key));
  if (on_disk) {
    loading_pads_.insert(pad);
  } else {
    separating_pad_ = pad;
    separating_stem_ = stem;
  }
  if (request_tx_) request_tx_->send(StemRequest{path, pad, stem});
  return std::optional<playback::StemAudio>{};
}

core::Result<std::optional<playback::StemAudio>> StemService::request_stem(const stdfs::path& path, StemType stem,
                                                                           std::size_t pad) {
  auto requested = request_stem_typed(path, stem, pad);
  if (!requested) return core::fail(requested.error().to_error());
  return *requested;
}

void StemService::apply(const ToolProbed& probed) {
  // A later install or removal has decided already.
  if (tool_ != ToolState::Probing) return;
  if (probed.available) {
    kLog.info("Demucs detected: DemucsInfo {{ invocation: DemucsInvocation {{ path: {} }}, version: None }}",
              core::quoted(probed.executable.value_or(stdfs::path())));
    tool_ = ToolState::Available;
  } else {
    kLog.warn("Demucs not found - stem separation will be unavailable");
    tool_ = ToolState::Absent;
  }
}

// Empties the response channel without blocking. Probe results are applied on the spot and not
// returned, so the list holds stem answers only.
std::vector<StemResponse> StemService::poll_responses() {
  std::vector<StemResponse> responses;
  while (auto message = response_rx_->try_recv()) {
    if (const auto* probed = std::get_if<ToolProbed>(&*message)) {
      apply(*probed);
      continue;
    }
    StemResponse& response = std::get<StemResponse>(*message);
    // Done for failures as well, otherwise a stem that failed once would count as in flight and
    // could not be asked for again.
    in_flight_.erase(StemKey(response.source_path, response.stem));
    // Later separations overwrite the mark, so an answer clears it only if the pad matches: after
    // requests from pads 2 and 5 it reads 5, and pad 2's answer leaves it standing.
    if (separating_pad_ == response.pad) {
      separating_pad_.reset();
      separating_stem_.reset();
    }
    loading_pads_.erase(response.pad);
    // Only successes are cached. The audio is copied here because the response itself is still
    // handed to the caller below.
    if (response.result) memory_cache_.insert(StemKey(response.source_path, response.stem), *response.result);
    responses.push_back(std::move(response));
  }
  return responses;
}

std::vector<playback::StemResult> StemService::collect_finished() {
  std::vector<playback::StemResult> finished;
  for (StemResponse& response : poll_responses()) {
    // The empty StemAudio only fills the field, and one of the two branches below replaces it.
    playback::StemResult result{response.pad, response.stem, std::move(response.source_path),
                                core::Result<playback::StemAudio>(playback::StemAudio{})};
    if (response.result) {
      result.result = std::move(*response.result);
    } else {
      result.result = core::fail(response.result.error().to_error());
    }
    finished.push_back(std::move(result));
  }
  return finished;
}

// Does nothing while a download's receiver is held. A launch that fails leaves download_events_
// empty, so it can be tried again at once.
void StemService::start_download() {
  if (download_events_) return;
  kLog.info("Starting Demucs download...");
  auto [events_tx, events_rx] = core::channel<DemucsDownloadEvent>();
  install::InstallSetup setup = deps_.install_setup();
  // Set after install_setup so that the service's own runner and limit win over whatever it
  // returned. The raw pointer stays valid because deps_ keeps the runner alive until the download
  // thread is joined.
  setup.runner = deps_.runner.get();
  setup.probe_limit = deps_.probe_limit;
  // An earlier, ended download thread is joined before the next one starts.
  if (download_thread_.joinable()) download_thread_.join();
  auto thread = deps_.launch_download(std::move(setup), std::move(events_tx));
  if (!thread) {
    download_status_ = download_status::Failed{fmt::format("Failed to start download: {}", thread.error().message())};
    return;
  }
  download_thread_ = std::move(*thread);
  download_events_ = std::move(events_rx);
  download_status_ = download_status::FetchingVersion{};
}

// Handles all waiting events in one call, so of several progress reports only the newest stays
// visible. Completed or Failed is returned once per download; after that, and before any download,
// the answer is Running, so callers need download_running() to tell idle from busy.
playback::DownloadPoll StemService::poll_download() {
  if (!download_events_) return playback::DownloadPoll::Running;
  while (true) {
    auto event = download_events_->try_recv();
    if (!event) {
      // Empty means the thread is still at work. Any other error means the sender is gone with no
      // final report, which must end the download here or it would count as running for good.
      if (event.error() == core::RecvError::Empty) return playback::DownloadPoll::Running;
      // The thread ended without its final report.
      download_events_.reset();
      download_status_ = download_status::Failed{"Demucs download ended unexpectedly"};
      kLog.error("Demucs download failed: {}", "Demucs download ended unexpectedly");
      return playback::DownloadPoll::Failed;
    }
    if (std::holds_alternative<download_event::FetchingVersion>(*event)) {
      kLog.info("Fetching latest Demucs version...");
      download_status_ = download_status::FetchingVersion{};
    } else if (std::holds_alternative<download_event::DownloadStarted>(*event)) {
      kLog.info("Demucs download started");
      download_status_ = download_status::Downloading{0, 0};
    } else if (const auto* progress = std::get_if<download_event::Progress>(&*event)) {
      download_status_ = download_status::Downloading{progress->downloaded, progress->total};
    } else if (std::holds_alternative<download_event::Extracting>(*event)) {
      kLog.info("Extracting Demucs...");
      download_status_ = download_status::Extracting{};
    } else if (const auto* complete = std::get_if<download_event::Complete>(&*event)) {
      kLog.info("Demucs installed at: {}", core::quoted(complete->executable));
      download_status_ = download_status::Complete{};
      // Dropping the receiver ends download_running() and lets start_download begin again.
      download_events_.reset();
      // The download thread probed the new tool just before reporting.
      tool_ = ToolState::Available;
      return playback::DownloadPoll::Completed;
    } else if (const auto* failed = std::get_if<download_event::Failed>(&*event)) {
      kLog.error("Demucs download failed: {}", failed->message);
      download_status_ = download_status::Failed{failed->message};
      download_events_.reset();
      return playback::DownloadPoll::Failed;
    }
  }
}

// On success the tool counts as absent at once. On failure the state goes back to Probing, which
// both refuses stem requests and lets apply accept the worker's answer; that answer may have to
// wait for a separation in progress.
core::Result<void> StemService::uninstall() {
  auto removed = install::uninstall_demucs(cache_dir(), *deps_.files);
  if (removed) {
    tool_ = ToolState::Absent;
    return removed;
  }
  // Part of the tool may be left: the worker finds out whether it still runs.
  tool_ = ToolState::Probing;
  if (request_tx_) request_tx_->send(ProbeRequest{});
  return removed;
}

}  // namespace audio::stems::service
