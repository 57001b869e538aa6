/*
 * Maps an optional action to a position in the action menu. The index check comes first, so the
 * visit sees only numbers up to 9 and the addition for a chop stays in range.
 */
#include "midi/learn.hpp"

#include <type_traits>

namespace midi {

LearnCursor cursor_for(const std::optional<MappableAction>& action) {
  if (!action || !names_valid_indices(*action)) return {};
  return std::visit(
      [](const auto& a) -> LearnCursor {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, PadAction>) {
          return {LearnCursor::kPadMenu, a.pad, 0};
        } else if constexpr (std::is_same_v<A, PadChopAction>) {
          // Row 0 is the whole pad, so chop 0 lands on index 1 and chop 9 on index 10.
          return {LearnCursor::kPadMenu, a.pad, static_cast<std::uint8_t>(a.chop + 1)};
        } else if constexpr (std::is_same_v<A, LoopSlotAction>) {
          return {LearnCursor::kSlotMenu, LearnCursor::kLoopsList, a.slot};
        } else if constexpr (std::is_same_v<A, SceneSlotAction>) {
          return {LearnCursor::kSlotMenu, LearnCursor::kScenesList, a.slot};
        } else {
          return {LearnCursor::kTransportMenu, 0, 0};
        }
      },
      *action);
}

}  // namespace midi
