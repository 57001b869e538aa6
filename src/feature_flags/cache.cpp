#include "feature_flags/cache.hpp"

#include <mutex>
#include <utility>

namespace feature_flags {
namespace {

struct Cache {
  std::mutex mutex;
  std::optional<FlagMap> flags;  // guarded by mutex
};

Cache& cache() {
  static Cache instance;
  return instance;
}

bool value_is_on(const FlagValue& value) {
  if (const bool* on = std::get_if<bool>(&value)) return *on;
  const std::string& variant = std::get<std::string>(value);
  return !variant.empty() && variant != "false";
}

std::optional<FlagMap> exchange_cache(std::optional<FlagMap> flags) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  std::swap(c.flags, flags);
  return flags;
}

}  // namespace

bool is_enabled(std::string_view name) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.flags) return false;
  const auto it = c.flags->find(name);
  return it != c.flags->end() && value_is_on(it->second);
}

void replace_cache(FlagMap flags) {
  // The old map comes back out and is released after the lock is given back.
  exchange_cache(std::move(flags));
}

std::optional<FlagMap> cache_snapshot() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.flags;
}

ScopedFlags::ScopedFlags(std::optional<FlagMap> flags) : previous_(exchange_cache(std::move(flags))) {}

ScopedFlags::~ScopedFlags() { exchange_cache(std::move(previous_)); }

}  // namespace feature_flags
