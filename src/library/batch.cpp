#include "library/batch.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "audio/decode/decode.hpp"
#include "core/path.hpp"
#include "library/handle.hpp"
#include "logging/log.hpp"

namespace library::batch {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::library::batch"};
constexpr std::size_t kPeakCount = 64;

enum class Outcome { Skipped, Analyzed, Failed };

struct Completion {
  std::size_t index = 0;
  Outcome outcome = Outcome::Failed;
};

// What the analysis thread and its workers share, fixed at creation.
struct Job {
  std::shared_ptr<const LibraryHandle> library;
  DecodeFunction decode;
  ListFolder list_folder;
  std::size_t workers = 1;
  core::ThreadStarter start_thread;
};

std::string name_of(const stdfs::path& file) { return core::file_name(file).value_or("unknown"); }

// One file: skipped when its stored classification is still valid, else
// decoded with the full analysis.
Outcome look_at(const stdfs::path& file, const LibraryHandle& library, const DecodeFunction& decode,
                std::stop_token stop) {
  if (library.has_classification(file)) return Outcome::Skipped;
  const core::Result<void> decoded = decode(file, library, stop);
  if (decoded) {
    kLog.debug("Analyzed: {}", name_of(file));
    return Outcome::Analyzed;
  }
  // A decode cut short by the analyzer's end is no failure of the file.
  if (!stop.stop_requested()) kLog.warn("Failed to analyze {}: {}", name_of(file), decoded.error().full_message());
  return Outcome::Failed;
}

// Where the files of a run are looked at: with one worker, on the analysis
// thread itself when its result is asked for; with more, each file on a
// thread of its own, at most `workers` at once, joined as it reports.
class Lanes {
 public:
  Lanes(const Job& job, std::stop_token stop) : Lanes(job, std::move(stop), core::channel<Completion>()) {}
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  std::size_t under_way() const { return queued_.size() + threads_.size(); }

  void submit(std::size_t index, const stdfs::path& file) {
    if (job_.workers <= 1) {
      queued_.emplace_back(index, file);
      return;
    }
    core::Result<std::jthread> thread = core::try_spawn_thread(
        "batch-decode",
        [done = done_tx_, library = *job_.library, decode = job_.decode, file, index, stop = stop_](std::stop_token) {
          done.send(Completion{index, look_at(file, library, decode, stop)});
        },
        job_.start_thread);
    if (!thread) {
      // No thread to spare: this file is looked at here, in turn.
      queued_.emplace_back(index, file);
      return;
    }
    threads_.emplace(index, std::move(*thread));
  }

  // REQUIRES: under_way() > 0.
  Completion wait_one() {
    if (!queued_.empty()) {
      auto [index, file] = std::move(queued_.front());
      queued_.pop_front();
      return Completion{index, look_at(file, *job_.library, job_.decode, stop_)};
    }
    // This object holds a sender, so the channel never disconnects.
    const std::optional<Completion> done = done_rx_.recv();
    if (const auto thread = threads_.find(done->index); thread != threads_.end()) {
      thread->second.join();
      threads_.erase(thread);
    }
    return *done;
  }

 private:
  Lanes(const Job& job, std::stop_token stop, std::pair<core::Sender<Completion>, core::Receiver<Completion>> done)
      : job_(job), stop_(std::move(stop)), done_tx_(std::move(done.first)), done_rx_(std::move(done.second)) {}

