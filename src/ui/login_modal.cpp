/*
 * Builds the sign-in dialog and the welcome screen as lists of styled lines and hands them to one
 * shared box painter. For the dialog, screen_for picks title, colour and lines from the current
 * phase; the welcome screen has a fixed layout around the address. Neither path changes the state
 * it reads: the moving dots come from the tick stored there, so they advance only as that tick
 * does.
 */
#include "ui/login_modal.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::login_modal {
namespace {

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kBusy = tui::rgb(255, 0, 200);
constexpr tui::Color kError = tui::rgb(200, 80, 80);
constexpr tui::Color kLight = tui::rgb(235, 238, 255);
constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
constexpr tui::Color kFaint = tui::rgb(100, 110, 130);
constexpr tui::Color kRule = tui::rgb(80, 90, 110);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kScreen = modal::kBackground;

// Each frame is four characters long, so the waiting line keeps its length while the dots move.
// waiting() takes its modulus from the array's size, so frames can be added or removed here alone.
constexpr std::array<std::string_view, 8> kDots = {"    ", ".   ", "..  ", "... ", "....", " ...", "  ..", "   ."};

using tui::Line;
using tui::Span;

tui::Style bold(tui::Color color) { return {.fg = color, .add_modifier = tui::Modifier::Bold}; }
tui::Style key_style() { return bold(kKey); }
tui::Style cursor_style() { return {.fg = kScreen, .bg = kAccent, .add_modifier = tui::Modifier::Bold}; }

Line line_of(std::vector<Span> spans) {
  Line line;
  line.spans = std::move(spans);
  return line;
}

// The box of both screens, its title drawn in the box colour, bold; the
// lines are cut at the right border and at the bottom, never wrapped.
void draw_box(tui::Frame& frame, std::string_view title, tui::Color color, std::uint16_t width_limit,
              std::uint16_t height_limit, std::vector<Line> lines) {
  const tui::Rect box = modal::centred_box(frame.area(), width_limit, height_limit, 4, 2);
  tui::Clear{}.render(box, frame.buffer());
  modal::dialog_block(title, color).render(box, frame.buffer());
  // The inside of a one-cell border: a 50 x 14 box leaves 48 x 12. The origin moves only when the
  // box has a size in that direction, and the subtraction stops at 0, so a tiny screen gives an
  // empty area instead of a wrapped, huge one.
  const tui::Rect inner{box.width == 0 ? box.x : static_cast<std::uint16_t>(box.x + 1),
                        box.height == 0 ? box.y : static_cast<std::uint16_t>(box.y + 1),
                        core::saturating_sub<std::uint16_t>(box.width, 2),
                        core::saturating_sub<std::uint16_t>(box.height, 2)};
  tui::Paragraph paragraph{.text = tui::Text{std::move(lines)}};
  frame.render_widget(paragraph, inner);
}

Line choice(std::string_view label, bool selected) {
  // Both markers are two characters long, so the label stays in place when the selection moves.
  const tui::Style style = selected ? bold(kBusy) : tui::Style{.fg = kMuted};
  return line_of({Span::styled(selected ? "▶ " : "  ", style), Span::styled(std::string(label), style)});
}

// The address with the cursor cell: the character at the cursor (a whole
// one, also when the cursor stands inside it), or "_" at the end.
Line address_field(const auth::LoginModalState& state) {
  const std::string& email = state.email;
  std::vector<Span> spans{Span::raw("  ")};
  // The cursor is a byte offset into the address. At the end, or beyond it, there is no character
  // to highlight, so an underscore stands in; this also covers an empty address.
  if (state.cursor >= email.size()) {
    spans.push_back(Span::styled(email, {.fg = kAccent}));
    spans.push_back(Span::styled("_", cursor_style()));
    return line_of(std::move(spans));
  }
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop steps back to its first
  // byte. In "aéb" the é takes bytes 1 and 2, and a cursor at 2 moves back to 1.
  std::size_t start = state.cursor;
  while (start > 0 && (static_cast<unsigned char>(email[start]) & 0xC0) == 0x80) --start;
  // At least one byte goes under the cursor, even if the decoder reports a length of 0. For "aéb"
  // with start 1 the length is 2, which gives the spans "a", "é" and "b"; splitting inside the é
  // would put broken UTF-8 in two spans.
  const std::size_t length = std::max<std::size_t>(core::decode_utf8_step(std::string_view(email).substr(start)).length, 1);
  spans.push_back(Span::styled(email.substr(0, start), {.fg = kAccent}));
  spans.push_back(Span::styled(email.substr(start, length), cursor_style()));
  spans.push_back(Span::styled(email.substr(start + length), {.fg = kAccent}));
  return line_of(std::move(spans));
}

Line hint(const auth::LoginModalState& state) {
  // Only the email choice depends on the address; with Google selected the hint offers ENTER
  // whatever has been typed.
  if (state.email_selected && !auth::LoginModalState::is_email_valid(state.email)) {
    return Line::styled("  Enter a valid email address", {.fg = kMuted});
  }
  const std::string_view action = state.email_selected ? " to send login link" : " to sign in with Google";
  return line_of({Span::styled("  Press ", {.fg = kMuted}), Span::styled("[ENTER]", key_style()),
                  Span::styled(std::string(action), {.fg = kMuted})});
}

Line cancel_hint() {
  return line_of({Span::styled("  Press ", {.fg = kFaint}), Span::styled("[ESC]", key_style()),
                  Span::styled(" to cancel", {.fg = kFaint})});
}

// Tick 10 gives index 10 % 8 = 2, the two-dot frame.
Line waiting(std::string_view text, std::uint64_t tick) {
  return Line::styled(std::string(text).append(kDots[tick % kDots.size()]), {.fg = kBusy});
}

struct Screen {
  // A view, not a copy: screen_for fills it from string literals, which outlive the Screen. A
  // title built at run time would need an owning string here.
  std::string_view title;
  tui::Color color;
  std::vector<Line> lines;
};

Screen screen_for(const auth::LoginModalState& state) {
  using P = auth::LoginPhase;
  const P& phase = state.phase;
  if (phase.is<P::WaitingForEmail>()) {
    return {"Check Your Email", kBusy,
            {Line{}, Line::styled("  We sent a login link to:", {.fg = kLight}),
             line_of({Span::raw("  "), Span::styled(state.email, bold(kAccent))}), Line{},
             Line::styled("  Click the link in your email to continue.", {.fg = kMuted}),
             waiting("  Waiting for you", state.tick), Line{}, cancel_hint()}};
  }
  if (phase.is<P::ConnectingToGoogle>()) {
    return {"Google Sign-In", kBusy,
            {Line{}, Line::styled("  Connecting to Google...", {.fg = kLight}), Line{},
             waiting("  Please wait", state.tick), Line{}, cancel_hint()}};
  }
  if (phase.is<P::WaitingForBrowser>()) {
    return {"Google Sign-In", kBusy,
            {Line{}, Line::styled("  Complete sign-in in your browser.", {.fg = kLight}), Line{},
             waiting("  Waiting for Google", state.tick), Line{}, cancel_hint()}};
  }
  // Fetched as a pointer because this phase carries the message to show.
  if (const auto* error = std::get_if<P::Error>(&phase.value)) {
    return {"Login Error", kError,
            {Line{}, Line::styled("  " + error->message, {.fg = kError}), Line{},
             Line::styled("  Press any key to try again", {.fg = kMuted})}};
  }
  // Reached for whatever phase the checks above did not take, so a new phase shows the choice form
  // until it gets its own branch.
  return {"Login to Velko Zuzuzir", kAccent,
          {Line{}, choice("Sign in with Google", !state.email_selected), Line{},
           Line::styled("  ·· or ······································  ", {.fg = kRule}), Line{},
           choice("Sign in with Email", state.email_selected), address_field(state), Line{}, hint(state)}};
}

}  // namespace

void draw_login_modal(tui::Frame& frame, const auth::LoginModalState& state) {
  Screen screen = screen_for(state);
  draw_box(frame, screen.title, screen.color, 50, 14, std::move(screen.lines));
}

void draw_welcome(tui::Frame& frame, const std::string& email) {
  std::string rule = "  ";
  // The rule character takes several bytes in UTF-8, so it is appended as a string, not as a
  // repeated char. Two spaces and 65 of them make 67 columns, within the 68 inside a 70-wide box.
  for (int i = 0; i < 65; ++i) rule += "─";
  std::vector<Line> lines{Line{},
                          line_of({Span::styled("  Email: ", {.fg = kLight}), Span::styled(email, bold(kAccent))}),
                          Line{},
                          Line::styled(std::move(rule), {.fg = kRule}),
                          Line{},
                          Line{},
                          Line{},
                          line_of({Span::raw(std::string(24, ' ')),
                                   Span::styled(" LET'S COOK ", {.fg = kScreen, .bg = kAccent, .add_modifier = tui::Modifier::Bold})})};
  draw_box(frame, "Welcome to Velko Zuzuzir", kAccent, 70, 16, std::move(lines));
}

}  // namespace ui::login_modal
