/*
 * Measures a notification's age against its duration. Expiry is decided in integers and the drawn
 * share in float, and both start from the same clamped elapsed time.
 */
#include "app/notification.hpp"

#include <algorithm>

namespace app {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

float NotificationDuration::as_seconds_f32() const {
  return static_cast<float>(seconds) + static_cast<float>(nanoseconds) / static_cast<float>(kNanosPerSecond);
}

std::chrono::nanoseconds Notification::elapsed(TimePoint now) const {
  if (now <= shown_at) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - shown_at);
}

bool Notification::expired(TimePoint now) const {
  const std::int64_t total = elapsed(now).count();  // never negative
  const auto whole_seconds = static_cast<std::uint64_t>(total / kNanosPerSecond);
  const auto rest = static_cast<std::uint32_t>(total % kNanosPerSecond);
  // Nanoseconds count only when the whole seconds are equal. For a duration of 2 s and 500,000,000
  // ns, an age of 2.4 s is not expired and 2.5 s is.
  if (whole_seconds != duration.seconds) return whole_seconds > duration.seconds;
  return rest >= duration.nanoseconds;
}

float Notification::progress(TimePoint now) const {
  const std::int64_t total = elapsed(now).count();
  const float e = static_cast<float>(total / kNanosPerSecond) +
                  static_cast<float>(total % kNanosPerSecond) / static_cast<float>(kNanosPerSecond);
  const float d = duration.as_seconds_f32();
  // Returning here keeps a zero duration from dividing 0 by 0.
  if (!(d > 0.0f)) return 1.0f;
  return std::min(e / d, 1.0f);
}

}  // namespace app
