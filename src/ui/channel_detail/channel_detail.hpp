#pragma once
// The channel editor overlay: a double-framed panel over the middle of the
// screen that lists every setting of one channel in the sections File, Mix,
// Tone, Sidechain and (for a looping sample) Sync, with the selected row
// highlighted, a live level meter, a ducking meter and the channel's recent
// output history with its trigger and cycle marks. The frame draws it while
// the editor's state (ui.channel_detail) is present.
//
// Only a view: it reads the application state, writes nothing, starts no
// process and reads no file (the stem tool's state is a cached answer, see
// app/modals/channel_detail/channel_facts.hpp). Names and paths from files
// are drawn with their control characters removed. Main thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"

namespace ui::channel_detail {

// Draws the overlay over the frame's whole area; nothing without an open
// editor.
void draw_channel_detail_overlay(tui::Frame& frame, const app::AppState& state);

// One section header line: "── " and the rule in the muted grey, the name
// and a space in `color`, bold, the rule filling the rest of the width when
// the name leaves room for it.
void render_section_header(tui::Buffer& buffer, tui::Rect area, std::string_view name, tui::Color color);

// A path as the file row shows it: the root as "/", every directory cut to
// its first character, the file name whole, "." and ".." dropped
// ("/Users/me/kick.wav" gives "/U/m/kick.wav").
std::string shorten_path(const std::filesystem::path& path);

// The channel's colour: its own colour, else the colour of its sample's
// type, else the muted grey of an empty channel. REQUIRES: channel < 10.
tui::Color channel_color(const app::AppState& state, std::size_t channel);

}  // namespace ui::channel_detail