  const Job& job_;
  std::stop_token stop_;
  core::Sender<Completion> done_tx_;
  core::Receiver<Completion> done_rx_;
  std::deque<std::pair<std::size_t, stdfs::path>> queued_;
  // Destroyed first: each joins its thread.
  std::map<std::size_t, std::jthread> threads_;
};

struct RunFlags {
  bool cancelled = false;
  bool closed = false;  // the analyzer is gone: no further file starts
  bool ended() const { return cancelled || closed; }
};

// Takes every waiting command: Cancel marks the run, a second Start is
// dropped, a closed channel or a stop request ends it.
void take_commands(core::Receiver<BatchCommand>& commands, const std::stop_token& stop, RunFlags& flags) {
  if (stop.stop_requested()) flags.closed = true;
  while (true) {
    auto command = commands.try_recv();
    if (!command) {
      if (command.error() == core::RecvError::Disconnected) flags.closed = true;
      return;
    }
    if (std::holds_alternative<batch_command::Cancel>(*command)) flags.cancelled = true;
  }
}

enum class RunEnd { Idle, AnalyzerGone };

RunEnd analyse_files(const std::vector<stdfs::path>& files, const Job& job, core::Receiver<BatchCommand>& commands,
                     const core::Sender<BatchEvent>& events, const std::stop_token& stop) {
  const std::uint64_t total = files.size();
  std::uint64_t skipped = 0;
  std::uint64_t analyzed = 0;
  std::vector<std::optional<Outcome>> outcomes(files.size());
  std::size_t started = 0;
  std::size_t folded = 0;  // files 0 … folded−1 are done and counted
  RunFlags flags;
  const auto progress = [&] {
    events.send(batch_event::Progress{name_of(files[folded]), folded, total, skipped, analyzed});
  };

  Lanes lanes(job, stop);
  const std::size_t workers = std::max<std::size_t>(job.workers, 1);
  while (true) {
    while (!flags.ended() && started < files.size() && lanes.under_way() < workers) {
      take_commands(commands, stop, flags);
      if (flags.ended()) break;
      if (started == folded) progress();
      lanes.submit(started, files[started]);
      ++started;
    }
    if (folded == started) break;  // nothing under way: the run was cancelled or its analyzer is gone

    const Completion done = lanes.wait_one();
    outcomes[done.index] = done.outcome;
    // A Cancel that came while files were under way: no further turn is
    // reported, and no new file starts.
    take_commands(commands, stop, flags);
    // Files finish in any order; they are counted, and the next one's turn
    // reported, in path order.
    while (folded < started && outcomes[folded]) {
      if (*outcomes[folded] == Outcome::Skipped) ++skipped;
      if (*outcomes[folded] == Outcome::Analyzed) ++analyzed;
      ++folded;
      if (folded < started && !flags.ended()) progress();
    }
    if (folded == files.size()) {
      events.send(batch_event::Complete{total, skipped, analyzed});
      return RunEnd::Idle;
    }
  }
  if (flags.closed) return RunEnd::AnalyzerGone;
  events.send(batch_event::Cancelled{});
  return RunEnd::Idle;
}

RunEnd run(const stdfs::path& folder, const Job& job, core::Receiver<BatchCommand>& commands,
           const core::Sender<BatchEvent>& events, const std::stop_token& stop) {
  events.send(batch_event::Started{});
  const core::Result<std::vector<stdfs::path>> files = collect_files(folder, job.list_folder);
  if (!files) {
    events.send(batch_event::Error{files.error().full_message()});
    return RunEnd::Idle;
  }
  if (files->empty()) {
    events.send(batch_event::Complete{0, 0, 0});
    return RunEnd::Idle;
  }
  return analyse_files(*files, job, commands, events, stop);
}

void analysis_thread(std::stop_token stop, core::Receiver<BatchCommand> commands, core::Sender<BatchEvent> events,
                     Job job) {
  // recv() ends once the analyzer has dropped its sender.
  while (std::optional<BatchCommand> command = commands.recv()) {
    if (stop.stop_requested()) return;
    const auto* start = std::get_if<batch_command::Start>(&*command);
    if (!start) continue;  // a Cancel while idle means nothing
    if (run(start->folder, job, commands, events, stop) == RunEnd::AnalyzerGone) return;
  }
}

void walk(const stdfs::path& folder, const ListFolder& list_folder, std::vector<stdfs::path>& files) {
  core::Result<std::vector<fs::FsEntry>> rows = list_folder(folder);
  if (!rows) return;  // an unreadable folder below the top one is passed over
  for (const fs::FsEntry& row : *rows) {
    if (row.kind == fs::EntryKind::Dir) walk(row.path, list_folder, files);
    if (row.kind == fs::EntryKind::Audio) files.push_back(row.path);
  }
}

}  // namespace

