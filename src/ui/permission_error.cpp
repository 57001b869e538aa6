/*
 * Runs a small event loop of its own around one full-screen dialog. show shortens the path once,
 * then repeats quit check, drawing, timed wait and read until answer_for turns a key into an
 * answer or the terminal reports an error. render rebuilds the whole screen each time from that
 * path and the platform's help text, so no drawing state survives a turn.
 */
#include "ui/permission_error.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/path.hpp"
#include "core/utf8.hpp"
#include "platform/folder_access.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/waveform_util.hpp"

namespace ui::permission_error {
namespace {

constexpr tui::Color kWarning = tui::rgb(255, 180, 80);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
constexpr tui::Color kKey = tui::rgb(0, 255, 200);
constexpr std::uint16_t kWidth = 60;
constexpr std::uint16_t kHeight = 20;

// UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9), A9 passes the test and the lead
// byte C3 does not.
bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

tui::Line plain(std::string_view text, tui::Color color) {
  return tui::Line::styled(std::string(text), {.fg = color});
}

tui::Line blank() { return tui::Line{}; }

tui::Line key_prompt() {
  const tui::Style muted{.fg = kMuted};
  const tui::Style key{.fg = kKey, .add_modifier = tui::Modifier::Bold};
  return tui::Line{.spans = {tui::Span::styled("  Press ", muted), tui::Span::styled("R", key),
                             tui::Span::styled(" to retry  ", muted), tui::Span::styled("Q", key),
                             tui::Span::styled(" to quit", muted)}};
}

// The key prompt comes last, so each help step moves it down one row in a box of fixed height.
std::vector<tui::Line> body(std::string_view path) {
  const platform::FolderAccessHelp& help = platform::folder_access_help();
  std::vector<tui::Line> lines;
  lines.push_back(blank());
  lines.push_back(tui::Line::styled("  Velko Zuzuzir needs access to browse folders.",
                                    {.fg = kText, .add_modifier = tui::Modifier::Bold}));
  lines.push_back(blank());
  lines.push_back(plain(std::string("  Cannot access: ").append(path), kWarning));
  lines.push_back(blank());
  lines.push_back(plain(help.heading, kMuted));
  lines.push_back(blank());
  for (std::string_view step : help.steps) lines.push_back(plain(step, kText));
  lines.push_back(blank());
  lines.push_back(plain("  Alternatively, launch from a different folder.", kMuted));
  lines.push_back(blank());
  lines.push_back(blank());
  lines.push_back(key_prompt());
  return lines;
}

// The code's value is read only after its kind is known to be a character. No answer means that
// show keeps waiting.
std::optional<Answer> answer_for(const term::KeyEvent& key) {
  if (key.code.kind() == term::KeyCodeKind::Esc) return Answer::Quit;
  if (key.code.kind() != term::KeyCodeKind::Char) return std::nullopt;
  switch (key.code.value()) {
    case U'q':
    case U'Q':
      return Answer::Quit;
    case U'r':
    case U'R':
      return Answer::Retry;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string shown_path(const std::filesystem::path& folder) {
  std::string text = core::strip_control_chars(folder.native());
  if (text.size() <= kMaxPathBytes) return text;
  // The text has at least 46 bytes here, so the subtraction cannot wrap. For 50 bytes the cut
  // starts at 8; if byte 8 is inside a character, it moves forward to the next one, and the tail
  // gets shorter than 42 bytes, never longer.
  std::size_t cut = text.size() - kKeptTailBytes;
  while (cut < text.size() && is_continuation_byte(text[cut])) ++cut;
  return std::string("...").append(text, cut);
}

void render(tui::Frame& frame, std::string_view path) {
  const tui::Rect area = frame.area();
  frame.render_widget(tui::Clear{}, area);
  frame.render_widget(tui::Block{.style = {.bg = modal::kBackground}}, area);
  const tui::Rect inner = modal::draw_modal_frame(frame.buffer(), area, kTitle, kWarning, kWidth, kHeight);
  frame.render_widget(tui::Paragraph{.text = {.lines = body(path)}}, inner);
  // Last, because the downgrade works on what the buffer already holds; anything drawn after it
  // would keep its true colours.
  if (!waveform_util::is_true_color_supported()) modal::downgrade_colors_buffer(frame);
}

core::Result<Answer> show(tui::Terminal& terminal, term::EventSource& events, const std::filesystem::path& folder,
                          const std::function<bool()>& quit_requested) {
  const std::string path = shown_path(folder);
  while (true) {
    // The function object is tested first, since calling an empty std::function throws.
    if (quit_requested && quit_requested()) return Answer::Quit;
    if (auto drawn = terminal.draw([&](tui::Frame& frame) { render(frame, path); }); !drawn) {
      return core::fail(std::move(drawn).error());
    }
    auto ready = events.poll(kRedrawPeriod);
    if (!ready) return core::fail(std::move(ready).error());
    // The wait ran out without an event: go round again for the quit check and a fresh drawing.
    // Reading here instead could block and hold up both.
    if (!*ready) continue;
    auto event = events.read();
    if (!event) return core::fail(std::move(event).error());
    const auto* key = std::get_if<term::KeyEvent>(&*event);
    if (key == nullptr) continue;
    if (const auto answer = answer_for(*key)) return *answer;
  }
}

}  // namespace ui::permission_error
