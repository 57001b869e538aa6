/*
 * Runs downloads for previews and pad loads, one thread per job, and posts each outcome to the
 * service's channel. A preview is fetched and decoded in memory, while a load ends as a file and
 * is answered with its path. Both workers send a failure as an ordinary answer, so the receiver
 * learns of it the same way. RemoteJobs keeps each thread beside a flag that tells when its body
 * has returned, so starting a job can drop the finished ones without waiting on a running
 * transfer.
 */
#include "playback/remote_jobs.hpp"

#include <algorithm>
#include <cctype>

#include "audio/decode/decode.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "net/http.hpp"

namespace playback {
namespace {

constexpr logging::Logger kLog{"velko_sampler::playback::service"};
constexpr std::string_view kAudioSamples = "/audio_samples/";
constexpr std::size_t kKeyDigits = 64;

bool all_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string preview_cache_key(std::string_view url) {
  const std::size_t at = url.find(kAudioSamples);
  if (at != std::string_view::npos) {
    const std::string_view rest = url.substr(at + kAudioSamples.size());
    // The size test is strict so that the character after the digits exists: 64 digits with
    // nothing behind them fall back to the whole address.
    if (rest.size() > kKeyDigits && rest[kKeyDigits] == '-' && all_hex(rest.substr(0, kKeyDigits))) {
      return std::string(rest.substr(0, kKeyDigits));
    }
  }
  return std::string(url);
}

core::Result<FetchedPreview> fetch_preview(std::string_view url, const splice_browse::download::FetchOptions& options) {
  kLog.debug("URL fetch starting: {}", net::redact_url(url));
  core::Result<splice_browse::download::FetchedFile> fetched = splice_browse::download::fetch_file(url, options);
  if (!fetched) return core::fail(fetched.error());
  kLog.debug("URL fetch complete, {} bytes, content-type: {}", fetched->bytes.size(),
             core::debug_option(fetched->content_type));
  std::optional<std::string> hint = splice_browse::download::format_hint(fetched->content_type, url);
  core::Result<audio::decode::DecodedBytes> decoded =
      audio::decode::decode_audio_from_bytes(std::move(fetched->bytes), hint);
  if (!decoded) return core::fail(decoded.error());
  return FetchedPreview{FetchedAudio{decoded->samples, decoded->sample_rate, decoded->channels}, std::move(hint)};
}

void play_from_url_worker(const core::Sender<UrlFetchResponse>& sender, std::string url, std::string cache_key,
                          const splice_browse::download::FetchOptions& options) {
  core::Result<FetchedPreview> preview = fetch_preview(url, options);
  // The format hint has served its purpose once the bytes are decoded, so just the audio or the
  // error goes into the answer.
  core::Result<FetchedAudio> result =
      preview ? core::Result<FetchedAudio>(std::move(preview->audio)) : core::fail(preview.error());
  (void)sender.send(UrlFetchResponse{std::move(url), std::move(cache_key), std::move(result)});
}

void load_from_url_worker(const core::Sender<UrlLoadResponse>& sender, std::string url, std::string name,
                          std::size_t channel, const splice_browse::download::FetchOptions& options) {
  core::Result<std::filesystem::path> result = splice_browse::download::download_and_convert(url, name, options);
  // Made before the name is moved into the answer, because the log line after the send still needs
  // it.
  const std::string shown = core::strip_control_chars(name);
  if (result) {
    kLog.info("URL load: SUCCESS for '{}', sending UrlLoadComplete (path: {})", shown, core::quoted(*result));
  } else {
    kLog.warn("URL load: FAILED for '{}': {}", shown, core::strip_control_chars(result.error().message()));
  }
  if (!sender.send(UrlLoadResponse{std::move(url), std::move(name), std::move(result), channel})) {
    kLog.error("URL load: the playback service is gone; the answer for '{}' is dropped", shown);
  }
}

void RemoteJobs::start(std::string_view label, std::move_only_function<void(std::stop_token)> body) {
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared by the thread and its Job entry. It is set after the body returns, and the
  // release here pairs with the acquire in reap_finished.
  std::jthread thread = core::spawn_thread(std::string(label), [body = std::move(body), done](std::stop_token stop) mutable {
    body(std::move(stop));
    done->store(true, std::memory_order_release);
  });
  jobs_.push_back(Job{std::move(done), std::move(thread)});
}

void RemoteJobs::reap_finished() {
  // Removing a Job destroys its jthread, which joins. With the flag set the body has already
  // returned, so the join waits just for the thread to exit.
  jobs_.remove_if([](const Job& job) { return job.done->load(std::memory_order_acquire); });
}

void RemoteJobs::stop_all() {
  // All jobs are told before the first join, so they wind down together and the wait is not the
  // sum of their times.
  for (Job& job : jobs_) job.thread.request_stop();
  jobs_.clear();  // each jthread joins as it goes
}

std::size_t RemoteJobs::running() const { return jobs_.size(); }

}  // namespace playback