DecodeFunction full_analysis_decode() {
  return [](const stdfs::path& file, const LibraryHandle& library, std::stop_token stop) -> core::Result<void> {
    core::Result<audio::decode::DecodedAudio> decoded =
        audio::decode::decode_audio_file_with_mode(file, kPeakCount, &library, /*fast=*/false, std::move(stop));
    if (!decoded) return core::fail(std::move(decoded).error());
    return {};
  };
}

core::Result<std::vector<stdfs::path>> collect_files(const stdfs::path& folder, const ListFolder& list_folder) {
  const ListFolder& list = list_folder ? list_folder : ListFolder(fs::list_dir);
  core::Result<std::vector<fs::FsEntry>> top = list(folder);
  if (!top) return core::fail(std::move(top).error().context("Failed to scan directory"));
  std::vector<stdfs::path> files;
  for (const fs::FsEntry& row : *top) {
    if (row.kind == fs::EntryKind::Dir) walk(row.path, list, files);
    if (row.kind == fs::EntryKind::Audio) files.push_back(row.path);
  }
  // Component by component, so that "a/b.wav" comes before "a-b.wav"; the
  // walk's order stays for paths that compare equal.
  std::vector<std::pair<core::PathKey, stdfs::path>> keyed;
  keyed.reserve(files.size());
  for (stdfs::path& file : files) keyed.emplace_back(core::PathKey(file), std::move(file));
  std::ranges::stable_sort(keyed, {}, &std::pair<core::PathKey, stdfs::path>::first);
  files.clear();
  for (auto& [key, file] : keyed) files.push_back(std::move(file));
  return files;
}

core::Result<BatchAnalyzer> BatchAnalyzer::create(std::shared_ptr<const LibraryHandle> library, BatchOptions options) {
  auto [command_tx, command_rx] = core::channel<BatchCommand>();
  auto [event_tx, event_rx] = core::channel<BatchEvent>();
  Job job{.library = std::move(library),
          .decode = options.decode ? std::move(options.decode) : full_analysis_decode(),
          .list_folder = options.list_folder ? std::move(options.list_folder) : ListFolder(fs::list_dir),
          .workers = std::max<std::size_t>(options.workers, 1),
          .start_thread = options.start_thread ? options.start_thread : core::ThreadStarter(core::start_system_thread)};
  const core::ThreadStarter starter = job.start_thread;
  core::Result<std::jthread> thread = core::try_spawn_thread(
      "batch-analysis",
      [commands = std::move(command_rx), events = std::move(event_tx), job = std::move(job)](
          std::stop_token stop) mutable { analysis_thread(std::move(stop), std::move(commands), std::move(events), std::move(job)); },
      starter);
  if (!thread) return core::fail(std::move(thread).error());
  return BatchAnalyzer(std::move(command_tx), std::move(event_rx), std::move(*thread));
}

BatchAnalyzer& BatchAnalyzer::operator=(BatchAnalyzer&& other) noexcept {
  if (this != &other) {
    stop();
    status = std::move(other.status);
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

BatchAnalyzer::~BatchAnalyzer() { stop(); }

void BatchAnalyzer::stop() {
  // The sender goes first: the thread's wait for a command, and its look
  // between two files, see the channel closed.
  commands_.reset();
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

bool BatchAnalyzer::send(BatchCommand command) const { return commands_ && commands_->send(std::move(command)); }

bool BatchAnalyzer::drain_events() {
  bool arrived = false;
  while (auto event = events_.try_recv()) {
    status = std::move(*event);
    arrived = true;
  }
  return arrived;
}

std::optional<BatchEvent> BatchAnalyzer::wait_event(std::chrono::steady_clock::duration timeout) {
  auto event = events_.recv_timeout(timeout);
  if (!event) return std::nullopt;
  return std::move(*event);
}

}  // namespace library::batch
