#pragma once
// The three pick-a-destination dialogs: copy a loop slot into an empty slot
// ("/copy-loop"), copy a scene into an empty scene ("/copy-scene") and swap
// two channels ("/swap"). They share one shape, SlotPicker: the destinations
// that may be chosen, the slot the dialog was opened for and the highlighted
// row. Each dialog has its own type so that AppUiState holds one optional of
// each; the openers below build them. Plain values; main thread.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "loops/state.hpp"
#include "scenes/manager.hpp"

namespace app {

struct SlotPicker {
  std::vector<std::size_t> targets;  // destination indices 0 to 9, ascending
  std::size_t source = 0;            // the loop, scene or channel the dialog is for
  std::size_t selected = 0;          // index into targets

  // The target at `selected`; none when the list is empty or the index is
  // past its end.
  std::optional<std::size_t> selected_target() const;

  friend bool operator==(const SlotPicker&, const SlotPicker&) = default;
};

struct CopyLoopModalState : SlotPicker {};
struct CopySceneModalState : SlotPicker {};
struct SwapModalState : SlotPicker {};

// Every empty slot other than `source`, in slot order; none when there is
// no empty slot.
std::optional<CopyLoopModalState> copy_loop_modal(std::size_t source,
                                                  const std::array<loops::LoopSlot, loops::kSlotCount>& slots);
// Every Empty scene other than `source`, in scene order; none when there is
// none. A named scene without loops is Empty and is offered.
std::optional<CopySceneModalState> copy_scene_modal(std::size_t source,
                                                    const std::array<scenes::SceneSlot, scenes::kSceneCount>& scenes);
// The nine other channels, in order.
SwapModalState swap_modal(std::size_t source);

}  // namespace app
