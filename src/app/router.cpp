/*
 * Moves routes between the current slot and a history stack, writing each log line before the
 * moves empty the routes it prints.
 */
#include "app/router.hpp"

#include <utility>

#include "logging/log.hpp"

namespace app {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::router"};

}  // namespace

void Location::navigate(Route route) {
  if (route == current_) return;
  kLog.info("navigate: {} -> {}", current_.path(), route.path());
  // The old route becomes the newest history entry as the new one takes its place.
  history_.push_back(std::exchange(current_, std::move(route)));
}

void Location::replace(Route route) {
  if (route != current_) kLog.info("replace: {} -> {}", current_.path(), route.path());
  current_ = std::move(route);
}

void Location::back() {
  if (history_.empty()) return;
  // Taken out before pop_back destroys the entry.
  Route previous = std::move(history_.back());
  history_.pop_back();
  kLog.info("back: {} -> {}", current_.path(), previous.path());
  current_ = std::move(previous);
}

}  // namespace app
