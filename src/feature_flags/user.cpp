#include "feature_flags/user.hpp"

#include <mutex>

#include "feature_flags/cache.hpp"
#include "logging/log.hpp"

namespace feature_flags {
namespace {

constexpr logging::Logger kLog{"velko_sampler::feature_flags"};

struct User {
  std::mutex mutex;
  std::optional<std::string> id;  // guarded by mutex
};

User& user() {
  static User instance;
  return instance;
}

}  // namespace

void set_user(std::string_view user_id) {
  User& u = user();
  std::lock_guard lock(u.mutex);
  if (u.id == user_id) return;
  if (u.id) clear_cache();
  u.id = std::string(user_id);
  kLog.debug("Feature flags: user set");
}

void clear_user() {
  User& u = user();
  {
    std::lock_guard lock(u.mutex);
    u.id.reset();
  }
  clear_cache();
  kLog.debug("Feature flags: Cache cleared");
}

std::optional<std::string> current_user() {
  User& u = user();
  std::lock_guard lock(u.mutex);
  return u.id;
}

}  // namespace feature_flags
