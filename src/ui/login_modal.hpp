#pragma once
// The login dialog and the welcome screen, each a double-bordered box over
// the dimmed screen, min(W - 4, limit) by min(H - 2, limit) and centred: the
// dialog 50 x 14, its title, colour and lines following the sign-in's phase;
// the welcome 70 x 16 with the signed-in address and the button. Reads only.

#include "auth/state.hpp"
#include "tui/frame.hpp"

namespace ui::login_modal {

void draw_login_modal(tui::Frame& frame, const auth::LoginModalState& state);
void draw_welcome(tui::Frame& frame, const std::string& email);

}  // namespace ui::login_modal
