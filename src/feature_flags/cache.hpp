#pragma once
// The process-wide feature-flag cache: the flags of the signed-in user, as
// the analytics service computed them, by flag name. The flag fetch fills it
// from a thread of its own (each fetch replaces the whole map); the frame
// drawing, the global key layer and the source-selection dialog read it on
// the main thread through is_enabled(). Until the first fetch stores a map
// the cache is absent and every flag is off.
//
// Thread-safe: every operation takes the cache's one mutex, held only for a
// look-up or a swap.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace feature_flags {

// A flag's value: on or off, or the name of the flag's variant.
using FlagValue = std::variant<bool, std::string>;
using FlagMap = std::map<std::string, FlagValue, std::less<>>;

// Whether the flag of exactly this name (case-sensitive) is on: a boolean
// gives its value; a variant name is on unless it is empty or "false". An
// unknown name, or no cache, gives false.
bool is_enabled(std::string_view name);

// Puts `flags` in place of whatever the cache held; the cache is present
// from now on, also when `flags` is empty.
void replace_cache(FlagMap flags);

// The cache as it stands (none while absent).
std::optional<FlagMap> cache_snapshot();

// Sets the cache while it lives and puts the earlier cache back on
// destruction: for tests and developer tools that show a frame with given
// flags. One at a time, from one thread.
class ScopedFlags {
 public:
  explicit ScopedFlags(std::optional<FlagMap> flags);
  ~ScopedFlags();
  ScopedFlags(const ScopedFlags&) = delete;
  ScopedFlags& operator=(const ScopedFlags&) = delete;

 private:
  std::optional<FlagMap> previous_;
};

}  // namespace feature_flags
