#pragma once
// The remote preview and remote load jobs of the playback service: one
// thread per job, each answering on the service's channel once. The service
// owns the threads through RemoteJobs: destroying it raises their shared
// stop flag, which aborts a running transfer at once,
// and joins them, so no job outlives the service.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/channel.hpp"
#include "core/thread.hpp"
#include "playback/messages.hpp"
#include "splice_browse/download.hpp"

namespace playback {

// The preview cache key of an address: the 64 hexadecimal digits after
// "/audio_samples/" when a "-" follows them, else the whole address.
std::string preview_cache_key(std::string_view url);

struct FetchedPreview {
  FetchedAudio audio;
  std::optional<std::string> hint;  // the decoder's format hint that was used
};

// The preview job's work: fetch, choose the format hint, decode.
[[nodiscard]] core::Result<FetchedPreview> fetch_preview(std::string_view url,
                                                         const splice_browse::download::FetchOptions& options);

// Thread bodies: one answer each; a failed send is ignored (preview) or
// logged (load).
void play_from_url_worker(const core::Sender<UrlFetchResponse>& sender, std::string url, std::string cache_key,
                          const splice_browse::download::FetchOptions& options);
void load_from_url_worker(const core::Sender<UrlLoadResponse>& sender, std::string url, std::string name,
                          std::size_t channel, const splice_browse::download::FetchOptions& options);

class RemoteJobs {
 public:
  RemoteJobs() = default;
  ~RemoteJobs() { stop_all(); }
  RemoteJobs(const RemoteJobs&) = delete;
  RemoteJobs& operator=(const RemoteJobs&) = delete;

  // Starts `body` on a thread of its own; the finished threads of earlier
  // jobs are joined first.
  void start(std::string_view label, std::move_only_function<void(std::stop_token)> body);
  // Raises the stop flag of every job and joins them.
  void stop_all();
  std::size_t running() const;

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void reap_finished();

  std::list<Job> jobs_;
};

}  // namespace playback
