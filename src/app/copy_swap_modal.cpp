/*
 * Builds the target lists for the three pickers and resolves the highlighted row. The copy dialogs
 * share one template that filters by emptiness, while swapping accepts any channel but the source.
 */
#include "app/copy_swap_modal.hpp"

namespace app {
namespace {

template <typename Modal, typename IsEmpty>
std::optional<Modal> picker_of_empty(std::size_t source, std::size_t count, IsEmpty is_empty) {
  Modal modal;
  modal.source = source;
  for (std::size_t i = 0; i < count; ++i) {
    // Scanning upward keeps the targets ascending: with source 2 and slots 0, 2 and 5 empty, the
    // list is 0, 5.
    if (i != source && is_empty(i)) modal.targets.push_back(i);
  }
  // With nothing to choose, the caller gets no dialog instead of an empty one.
  if (modal.targets.empty()) return std::nullopt;
  return modal;
}

}  // namespace

std::optional<std::size_t> SlotPicker::selected_target() const {
  if (selected >= targets.size()) return std::nullopt;
  return targets[selected];
}

std::optional<CopyLoopModalState> copy_loop_modal(std::size_t source,
                                                  const std::array<loops::LoopSlot, loops::kSlotCount>& slots) {
  return picker_of_empty<CopyLoopModalState>(source, slots.size(), [&slots](std::size_t i) {
    return slots[i].state.is<loops::LoopState::Empty>();
  });
}

std::optional<CopySceneModalState> copy_scene_modal(std::size_t source,
                                                    const std::array<scenes::SceneSlot, scenes::kSceneCount>& scenes) {
  return picker_of_empty<CopySceneModalState>(source, scenes.size(), [&scenes](std::size_t i) {
    return scenes[i].state.is<scenes::SceneRunState::Empty>();
  });
}

// Needs no optional: leaving out one channel cannot empty the list.
SwapModalState swap_modal(std::size_t source) {
  SwapModalState modal;
  modal.source = source;
  for (std::size_t i = 0; i < loops::kSlotCount; ++i) {
    if (i != source) modal.targets.push_back(i);
  }
  return modal;
}

}  // namespace app
