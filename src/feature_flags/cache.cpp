/*
 * Keeps one optional flag map behind a mutex and answers look-ups from it, or from the parsed
 * environment value while no ScopedFlags is alive. A fetch takes a ticket from begin_fetch and
 * hands it to store_fetched, which compares it with the current generation. Maps are swapped
 * rather than assigned, so that the old one can be destroyed after the lock is released.
 */
#include "feature_flags/cache.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace feature_flags {
namespace {

struct Cache {
  std::mutex mutex;
  std::optional<FlagMap> flags;  // guarded by mutex
  int scopes = 0;                // live ScopedFlags; guarded by mutex
  std::uint64_t generation = 0;  // guarded by mutex
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// Read at the first look-up; a static's initialisation is thread-safe.
const std::optional<FlagOverride>& environment_override() {
  static const std::optional<FlagOverride> value = []() -> std::optional<FlagOverride> {
    const std::string name(kFlagOverrideVariable);
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) return std::nullopt;
    return parse_flag_override(text);
  }();
  return value;
}

bool value_is_on(const FlagValue& value) {
  if (const bool* on = std::get_if<bool>(&value)) return *on;
  const std::string& variant = std::get<std::string>(value);
  return !variant.empty() && variant != "false";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes the map and the scope count under one lock, so no look-up sees a scope's map without its
// count. The earlier map is returned for the caller to keep or drop.
std::optional<FlagMap> exchange_cache(std::optional<FlagMap> flags, int scope_change) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  std::swap(c.flags, flags);
  c.scopes += scope_change;
  return flags;
}

}  // namespace

FlagOverride parse_flag_override(std::string_view value) {
  FlagOverride result;
  while (true) {
    const std::size_t comma = value.find(',');
    // Without a comma, find gives npos and substr takes the whole rest. For "a, ,all" the loop
    // turns on a, skips the blank item and sets all.
    const std::string_view item = trimmed(value.substr(0, comma));
    if (item == "all") {
      result.all = true;
    } else if (!item.empty()) {
      result.flags.insert_or_assign(std::string(item), true);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return result;
}

bool is_enabled(std::string_view name) {
  const std::optional<FlagOverride>& override_flags = environment_override();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.scopes == 0 && override_flags) {
    // Being listed is enough, because parse_flag_override stores no value but true.
    return override_flags->all || override_flags->flags.contains(name);
  }
  if (!c.flags) return false;
  const auto it = c.flags->find(name);
  return it != c.flags->end() && value_is_on(it->second);
}

void replace_cache(FlagMap flags) {
  // The old map comes back out and is released after the lock is given back.
  exchange_cache(std::move(flags), 0);
}

void clear_cache() {
  std::optional<FlagMap> previous;
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    previous.swap(c.flags);
    // Raised under the same lock as the swap: a store that ran earlier is wiped, and one that
    // comes later finds its ticket out of date.
    ++c.generation;
  }
}

std::uint64_t begin_fetch() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  // With the generation at 4 the first fetch gets 5 and the next gets 6, after which ticket 5 no
  // longer matches.
  return ++c.generation;
}

bool store_fetched(FlagMap flags, std::uint64_t ticket) {
  // Declared before the lock, so it is destroyed after it: a refused map or a replaced one is
  // freed with the mutex released.
  std::optional<FlagMap> previous(std::move(flags));
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.generation != ticket) return false;
  std::swap(c.flags, previous);
  return true;
}

bool override_active() {
  const std::optional<FlagOverride>& override_flags = environment_override();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.scopes == 0 && override_flags.has_value();
}

std::optional<FlagMap> cache_snapshot() {
  const std::optional<FlagOverride>& override_flags = environment_override();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.scopes == 0 && override_flags) return override_flags->flags;
  return c.flags;
}

ScopedFlags::ScopedFlags(std::optional<FlagMap> flags) : previous_(exchange_cache(std::move(flags), 1)) {}

// A map that a fetch stored during the scope is dropped here in favour of the earlier one.
ScopedFlags::~ScopedFlags() { exchange_cache(std::move(previous_), -1); }

}  // namespace feature_flags
