#include "ui/stems_addon.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "core/utf8.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/spinner.hpp"

namespace ui::stems_addon {
namespace {

namespace status = audio::stems::download_status;

constexpr std::uint16_t kWidth = 55;
constexpr std::uint16_t kHeight = 10;
constexpr tui::Color kLight = tui::rgb(235, 238, 255);
constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kBusy = tui::rgb(255, 0, 200);
constexpr tui::Color kSuccess = tui::rgb(80, 200, 120);
constexpr tui::Color kError = tui::rgb(200, 80, 80);

tui::Line text(std::string words, tui::Color colour) { return tui::Line{{tui::Span::styled(std::move(words), {.fg = colour})}}; }

tui::Span muted(std::string words) { return tui::Span::styled(std::move(words), {.fg = kMuted}); }

tui::Span key(std::string name) {
  return tui::Span::styled(std::move(name), {.fg = kKey, .add_modifier = tui::Modifier::Bold});
}

// "  Press [ENTER] to …" with an optional "  |  [ESC] to cancel".
tui::Line press_line(std::string action, bool with_cancel) {
  tui::Line line{{muted("  Press "), key("[ENTER]"), muted(" " + action + (with_cancel ? "  |  " : ""))}};
  if (with_cancel) {
    line.spans.push_back(key("[ESC]"));
    line.spans.push_back(muted(" to cancel"));
  }
  return line;
}

tui::Line busy_line(std::uint64_t ui_tick) {
  return tui::Line{{tui::Span::styled(fmt::format("  {} ", spinner_frame(ui_tick)), {.fg = kBusy, .add_modifier = tui::Modifier::Bold}),
                    tui::Span::styled("Please wait", {.fg = kBusy})}};
}

struct View {
  std::string_view title;
  tui::Color title_colour;
  std::vector<tui::Line> lines;
};

View view_of(const audio::stems::DemucsDownloadStatus& state, std::uint64_t ui_tick, std::uint16_t inner_width) {
  if (std::holds_alternative<status::FetchingVersion>(state)) {
    return {"Checking Version", kBusy, {{}, text("  Checking for latest version...", kLight), {}, busy_line(ui_tick)}};
  }
  if (const auto* downloading = std::get_if<status::Downloading>(&state)) {
    const audio::stems::DownloadFigures figures =
        audio::stems::download_figures(downloading->downloaded, downloading->total);
    return {"Downloading Stems Addon",
            kBusy,
            {{},
             text("  Downloading Stems Addon...", kLight),
             {},
             modal::progress_bar_line(figures.percent, inner_width, 2),
             text(fmt::format("  {}% ({}/{}MB)", figures.percent, figures.received_mib, figures.total_mib), kBusy)}};
  }
  if (std::holds_alternative<status::Extracting>(state)) {
    return {"Installing Stems Addon", kBusy, {{}, text("  Extracting and installing...", kLight), {}, busy_line(ui_tick)}};
  }
  if (std::holds_alternative<status::Complete>(state)) {
    return {"Installation Complete",
            kSuccess,
            {{},
             text("  Stems Addon installed successfully!", kSuccess),
             {},
             text("  Stem separation is now available.", kMuted),
             {},
             press_line("to continue", false)}};
  }
  if (const auto* failed = std::get_if<status::Failed>(&state)) {
    // Server and tool texts reach the screen without their control characters.
    return {"Installation Failed",
            kError,
            {{}, text("  Error: " + core::strip_control_chars(failed->message), kError), {}, press_line("to retry", true)}};
  }
  return {"Install Stems Addon",
          kAccent,
          {{},
           text("  Stems Addon requires a download (~100MB)", kLight),
           text("  This is a one-time installation.", kMuted),
           {},
           press_line("to install", true)}};
}

}  // namespace

void draw_stems_addon(tui::Frame& frame, const audio::stems::DemucsDownloadStatus& status, std::uint64_t ui_tick) {
  // The title and its colour do not depend on the box's size, the bar does:
  // a first view for the frame, the real one for its inside.
  const View heading = view_of(status, ui_tick, 0);
  const tui::Rect inner =
      modal::draw_modal_frame(frame.buffer(), frame.area(), heading.title, heading.title_colour, kWidth, kHeight);
  tui::Paragraph paragraph{.text = tui::Text{view_of(status, ui_tick, inner.width).lines}};
  frame.render_widget(paragraph, inner);
}

}  // namespace ui::stems_addon
