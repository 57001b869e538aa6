#pragma once
// Records what the analytics service sends, for tests of code that reports
// usage events or failures. While an AnalyticsRecorder lives, the service is
// connected to a channel that the recorder reads, as if analytics were on
// with the given anonymous id and no user signed in; no file is touched and no
// worker runs. Destruction resets the service.
//
// The entry points send synchronously, so everything a call sent is in the
// recorder when the call returns. Test-thread only; one recorder at a time.
//
//   test_support::AnalyticsRecorder analytics;
//   run_factory_reset(state);
//   EXPECT_THAT(analytics.track_names(), ElementsAre("factory_reset_started", ...));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/service/message.hpp"
#include "analytics/service/queue.hpp"

namespace test_support {

class AnalyticsRecorder {
 public:
  static constexpr std::string_view kAnonymousId = "00000000-0000-4000-8000-000000000001";

  explicit AnalyticsRecorder(std::optional<std::string> anonymous_id = std::string(kAnonymousId));
  ~AnalyticsRecorder();
  AnalyticsRecorder(const AnalyticsRecorder&) = delete;
  AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;

  // Every message sent since the last take(), in order.
  std::vector<analytics::service::AnalyticsMessage> take();

  // The Track messages' events among take(), in order (other messages are
  // taken and dropped).
  std::vector<analytics::event::AnalyticsEvent> take_tracks();
  // The names of take_tracks().
  std::vector<std::string> track_names();
  // take_tracks() as "name {props}" lines, the event's own properties as
  // compact JSON (without the user id that sending adds); "name" alone when
  // it has none.
  std::vector<std::string> track_lines();
  // The Exception messages among take(), in order.
  std::vector<analytics::service::Exception> take_exceptions();

 private:
  analytics::service::Inbox receiver_;
};

// A one-line description of a message, for failure output and for tests that
// compare whole sequences: "Track name", "Identify user email", ...
std::string describe(const analytics::service::AnalyticsMessage& message);

}  // namespace test_support
