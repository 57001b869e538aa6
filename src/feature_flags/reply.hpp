#pragma once
// The analytics service's answer to a flags request, read the way the fetch
// needs it:
//
//   {"flags": {"midi": {"enabled": true, "variant": null}, …},
//    "featureFlags": {"midi": true, "perform-fx": "control", …},
//    "errorsWhileComputingFlags": false}
//
// Every member may be missing; others are ignored. A member given twice or
// of the wrong type ("flags": null) makes the whole reply unreadable. Pure;
// any thread.

#include <string_view>

#include "core/error.hpp"
#include "feature_flags/cache.hpp"

namespace feature_flags {

struct FlagsReply {
  // The flags to store: every entry of "flags" (a variant's name when the
  // detail has one, else whether it is enabled), or, only when that gives
  // none, the booleans and strings of "featureFlags".
  FlagMap flags;
  bool errors_while_computing = false;
};

[[nodiscard]] core::Result<FlagsReply> parse_flags_reply(std::string_view body);

}  // namespace feature_flags
