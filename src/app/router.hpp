#pragma once
// The router: the route shown now and the history of earlier routes, most
// recent last. Routes change only through navigate (with a way back),
// replace (without one) and back. Each change is logged at info level under
// the target "velko_sampler::app::router" with the old and the new path.
//
// The history is unbounded: every navigate to a different route adds one
// small entry, every back that finds one removes it, replace never touches
// it. So after navigate and any number of replace calls, one back returns to
// the route shown before the navigate. Main thread only; the `location`
// member of the application state.

#include <vector>

#include "app/route.hpp"

namespace app {

class Location {
 public:
  // An empty history and the pads screen of pad 0.
  Location() = default;

  const Route& current() const { return current_; }
  const std::vector<Route>& history() const { return history_; }
  bool can_go_back() const { return !history_.empty(); }

  // Goes to `route`, keeping the current route as the way back. Going to the
  // current route itself changes nothing and logs nothing.
  void navigate(Route route);
  // Shows `route` in place of the current one, without a way back to it;
  // logs only when the route differs.
  void replace(Route route);
  // Returns to the most recent earlier route; does nothing when there is
  // none. A caller that must know checks can_go_back() first.
  void back();

 private:
  std::vector<Route> history_;
  Route current_;
};

}  // namespace app
