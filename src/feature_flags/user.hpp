#pragma once
// Whose flags the cache holds: the signed-in user's e-mail address, set by a
// sign-in and forgotten at a sign-out. The flag fetch that follows a new
// user joins here when it is built; until then a new user only clears the
// flags of the one before. Thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace feature_flags {

// Takes `user_id` as the flags' user; a different user than before empties
// the cache, whose flags were someone else's.
void set_user(std::string_view user_id);
// No user: the cache and the identity are cleared (debug "Feature flags:
// Cache cleared").
void clear_user();
std::optional<std::string> current_user();

}  // namespace feature_flags
