#pragma once
// The process-wide feature-flag cache: the flags of the signed-in user, as
// the analytics service computed them, by flag name. The flag fetch fills it
// from a thread of its own (each fetch replaces the whole map); the frame
// drawing, the global key layer and the source-selection dialog read it on
// the main thread through is_enabled(). Until the first fetch stores a map
// the cache is absent and every flag is off.
//
// The environment variable VELKO_FEATURE_FLAGS, when set, takes the place of
// the fetched flags for the whole run (a later fetch is stored but not
// used): its comma-separated names are on (blanks around a name trimmed,
// empty items ignored), "all" turns every flag on, and the empty value turns
// every flag off. It is read once, at the first look-up, so the program,
// the developer tools and the tests all see it. While a ScopedFlags lives,
// its map wins over the variable.
//
// Thread-safe: every operation takes the cache's one mutex, held only for a
// look-up or a swap.

#include <cstdint>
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

// Makes the cache absent again (every fetched flag off), as at start-up,
// and raises the fetch generation, so that a fetch still running stores
// nothing.
void clear_cache();

// Fetch generations. Each new fetch takes a ticket, which raises the
// generation; a fetch stores its map only while its ticket is still the
// current generation, so neither the older of two overlapping fetches nor a
// fetch that a sign-out overtook can bring back flags of before.
std::uint64_t begin_fetch();
// replace_cache for the fetch holding `ticket`; false (nothing stored) when
// a later fetch or a clear_cache came since.
bool store_fetched(FlagMap flags, std::uint64_t ticket);

// Whether VELKO_FEATURE_FLAGS answers every look-up (outside a ScopedFlags).
bool override_active();

// The flags as is_enabled() sees them now (none while absent). Under an
// "all" override the map holds the names listed beside "all".
std::optional<FlagMap> cache_snapshot();

// The flags that a VELKO_FEATURE_FLAGS value turns on: `all` for "all".
struct FlagOverride {
  bool all = false;
  FlagMap flags;
  friend bool operator==(const FlagOverride&, const FlagOverride&) = default;
};
FlagOverride parse_flag_override(std::string_view value);

// Sets the cache while it lives and puts the earlier cache back on
// destruction: for tests and developer tools that show a frame with given
// flags. It wins over VELKO_FEATURE_FLAGS; a fetch inside the scope
// replaces its map. Nested scopes restore in reverse order, from one thread.
class ScopedFlags {
 public:
  explicit ScopedFlags(std::optional<FlagMap> flags);
  ~ScopedFlags();
  ScopedFlags(const ScopedFlags&) = delete;
  ScopedFlags& operator=(const ScopedFlags&) = delete;

 private:
  std::optional<FlagMap> previous_;
};

// The environment variable that overrides the fetched flags.
inline constexpr std::string_view kFlagOverrideVariable = "VELKO_FEATURE_FLAGS";

}  // namespace feature_flags
