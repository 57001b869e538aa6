/*
 * Checks the fallback for terminals without 24-bit colour: the decision, made from a program name
 * and version, and the mapping of RGB colours to the 256-colour palette. Two table tests call
 * these functions with plain values. The last test forces the decision with scoped overrides, then
 * converts a whole buffer, whose expected indexes match rows of the colour table.
 */
#include "ui/waveform_util.hpp"

#include <gtest/gtest.h>

#include "support/tui_print.hpp"

#include <optional>
#include <string>

namespace {

using ui::waveform_util::downgrade_color;
using ui::waveform_util::true_color_supported_for;

TEST(UiWaveformUtil, TrueColourCapability) {
  struct Case {
    std::string name;
    std::optional<std::string> program;
    std::optional<std::string> version;
    bool supported;
  };
  // Only the exact name Apple_Terminal is judged by its version, which must start with a number of
  // at least 465: 470.1 passes, 455.1 fails. A version that is absent, does not parse or is too
  // large, like 99999999999, counts as unsupported.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, std::nullopt, true},
      {"another program", "iTerm.app", "3.4", true},
      {"tmux", "tmux", "3.3a", true},
      {"not quite Apple", "Apple_Terminal2", "100", true},
      {"Apple 465", "Apple_Terminal", "465", true},
      {"Apple 470.1", "Apple_Terminal", "470.1", true},
      {"Apple with a plus", "Apple_Terminal", "+465", true},
      {"Apple 464", "Apple_Terminal", "464", false},
      {"Apple 455.1", "Apple_Terminal", "455.1", false},
      {"Apple letters", "Apple_Terminal", "abc", false},
      {"Apple lone plus", "Apple_Terminal", "+", false},
      {"Apple empty", "Apple_Terminal", "", false},
      {"Apple without a version", "Apple_Terminal", std::nullopt, false},
      {"Apple overflowing", "Apple_Terminal", "99999999999", false},
      {"Apple minus", "Apple_Terminal", "-500", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into the case's own strings, which outlive the call.
    const auto as_view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    EXPECT_EQ(true_color_supported_for(as_view(c.program), as_view(c.version)), c.supported);
  }
}

TEST(UiWaveformUtil, DowngradeToThe256Palette) {
  struct Case {
    std::string name;
    tui::Color input;
    int index;
  };
  // Each channel snaps to a cube level (0, 95, 135, 175, 215, 255) and the index is 16 + 36r + 6g
  // + b. In the accent, 200 is nearer 215 than 175, so levels 0, 5, 4 give 16 + 30 + 4 = 50. Greys
  // start at 232 for value 8 and rise by 10 per step.
  const std::vector<Case> cases = {
      {"black is cube black", tui::rgb(0, 0, 0), 16},
      {"near black is the first grey", tui::rgb(8, 8, 8), 232},
      {"white is cube white", tui::rgb(255, 255, 255), 231},
      {"light grey", tui::rgb(238, 238, 238), 255},
      {"mid grey", tui::rgb(128, 128, 128), 244},
      {"red", tui::rgb(255, 0, 0), 196},
      {"the accent", tui::rgb(0, 255, 200), 50},
      {"the panel background", tui::rgb(8, 10, 18), 232},
      {"the text colour", tui::rgb(235, 238, 255), 255},
      {"midway values take the lower level", tui::rgb(115, 155, 0), 16 + 36 * 1 + 6 * 2},
      {"just past midway takes the upper", tui::rgb(116, 156, 0), 16 + 36 * 2 + 6 * 3},
      {"equal distances go to the cube", tui::rgb(4, 4, 4), 16},
      {"a grey strictly nearer wins", tui::rgb(5, 5, 5), 232},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(downgrade_color(c.input), tui::Color::indexed(static_cast<std::uint8_t>(c.index)));
  }
  // Colours that are not RGB have no channels to map and come back unchanged.
  for (const tui::Color other : {tui::Color::reset(), tui::Color::indexed(9), tui::Color::named(tui::NamedColor::Cyan)}) {
    EXPECT_EQ(downgrade_color(other), other);
  }
}

TEST(UiWaveformUtil, OverrideAndBufferPass) {
  {
    ui::waveform_util::TrueColorOverride off(false);
    EXPECT_FALSE(ui::waveform_util::is_true_color_supported());
    {
      // Overrides nest: leaving this scope brings back the outer false.
      ui::waveform_util::TrueColorOverride on(true);
      EXPECT_TRUE(ui::waveform_util::is_true_color_supported());
    }
    EXPECT_FALSE(ui::waveform_util::is_true_color_supported());
  }
  tui::Buffer buf = tui::Buffer::empty(tui::Rect{0, 0, 2, 1});
  buf.set_style(buf.area(), tui::Style{.fg = tui::rgb(0, 255, 200), .bg = tui::rgb(8, 10, 18),
                                       .underline_color = tui::rgb(255, 0, 0)});
  ui::waveform_util::downgrade_buffer(buf);
  EXPECT_EQ(buf.cell(1, 0)->fg, tui::Color::indexed(50));
  EXPECT_EQ(buf.cell(1, 0)->bg, tui::Color::indexed(232));
  EXPECT_EQ(buf.cell(1, 0)->underline_color, tui::rgb(255, 0, 0));  // left alone
}

}  // namespace
