/*
 * Fetches the release manifest, compares its version with the running one and remembers the answer
 * in the cache file. The same comparison serves a remembered version, so a cached answer is judged
 * against the program running now. The background variant wraps the blocking check in a job and
 * turns its result or error into one event on a channel.
 */
#include "update/check.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/thread.hpp"
#include "net/base_url.hpp"
#include "net/http.hpp"
#include "update/jobs.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace update {
namespace {

// A manifest is a few dozen bytes; a server sending more is not one.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;

net::GetOptions manifest_request(const CheckOptions& options) {
  net::GetOptions request;
  request.limits.response = options.time_limit;
  request.limits.read = options.time_limit;
  request.limits.total = options.time_limit;
  request.limits.max_body = kMaxManifestBytes;
  request.stop = options.stop;
  return request;
}

UpdateCheck check_result(std::string latest_version) {
  // Compared before the string is moved into the result; afterwards latest_version would no longer
  // hold the version.
  const bool available = is_update(latest_version);
  return UpdateCheck{std::string(kCurrentVersion), std::move(latest_version), available};
}

}  // namespace

CheckOptions default_check_options() {
  CheckOptions options;
  options.storage_base_url = net::base_url(net::Service::Storage);
  options.cache_file = cache_path();
  return options;
}

core::Result<UpdateCheck> check_for_update(const CheckOptions& options) {
  const std::string url = options.storage_base_url + "/releases/latest.json";
  core::Result<net::Response> response = net::http_get(url, manifest_request(options));
  if (!response) return std::unexpected(std::move(response).error().context("Failed to fetch release info"));
  if (response->status < 200 || response->status > 299) {
    return core::fail(
        fmt::format("Failed to fetch release info: {}", net::status_text(response->status, response->reason)));
  }
  core::Result<ReleaseManifest> manifest = parse_manifest(response->body);
  if (!manifest) return std::unexpected(std::move(manifest).error().context("Failed to parse manifest"));
  // Reached only after a good manifest, so a failed check leaves the earlier cache as it was. The
  // save must precede the next line, which moves the version away.
  save_cache(options.cache_file, unix_seconds(options.wall_clock()), manifest->version);
  return check_result(std::move(manifest->version));
}

std::optional<UpdateCheck> get_cached_update(const std::optional<std::filesystem::path>& cache_file) {
  std::optional<UpdateCache> cache = load_cache(cache_file);
  if (!cache || !cache->latest_version) return std::nullopt;
  // The file is outside input like the manifest it came from.
  if (!is_valid_release_version(*cache->latest_version)) return std::nullopt;
  return check_result(std::move(*cache->latest_version));
}

void update_check_thread(const UpdateSender& sender, const CheckOptions& options) {
  core::Result<UpdateCheck> check = check_for_update(options);
  if (check) {
    sender.send(UpdateEvent{UpdateEvent::CheckComplete{std::move(*check)}});
  } else {
    // Only the outermost message travels in the event; the causes beneath it are dropped.
    sender.send(UpdateEvent{UpdateEvent::CheckFailed{check.error().message()}});
  }
}

UpdateReceiver spawn_update_check(CheckOptions options) {
  auto [sender, receiver] = core::channel<UpdateEvent>();
  // The job gets its own copy of the sender, so the one here can still report a job that did not
  // start. The lambda is mutable because it overwrites the stop token in its captured options.
  core::Result<void> started =
      jobs().start("update-check", [sender, options = std::move(options)](std::stop_token stop) mutable {
        options.stop = std::move(stop);
        update_check_thread(sender, options);
      });
  if (!started) {
    sender.send(UpdateEvent{
        UpdateEvent::CheckFailed{fmt::format("Failed to start update check: {}", started.error().full_message())}});
  }
  // A structured binding is not moved implicitly on return, so the move is spelt out.
  return std::move(receiver);
}

}  // namespace update
