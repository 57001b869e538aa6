#pragma once
// The trim view of the CREATE screen: a header box with the file's name,
// the cursor's position and length, the transport and loop words and the
// zoom; the file's zoomable waveform with its trim brackets, chop markers
// and cursor (or a "Decoding" spinner until the file is decoded); and the
// hint bar of its keys. Drawn by ui::draw_main while the trim view is open.
// Main thread (drawing).

#include <string>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/text.hpp"
#include "ui/create_layout.hpp"
#include "ui/widgets/waveform.hpp"

namespace ui::trim_view {

// "{:02}:{:05.2}": whole minutes (truncated, saturating at the u32 limit),
// then the seconds within the minute with two decimals. A time that is not
// finite shows as 00:00.00.
std::string time_text(float seconds);

// The header's two lines: "TRIM: " and the file name; then position and
// duration, PLAY/STOP, LOOP/ONE and the zoom in percent.
tui::Text header_text(const app::TrimViewState& view);

// The key hints under the waveform.
tui::Line hint_line();

// The waveform widget for the trim view of `audio`'s file: its peaks, the
// file's trim points and chop markers as fractions of the view's total
// frames (0 when the total is 0), the view's zoom, offset and cursor.
widgets::TrimWaveform waveform_for(const app::TrimViewState& view, const audio::decode::DecodedAudio& audio,
                                   const sample_type::SampleTypeManager& sample_types);

// Draws the three rows of `layout` (a Trim layout).
void draw_trim_view(tui::Buffer& buffer, const CreateLayout& layout, const app::AppState& state);

}  // namespace ui::trim_view
