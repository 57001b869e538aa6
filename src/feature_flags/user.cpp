/*
 * Keeps the project key, the fetch options and the current user in one mutex-guarded config, and
 * starts a fetch thread for each user set. set_user copies what the fetch needs while it holds the
 * lock and releases it before it touches the cache or starts the thread, so the thread never reads
 * the config. A ticket ties the fetch to the cache generation it was started for.
 */
#include "feature_flags/user.hpp"

#include <mutex>
#include <utility>

#include "analytics/project_key.hpp"
#include "feature_flags/cache.hpp"
#include "logging/log.hpp"

namespace feature_flags {
namespace {

constexpr logging::Logger kLog{"velko_sampler::feature_flags"};

struct FlagsConfig {
  std::string api_key;
  std::optional<std::string> distinct_id;
  FetchOptions fetch;
};

struct Config {
  std::mutex mutex;
  std::optional<FlagsConfig> value;  // guarded by mutex
};

Config& config() {
  static Config instance;
  return instance;
}

}  // namespace

void init() { init(analytics::project_key().value, default_fetch_options()); }

void init(std::string api_key, FetchOptions options) {
  Config& c = config();
  {
    std::lock_guard lock(c.mutex);
    // Replaces the whole value, so a second init also forgets the user.
    c.value = FlagsConfig{std::move(api_key), std::nullopt, std::move(options)};
  }
  kLog.debug("Feature flags: Module initialized");
}

void set_user(std::string_view user_id) {
  Config& c = config();
  std::string api_key;
  FetchOptions options;
  {
    std::lock_guard lock(c.mutex);
    if (!c.value) return;
    c.value->distinct_id = std::string(user_id);
    api_key = c.value->api_key;
    options = c.value->fetch;
  }
  // Tested after the user is recorded, so current_user answers under the override too.
  if (override_active()) {
    kLog.debug("Feature flags: VELKO_FEATURE_FLAGS set, not fetching");
    return;
  }
  // Taken here and not on the fetch thread: a thread that got going after a sign-out would
  // otherwise draw a fresh ticket and store the old user's flags.
  const std::uint64_t ticket = begin_fetch();
  // Owns copies of its strings, since `user_id` is a view that may end before the thread does;
  // `mutable` allows them to be moved out.
  auto fetch = [api_key = std::move(api_key), user = std::string(user_id), ticket,
                options = std::move(options)](std::stop_token stop) mutable {
    fetch_flags_blocking(std::move(api_key), std::move(user), ticket, options, std::move(stop));
  };
  // A fetch that cannot start leaves the cache as it is.
  (void)fetch_jobs().start("feature-flags", std::move(fetch));
}

void clear_user() {
  clear_cache();
  Config& c = config();
  {
    std::lock_guard lock(c.mutex);
    if (c.value) c.value->distinct_id.reset();
  }
  kLog.debug("Feature flags: Cache cleared");
}

std::optional<std::string> current_user() {
  Config& c = config();
  std::lock_guard lock(c.mutex);
  if (!c.value) return std::nullopt;
  return c.value->distinct_id;
}

}  // namespace feature_flags
