/*
 * Draws the key help as a centred, bordered box over the frame. The text lives in constant tables,
 * one per section, and kSections puts them in order and says on which tabs each shows.
 * draw_help_overlay takes the box from help_box, then has help_lines build the logo and the
 * sections for the tab at that box's width. As an overlay it has to be drawn after what it should
 * cover.
 */
#include "ui/help.hpp"

#include <array>
#include <span>
#include <string_view>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/logo.hpp"
#include "ui/modal.hpp"

namespace ui {
namespace {

constexpr std::uint16_t kMaxWidth = 50;
// Includes the two border rows, so at most 51 lines fit. Outside the Perform tab the sections take
// 42 of them, 20 for blank lines and headers and 22 for keys, which leaves 9 for the logo. Count
// again when adding rows, as nothing here scrolls.
constexpr std::uint16_t kMaxHeight = 53;
// The width assumed for centring; it is not measured from kLogo, so it must follow a change of the
// art.
constexpr std::uint16_t kLogoColumns = 40;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Style kLogoStyle{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kHeaderStyle{.fg = tui::rgb(180, 180, 200), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kKeyStyle{.fg = tui::rgb(255, 0, 200), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kTextStyle{.fg = tui::rgb(235, 238, 255)};

// Key and description are drawn as adjacent spans with nothing between them, so the fixed 11
// columns of the key are what lines the descriptions up. Count columns, not bytes: an arrow is
// several bytes but one column.
struct HelpRow {
  std::string_view key;  // two spaces, the key, spaces up to 11 columns
  std::string_view description;
};

// Which tabs show a section.
enum class Shown : std::uint8_t { Always, PerformOnly, NotPerform };

// rows only points at its table, which must outlive the section; the constexpr arrays below last
// as long as the program.
struct HelpSection {
  std::string_view header;
  Shown shown;
  std::span<const HelpRow> rows;
};

constexpr std::array<HelpRow, 6> kNavigation{{
    {"  ↑/↓      ", "Move selection up/down"},
    {"  Enter/→  ", "Open dir / Focus Details on file"},
    {"  ←/Bksp   ", "Go up dir / Back to Browser"},
    {"  TAB      ", "Toggle Create/Perform"},
    {"  F1/F2    ", "Jump to Create/Perform"},
    {"  ESC      ", "Switch to Mixer focus"},
}};
constexpr std::array<HelpRow, 2> kPlayback{{
    {"  SPACE    ", "Play/Stop selected audio"},
    {"  a        ", "Toggle autoplay on/off"},
}};
constexpr std::array<HelpRow, 1> kSampleType{{{"  ↑/↓      ", "Change type (when Details focused)"}}};
constexpr std::array<HelpRow, 1> kStars{{{"  *        ", "Toggle star on selection"}}};
constexpr std::array<HelpRow, 4> kPerform{{
    {"  E        ", "Edit bindings"},
    {"  B        ", "Toggle bank (A/B)"},
    {"  K        ", "Kill all FX"},
    {"  Q        ", "Toggle quantize"},
}};
constexpr std::array<HelpRow, 1> kDrumPads{{{"  1-9, 0   ", "Assign sample / Play pad"}}};
constexpr std::array<HelpRow, 1> kLoops{{{"  1-9, 0   ", "Arm/record/play/stop loop slot"}}};
constexpr std::array<HelpRow, 2> kScenes{{
    {"  1-9, 0   ", "Select/cue scene slot"},
    {"  ENTER    ", "Open scene editor"},
}};
constexpr std::array<HelpRow, 2> kModes{{
    {"  Ctrl+F   ", "Fuzzy search files"},
    {"  SHIFT+A  ", "Toggle flatten mode (scan all)"},
}};
constexpr std::array<HelpRow, 3> kProject{{
    {"  Ctrl+S   ", "Save project"},
    {"  Ctrl+O   ", "Open project"},
    {"  Ctrl+N   ", "New project"},
}};
constexpr std::array<HelpRow, 3> kGeneral{{
    {"  b        ", "Bounce/export scene to audio file"},
    {"  ?        ", "Show/hide this help"},
    {"  q        ", "Quit"},
}};

// Table order is drawing order. The count must match the entries: one too many would add an empty
// section, which counts as Always and draws two blank lines.
const std::array<HelpSection, 11> kSections{{
    {"── Navigation ──", Shown::Always, kNavigation},
    {"── Playback ──", Shown::Always, kPlayback},
    {"── Sample Type ──", Shown::Always, kSampleType},
    {"── Stars ──", Shown::Always, kStars},
    {"── Perform ──", Shown::PerformOnly, kPerform},
    {"── Drum Pads (layer: pads) ──", Shown::NotPerform, kDrumPads},
    {"── Loops (layer: loops) ──", Shown::NotPerform, kLoops},
    {"── Scenes (layer: scenes) ──", Shown::NotPerform, kScenes},
    {"── Modes ──", Shown::Always, kModes},
    {"── Project ──", Shown::Always, kProject},
    {"── General ──", Shown::Always, kGeneral},
}};

bool section_shown(Shown shown, app::AppTab tab) {
  switch (shown) {
    case Shown::Always: return true;
    case Shown::PerformOnly: return tab == app::AppTab::Perform;
    case Shown::NotPerform: return tab != app::AppTab::Perform;
  }
  // Reached only by a value outside the enum; such a section stays hidden.
  return false;
}

// Takes off at most one carriage return, as left at the end of a line by CRLF text. The result
// still points into the logo's own characters.
std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// Keeps at least two columns free on each side and one row above and below. A frame of 80 × 24
// gives a box of 50 × 22 at column 15, row 1. With 4 columns or fewer, or 2 rows or fewer, a side
// becomes 0 instead of wrapping around, and the overlay is not drawn.
tui::Rect help_box(tui::Rect frame_area) {
  const std::uint16_t width = std::min(core::saturating_sub(frame_area.width, std::uint16_t{4}), kMaxWidth);
  const std::uint16_t height = std::min(core::saturating_sub(frame_area.height, std::uint16_t{2}), kMaxHeight);
  return tui::Rect{static_cast<std::uint16_t>(frame_area.x + (frame_area.width - width) / 2),
                   static_cast<std::uint16_t>(frame_area.y + (frame_area.height - height) / 2), width, height};
}

std::vector<tui::Line> help_lines(app::AppTab tab, std::uint16_t box_width) {
  const std::uint16_t inner = core::saturating_sub(box_width, std::uint16_t{2});
  // A box of 50 has 48 columns inside, so the logo is indented by 4. Without the test a narrow box
  // would give a negative difference, which becomes a huge count of spaces as std::size_t.
  const std::size_t pad = inner < kLogoColumns + 2 ? 0 : (inner - kLogoColumns) / 2;
  std::vector<tui::Line> lines;
  for (const std::string_view logo_line : kLogo) {
    std::string text(pad, ' ');
    text.append(without_carriage_return(logo_line));
    lines.push_back(tui::Line::styled(std::move(text), kLogoStyle));
  }
  for (const HelpSection& section : kSections) {
    if (!section_shown(section.shown, tab)) continue;
    // The blank line comes before the header, so it also separates the logo from the first
    // section.
    lines.emplace_back();
    lines.push_back(tui::Line::styled(std::string(section.header), kHeaderStyle));
    for (const HelpRow& row : section.rows) {
      tui::Line line;
      line.spans.push_back(tui::Span::styled(std::string(row.key), kKeyStyle));
      line.spans.push_back(tui::Span::styled(std::string(row.description), kTextStyle));
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

void draw_help_overlay(tui::Frame& frame, app::AppTab tab) {
  const tui::Rect box = help_box(frame.area());
  if (box.is_empty()) return;
  // Comes before the text, which does not write to each cell of the box; what the frame had drawn
  // there could otherwise show between the lines.
  frame.render_widget(tui::Clear{}, box);
  const tui::Block block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Double,
      .border_style = {.fg = kAccent, .bg = modal::kBackground},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::styled(" Help ", {.fg = kAccent, .add_modifier = tui::Modifier::Bold}),
  };
  // help_lines gets the outer width and takes the two border columns off itself.
  const tui::Paragraph content{.text = tui::Text{help_lines(tab, box.width)}, .block = block};
  frame.render_widget(content, box);
}

}  // namespace ui
