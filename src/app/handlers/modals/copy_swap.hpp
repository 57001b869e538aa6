#pragma once
// The keys and operations of the three pickers: copy a loop slot into an
// empty slot ("/copy-loop"), copy a scene into an empty scene
// ("/copy-scene"), swap two channels with everything that belongs to them
// ("/swap"). The row layers open them with the open_* functions; the route
// dispatch hands each picker every key of its route, and every key is
// consumed. Without its state a picker's key only goes back.
//
// Keys, the same in all three (picker_key):
//   Up / Down   the selection moves, wrapping
//   Enter       runs the operation on the selected target
//   1-9, 0      runs it on that slot (key labels: 1 is slot 0, 0 is slot 9)
//               when the slot is offered; the source or a slot not offered
//               does nothing. A digit with Shift is the digit; a shifted
//               symbol ('!' ...) is any other key
//   Esc         closes the picker
//
// Every operation checks its slots again when it runs (a slot may have
// filled since the picker opened), reports in the status line, and then
// drops the picker's state and goes back, refusals included. Main thread.

#include <cstddef>
#include <cstdint>

#include "app/copy_swap_modal.hpp"
#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// What one key does in a picker.
struct PickerKey {
  enum class Kind : std::uint8_t { Nothing, Move, Run, Close };
  Kind kind = Kind::Nothing;
  std::size_t value = 0;  // Move: the new selected index; Run: the target slot

  friend bool operator==(const PickerKey&, const PickerKey&) = default;
};

PickerKey picker_key(const term::KeyEvent& key, const SlotPicker& picker);

// `c` on the loops row: the copy picker for loop `source` at "/copy-loop",
// or the status "No empty slots available".
void open_copy_loop(AppState& state, std::size_t source);
// `c` on the scenes row: the copy picker for scene `source` at
// "/copy-scene", or the status "No empty scene slots available".
void open_copy_scene(AppState& state, std::size_t source);
// `w` on the pads row: the swap picker for channel `source` at "/swap".
void open_swap(AppState& state, std::size_t source);

// Copy loop S into T: refused ("Failed to copy loop") unless both are 0 to
// 9, S holds a stopped, cued or playing loop and T is empty. T is saved for
// undo first, then becomes Stopped sharing S's event list, with S's length,
// track mutes and quantize settings, mute flag and loop quantize setting
// (T keeps its time signature and bars). "Copied loop {} → {}", analytics
// "loop_copied", T becomes the selected loop; back on the loops row the
// route shows T.
KeyDisposition copy_loop(const term::KeyEvent& key, AppState& state);

// Copy scene S into T: refused ("Failed to copy scene") unless both are 0
// to 9, S has a loop in its mask and T is Empty. T takes S's mask, name,
// after-behaviour and repeats and becomes Stopped. "Copied scene {} → {}",
// analytics "scene_copied", T becomes the selected scene; back on the
// scenes row the route shows T. No undo.
KeyDisposition copy_scene(const term::KeyEvent& key, AppState& state);

// Swap channels A and B (refused, "Failed to swap channels", unless both
// are 0 to 9 and differ): the mixer records, every duck source naming
// either, the pads' samples, every loop's track settings and hits of either
// pad (a playing loop, or an overdub that plays, gets its new list through
// the scheduler in one batch, keeping its phase), and the pads each loop
// has triggered this cycle. The output player then gets A's and B's
// settings and those of every channel whose duck source changed, then every
// effective mute. "Swapped channel {} ↔ {}", analytics "channels_swapped".
// No undo.
KeyDisposition swap(const term::KeyEvent& key, AppState& state);

}  // namespace app::handlers::modals
