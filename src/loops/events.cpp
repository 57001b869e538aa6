/*
 * Reads the slot number out of whichever message a SchedulerUpdate holds, or none when that
 * message has no slot field.
 */
#include "loops/events.hpp"

namespace loops {

std::optional<std::size_t> SchedulerUpdate::slot() const {
  return std::visit(
      [](const auto& update) -> std::optional<std::size_t> {
        if constexpr (requires { update.slot; }) {
          return update.slot;
        } else {
          return std::nullopt;
        }
      },
      value);
}

}  // namespace loops
