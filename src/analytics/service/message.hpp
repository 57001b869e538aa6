#pragma once
// What the analytics entry points (service.hpp) send to the analytics worker
// over its channel: one AnalyticsMessage per call. Plain values, moved from
// the calling thread to the worker.

#include <optional>
#include <string>
#include <variant>

#include "analytics/event/analytics_event.hpp"

namespace analytics::service {

using event::Properties;

// A usage event whose properties already hold "user_id".
struct Track {
  event::AnalyticsEvent event;
};

struct Identify {
  std::string user_id;
  std::string email;
};

// One person property of the identified user.
struct SetUserProperty {
  std::string user_id;
  Properties properties;
};

// Links the installation's anonymous id to a signed-in user.
struct Alias {
  std::string anonymous_id;
  std::string user_id;
};

// A failure report; `properties` holds "user_id".
struct Exception {
  std::string exception_type;
  std::string message;
  std::optional<std::string> backtrace;
  Properties properties;
};

// Ends the worker.
struct Shutdown {};

using AnalyticsMessage = std::variant<Track, Identify, SetUserProperty, Alias, Exception, Shutdown>;

}  // namespace analytics::service
