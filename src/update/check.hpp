#pragma once
// The update check: whether the storage server's newest release of this
// program (its manifest at "/releases/latest.json") is newer than the
// running one. The start-up offer and the console command call
// check_for_update on their own thread; the settings dialog and the host
// application start spawn_update_check and poll its receiver.
//
//   update::UpdateReceiver rx = update::spawn_update_check();
//   ... once per tick:
//   if (auto event = rx.try_recv()) { std::visit(..., event->value); }
//
// The job's thread belongs to update::jobs() (update/jobs.hpp), which the
// shutdown stops and joins. Any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "update/cache.hpp"
#include "update/event.hpp"

namespace update {

// Where the user downloads the program by hand (shown inside the host
// application, which updates itself).
inline constexpr std::string_view kDownloadPageUrl = "https://velko-zuzuzir.invalid/download";

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct CheckOptions {
  // The storage server, without a trailing slash.
  std::string storage_base_url;
  // For the manifest's whole request, body included.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
  // Where the answer is remembered; none: nowhere.
  std::optional<std::filesystem::path> cache_file;
  WallClock wall_clock = [] { return std::chrono::system_clock::now(); };
  // A stop request ends the request at its next progress check.
  std::stop_token stop{};
};

// The storage server of net::base_url, the 30 s limit, update::cache_path().
CheckOptions default_check_options();

// Fetches and reads the manifest and rewrites the cache (whatever the
// answer). Errors, outermost first:
//   "Failed to fetch release info"       no answer (connection, time limit, cut body)
//   "Failed to fetch release info: 404 Not Found"   a status outside 200–299
//   "Failed to parse manifest"           not JSON, "version" or "released"
//                                        missing or not strings, or the version
//                                        invalid (cause "invalid version")
[[nodiscard]] core::Result<UpdateCheck> check_for_update(const CheckOptions& options = default_check_options());

// The answer remembered in the cache file, without the network and whatever
// its age; none when the file gives no (valid) version.
std::optional<UpdateCheck> get_cached_update(const std::optional<std::filesystem::path>& cache_file = cache_path());

// Runs one check and sends its one event; a receiver that is gone by then
// drops it quietly.
void update_check_thread(const UpdateSender& sender, const CheckOptions& options);

// Starts update_check_thread on a job of update::jobs() and returns its
// receiver at once. A thread that cannot start gives a receiver that already
// holds CheckFailed "Failed to start update check: {reason}". The stop token
// of `options` is replaced by the job's own.
UpdateReceiver spawn_update_check(CheckOptions options = default_check_options());

}  // namespace update
