/*
 * Paints the splash in layers: background first, then the logo and the loading text, and last a
 * colour conversion over the finished buffer. Two nested vertical splits place the content, and
 * the logo is centred by hand as a fixed-width box.
 */
#include "ui/splash.hpp"

#include <string>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/logo.hpp"
#include "ui/waveform_util.hpp"

namespace ui::splash {
namespace {

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kLogoColor = tui::rgb(0, 255, 200);
constexpr tui::Color kTextColor = tui::rgb(235, 238, 255);
constexpr std::uint16_t kLogoBoxWidth = 40;
constexpr auto kLogoLines = static_cast<std::uint16_t>(kLogo.size());

}  // namespace

void render(tui::Frame& frame) {
  const tui::Rect area = frame.area();
  frame.render_widget(tui::Block{.style = {.bg = kBackground}}, area);

  using tui::Constraint;
  // The equal fills above and below centre the middle band, whose four extra rows are shared by
  // the two parts under the logo.
  const auto bands = tui::split(area, tui::Direction::Vertical,
                                {Constraint::fill(1), Constraint::length(kLogoLines + 4), Constraint::fill(1)});
  const auto parts = tui::split(bands[1], tui::Direction::Vertical,
                                {Constraint::length(kLogoLines), Constraint::length(2), Constraint::length(2)});

  const tui::Rect logo_part = parts[0];
  // A 100-column screen gives an inset of 30; below 40 columns the subtraction stops at 0 and the
  // box starts at the left edge.
  const auto inset = static_cast<std::uint16_t>(core::saturating_sub<std::uint16_t>(logo_part.width, kLogoBoxWidth) / 2);
  const tui::Rect logo_box = tui::Rect::clamped(static_cast<std::uint16_t>(logo_part.x + inset), logo_part.y,
                                                kLogoBoxWidth, logo_part.height);
  tui::Text logo;
  const tui::Style logo_style{.fg = kLogoColor, .bg = kBackground, .add_modifier = tui::Modifier::Bold};
  for (std::string_view line : kLogo) {
    std::string padded(line);
    // Resize counts bytes, so a shorter line is padded with spaces to 40 and a longer one is cut
    // there.
    padded.resize(kLogoBoxWidth, ' ');
    logo.lines.push_back(tui::Line::styled(std::move(padded), logo_style));
  }
  frame.render_widget(tui::Paragraph{.text = std::move(logo)}, logo_box);

  // The text takes the second row of its part, leaving a blank row under the logo; with fewer than
  // two rows the height becomes 0.
  const tui::Rect loading_row{parts[1].x, static_cast<std::uint16_t>(parts[1].y + 1), parts[1].width,
                              static_cast<std::uint16_t>(parts[1].height >= 2 ? 1 : 0)};
  frame.render_widget(tui::Paragraph{.text = {.lines = {tui::Line::styled("Loading...", {.fg = kTextColor, .bg = kBackground})}},
                                     .alignment = tui::Alignment::Center},
                      loading_row);

  // This has to come last, since it works on the cells already in the buffer.
  if (!waveform_util::is_true_color_supported()) waveform_util::downgrade_buffer(frame.buffer());
}

core::Result<void> draw(tui::Terminal& terminal) {
  return terminal.draw([](tui::Frame& frame) { render(frame); });
}

}  // namespace ui::splash
