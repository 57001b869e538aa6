/*
 * Runs index fetches and pack downloads on background threads. Both public starters wrap their
 * work in a callable and pass it to start, which clears finished jobs, spawns the thread and
 * records it. A shared flag per job, set as the thread's last act, tells the owner when it may be
 * joined without a long wait.
 */
#include "packs/jobs.hpp"

#include <algorithm>

namespace packs {

core::Result<void> PackJobs::start_index_fetch(core::Sender<download::IndexMessage> tx) {
  return start(
      {"pack-index", "pack-index"},
      [tx = std::move(tx)](const download::DownloadOptions& options) { download::fetch_packs_index(tx, options); },
      false);
}

core::Result<void> PackJobs::start_download(core::Sender<download::DownloadProgress> progress,
                                            core::Sender<download::DownloadResult> result, std::vector<PackInfo> packs,
                                            std::vector<std::optional<std::uint32_t>> sizes_mb) {
  if (download_running()) return core::fail("A pack download is already running");
  return start(
      {"pack-download", "pack-download"},
      [progress = std::move(progress), result = std::move(result), packs = std::move(packs),
       sizes = std::move(sizes_mb)](const download::DownloadOptions& options) {
        download::download_selected_packs(progress, result, packs, sizes, options);
      },
      true);
}

// The pointer is null until a first download has started, which counts as not running.
bool PackJobs::download_running() const { return download_finished_ && !download_finished_->load(); }

void PackJobs::reap_finished() {
  // Erasing a job destroys its jthread, which joins; the flag is already set, so little is left to
  // wait for.
  std::erase_if(jobs_, [](const Job& job) { return job.finished->load(); });
}

core::Result<void> PackJobs::start(core::ThreadName name,
                                   std::move_only_function<void(const download::DownloadOptions&)> body,
                                   bool is_download) {
  reap_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto thread = core::try_spawn_thread(
      std::move(name),
      [body = std::move(body), options = options, finished](std::stop_token stop) mutable {
        options.stop = stop;
        body(options);
        // Dropping the body closes its senders before the job counts as done.
        body = nullptr;
        finished->store(true);
      },
      thread_starter);
  // A failed start leaves jobs_ and download_finished_ untouched, so a new download may be tried
  // at once.
  if (!thread) return core::fail(std::move(thread).error());
  // Copied before the next line moves the pointer away; this copy keeps the flag alive after its
  // job is reaped.
  if (is_download) download_finished_ = finished;
  jobs_.push_back(Job{std::move(*thread), std::move(finished)});
  return {};
}

}  // namespace packs
