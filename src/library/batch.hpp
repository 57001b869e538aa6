#pragma once
// Batch analysis: the full analysis of every audio file below a folder, so
// that the library database holds a classification and a loop analysis for
// each of them. A BatchAnalyzer owns one analysis thread, which takes
// commands (Start a folder, Cancel the run) and reports BatchEvents; files
// whose stored classification is still valid are skipped.
//
// The analyze-all dialog makes one analyzer per opening, sends Start when
// the user confirms and Cancel when the user stops the run; the interface
// tick drains the events into `status` (latest wins), which the dialog draws
// and its keys read.
//
// Events of one run, in order: Started; then either Error (the folder could
// not be listed) or one Progress per file before it is looked at, ending in
// Complete, or Cancelled when a Cancel was found between two files. With
// several workers the files are decoded side by side, but Progress for file
// i still goes out only once files 0 … i−1 are done, with their counts, and
// a Cancel lets the files under way finish before Cancelled.
//
// Threads: the analyzer lives on the main thread; its thread (and the
// decode workers of a run, which that thread starts and joins) touch only
// what they own: the channel ends, the shared library handle, the decode
// function and the loggers. Destroying the analyzer closes its command
// channel, asks the thread to stop (a decode under way stops at its next
// check) and joins it; a run found without its analyzer starts no further
// file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/thread.hpp"
#include "fs/listing.hpp"

namespace library {
class LibraryHandle;
}

namespace library::batch {

namespace batch_command {
// Analyse every audio file below `folder`.
struct Start {
  std::filesystem::path folder;
};
// Stop the running analysis before its next file.
struct Cancel {};
}  // namespace batch_command

using BatchCommand = std::variant<batch_command::Start, batch_command::Cancel>;

namespace batch_event {
// Never sent: the status of an analyzer nothing was asked of yet.
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
// A Start was taken; the folder is being scanned.
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};
// Before file `index` (0-based, in path order) is looked at; the counts are
// those of the files before it.
struct Progress {
  std::string file_name;  // final component, invalid UTF-8 as U+FFFD; "unknown" without one
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::uint64_t skipped = 0;   // files whose stored classification was still valid
  std::uint64_t analyzed = 0;  // files decoded and analysed without error
  friend bool operator==(const Progress&, const Progress&) = default;
};
// After the last file (at once for a folder without audio files). Files
// that failed are in neither count.
struct Complete {
  std::uint64_t total = 0;
  std::uint64_t skipped = 0;
  std::uint64_t analyzed = 0;
  friend bool operator==(const Complete&, const Complete&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
// The folder could not be listed: "Failed to scan directory: {}".
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace batch_event

using BatchEvent = std::variant<batch_event::Idle, batch_event::Started, batch_event::Progress,
                                batch_event::Complete, batch_event::Cancelled, batch_event::Error>;

// Decodes one file with the full analysis, looking up and storing its
// classification and loop analysis through `library`; the audio is thrown
// away. Called on the analysis thread and on the run's decode workers, so
// several calls may run at once. A requested `stop` may end it early.
using DecodeFunction = std::function<core::Result<void>(const std::filesystem::path& file,
                                                         const LibraryHandle& library, std::stop_token stop)>;

// The shipping decode: a full decode with 64 waveform peaks.
DecodeFunction full_analysis_decode();

// Lists one folder's sub-folders and audio files (fs::list_dir's rows). The
// walk below the top folder passes over a folder whose listing fails.
using ListFolder = std::function<core::Result<std::vector<fs::FsEntry>>(const std::filesystem::path& folder)>;

struct BatchOptions {
  // Empty: full_analysis_decode().
  DecodeFunction decode{};
  // Empty: fs::list_dir.
  ListFolder list_folder{};
  // How many files are decoded at once; 0 counts as 1. One is a plain loop
  // on the analysis thread; more start that many workers for each run.
  std::size_t workers = 1;
  // Starts the analysis thread (and the workers); the seam through which
  // tests make a start fail.
  core::ThreadStarter start_thread = core::start_system_thread;
};

// The audio files below `folder`, in path order (component by component,
// bytes unsigned; a folder's files right after it): every folder that can be
// listed is walked, links are not followed. Fails only when `folder` itself
// cannot be listed, with "Failed to scan directory: " and the listing's
// error. Any thread.
core::Result<std::vector<std::filesystem::path>> collect_files(const std::filesystem::path& folder,
                                                              const ListFolder& list_folder);

class BatchAnalyzer {
 public:
  // Starts the analysis thread with a share of `library`. Fails, starting
  // nothing, when the system refuses the thread ("Failed to spawn
  // batch-analysis thread" over its reason).
  [[nodiscard]] static core::Result<BatchAnalyzer> create(std::shared_ptr<const LibraryHandle> library,
                                                          BatchOptions options = {});

  BatchAnalyzer(BatchAnalyzer&&) noexcept = default;
  BatchAnalyzer& operator=(BatchAnalyzer&& other) noexcept;
  BatchAnalyzer(const BatchAnalyzer&) = delete;
  BatchAnalyzer& operator=(const BatchAnalyzer&) = delete;
  // Closes the command channel, asks the thread to stop and joins it.
  ~BatchAnalyzer();

  // Queues a command; false (and nothing happens) once the thread has ended.
  bool send(BatchCommand command) const;
  // Takes every event that arrived, keeping the newest in `status`. True
  // when at least one arrived. Never waits.
  bool drain_events();
  // The next event as it arrives, for callers that follow a run event by
  // event (the command-line tool, tests); none once the thread has ended and
  // every event was taken, or when `timeout` passes first.
  std::optional<BatchEvent> wait_event(std::chrono::steady_clock::duration timeout = std::chrono::hours(24));

  // The newest event taken; Idle until the first. The dialog sets it to
  // Started itself when it sends Start.
  BatchEvent status = batch_event::Idle{};

 private:
  BatchAnalyzer(core::Sender<BatchCommand> commands, core::Receiver<BatchEvent> events, std::jthread thread)
      : commands_(std::move(commands)), events_(std::move(events)), thread_(std::move(thread)) {}
  void stop();

  // Main thread only.
  std::optional<core::Sender<BatchCommand>> commands_;
  core::Receiver<BatchEvent> events_;
  std::jthread thread_;
};

}  // namespace library::batch
