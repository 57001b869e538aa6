#pragma once
// Whose flags the cache holds, and the operations that start and end a
// user's flags: the module's set-up at start-up, the signed-in user's
// e-mail address (each sign-in and each confirmed stored session fetches the
// flags afresh), and the sign-out, which turns every flag off again.
// Main thread (the fetches run on threads of their own).
//
// While VELKO_FEATURE_FLAGS is set it alone answers is_enabled: set_user
// then records the user and fetches nothing.

#include <optional>
#include <string>
#include <string_view>

#include "feature_flags/fetch.hpp"

namespace feature_flags {

// Takes the analytics project key for the fetches; no user yet. Before this
// has run, set_user does nothing.
void init();
// The same with a given key and service (tests, tools).
void init(std::string api_key, FetchOptions options);

// Makes `user_id` the flags' user and starts a fetch of their flags, also
// when the user is the same as before. A fetch thread that cannot start
// changes nothing.
void set_user(std::string_view user_id);
// The sign-out: the cache is cleared, the user forgotten, and a fetch still
// running stores nothing (debug "Feature flags: Cache cleared").
void clear_user();
std::optional<std::string> current_user();

}  // namespace feature_flags
