#pragma once
// The owner of the pack browser's background threads: index fetches and
// the download run. The threads outlive the browser (closing it never stops
// a run; what they send then is dropped with its receivers) and are asked
// to stop and joined when the owner goes at quit, which ends a transfer at
// its next check. One download run at a time: two runs would share
// temporary files and destinations. Main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/thread.hpp"
#include "packs/download/download.hpp"

namespace packs {

class PackJobs {
 public:
  PackJobs() = default;
  PackJobs(PackJobs&&) = default;
  PackJobs& operator=(PackJobs&&) = default;

  // Starts an index fetch that sends its one message on `tx`. A thread that
  // cannot start fails with "Failed to spawn pack-index thread" over the
  // system's reason.
  [[nodiscard]] core::Result<void> start_index_fetch(core::Sender<download::IndexMessage> tx);
  // Starts a download run of `packs`. Fails when a run is still going or
  // its thread cannot start.
  [[nodiscard]] core::Result<void> start_download(core::Sender<download::DownloadProgress> progress,
                                                  core::Sender<download::DownloadResult> result,
                                                  std::vector<PackInfo> packs,
                                                  std::vector<std::optional<std::uint32_t>> sizes_mb);
  bool download_running() const;

  // The options every job starts from: the storage server and the time
  // limits (tests point them at their own server).
  download::DownloadOptions options = download::default_download_options();
  // How threads start (tests make a start fail).
  core::ThreadStarter thread_starter = core::start_system_thread;

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Joins the jobs that have finished, so a long run keeps no dead threads.
  void reap_finished();
  core::Result<void> start(core::ThreadName name, std::move_only_function<void(const download::DownloadOptions&)> body,
                           bool is_download);

  std::vector<Job> jobs_;
  std::shared_ptr<std::atomic<bool>> download_finished_;
};

}  // namespace packs
