/*
 * Draws the three faces of the tutorial: the intro box, the callout for the current step, and the
 * closing celebration. Each call draws from its arguments alone, and animation comes from
 * comparing ticks. The callout picks its text by the step's number, splits and measures it, and
 * fits it into a small box at the top right. The celebration writes cells straight into the
 * buffer, so its coordinates are kept in wide signed integers and tested against a clip rectangle
 * before they are narrowed.
 */
#include "ui/tutorial.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/saturating.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "tui/wrap.hpp"
#include "ui/text.hpp"

namespace ui::tutorial {
namespace {

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kBlue = tui::rgb(100, 149, 237);
constexpr tui::Color kOrange = tui::rgb(255, 140, 0);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kLightText = tui::rgb(235, 238, 255);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kWhite = tui::rgb(255, 255, 255);
constexpr tui::Color kTrophyYellow = tui::rgb(255, 255, 0);

constexpr tui::Style kTextStyle{.fg = kLightText};
constexpr tui::Style kTitleStyle{.fg = kBlue, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kOrangeStyle{.fg = kOrange};
constexpr tui::Style kGreyStyle{.fg = kGrey};

// At full size the border leaves 16 rows inside for the 14 intro lines. More than two further rows
// would push the [ENTER] hint out of the box.
constexpr std::uint16_t kIntroWidth = 54;
constexpr std::uint16_t kIntroHeight = 18;
constexpr std::uint16_t kCalloutWidth = 50;
constexpr std::uint16_t kCalloutHeight = 8;
constexpr std::uint16_t kCompleteWidth = 80;
constexpr std::uint16_t kCompleteHeight = 30;

constexpr std::size_t kTrophyWidth = 21;
// Each row is padded to 21 ASCII characters, where an escaped backslash counts as one. All rows
// are drawn from the same column, so an uneven row would shift its part of the picture.
constexpr std::array<std::string_view, 10> kTrophy{
    "     ___________     ", "    '._==_==_=_.'    ", "    .-\\:      /-.    ", "   | (|:.     |) |   ",
    "    '-|:.     |-'    ", "      \\::.    /      ", "       '::. .'       ", "         ) (         ",
    "       _.' '._       ", "      '-------'      ",
};
// The trophy block's height with the three text rows below it.
constexpr std::uint16_t kCompleteContentHeight = 14;

tui::Block tutorial_block(tui::Line title) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_type = tui::BorderType::Rounded,
                    .border_style = {.fg = kBlue},
                    .style = {.bg = kBackground},
                    .title = std::move(title)};
}

tui::Line centred(tui::Line line) {
  line.alignment = tui::Alignment::Center;
  return line;
}

tui::Line numbered(std::string_view number, std::string_view phrase, std::string_view tail) {
  tui::Line line{{tui::Span::styled(std::string(number), kGreyStyle),
                  tui::Span::styled(std::string(phrase), kOrangeStyle)}};
  // The last numbered step has no tail, and the test keeps an empty span out of its line.
  if (!tail.empty()) line.spans.push_back(tui::Span::styled(std::string(tail), kGreyStyle));
  return line;
}

std::vector<tui::Line> intro_lines() {
  const tui::Style bold_orange{.fg = kOrange, .add_modifier = tui::Modifier::Bold};
  std::vector<tui::Line> lines{
      tui::Line{},
      tui::Line::styled("Pure keyboard. Zero mouse. All terminal.", bold_orange),
      tui::Line{},
      tui::Line::raw("Velko Zuzuzir workflow:"),
      numbered("  1. ", "Load or record sounds", " into pads"),
      numbered("  2. ", "Play pads", " into loops"),
      numbered("  3. ", "Stack loops", " in scenes"),
      numbered("  4. ", "Connect scenes", " into your final song"),
      numbered("  5. ", "Export as WAV", ""),
      tui::Line{},
      tui::Line::raw("This wizard will guide you through"),
      tui::Line::raw("creating your first beat!"),
      tui::Line{},
      tui::Line{{tui::Span::styled("[ENTER]", text::kKeyStyle), tui::Span::raw(" Start tutorial")}},
  };
  for (tui::Line& line : lines) line = centred(std::move(line));
  return lines;
}

// A box of at most `width` × `height` centred in `area` with integer halves.
tui::Rect centred_box(tui::Rect area, std::uint16_t width, std::uint16_t height) {
  // The size is cut to the area first, so the differences below cannot be negative. In an 80 x 24
  // area at the origin, a 54 x 18 box starts at column 13, row 3; an odd spare column or row ends
  // up on the right or at the bottom.
  const std::uint16_t w = std::min(area.width, width);
  const std::uint16_t h = std::min(area.height, height);
  return tui::Rect{static_cast<std::uint16_t>(area.x + (area.width - w) / 2),
                   static_cast<std::uint16_t>(area.y + (area.height - h) / 2), w, h};
}

// The callout's text: the chapter, an empty row, then the instruction's
// lines. The empty row goes when keeping it would push instruction rows out
// of the area, so that no instruction is cut short.
std::vector<tui::Line> callout_lines(const StepText& step, std::string_view text, std::uint16_t width,
                                     std::uint16_t height) {
  std::vector<tui::Line> instruction;
  // The bound is inclusive so that an empty text still gives one empty line, as does a newline at
  // the very end. Without a further newline, end becomes the text's size and start moves one past
  // it, which stops the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // The plain pieces carry no style of their own and take the colour of the text they are placed
    // in.
    instruction.push_back(text::highlight_keys(text.substr(start, end - start), {}));
    start = end + 1;
  }
  tui::Line chapter = tui::Line::styled(std::string(step.chapter), kOrangeStyle);
  // Rows are counted after wrapping, with the same trimming that draw_tutorial_callout asks of its
  // paragraph. If the two settings differed, the choice about the empty row could be wrong. The
  // count must also precede the move of the chapter line.
  std::size_t rows = tui::wrapped_row_count(chapter, width, true);
  for (const tui::Line& line : instruction) rows += tui::wrapped_row_count(line, width, true);
  std::vector<tui::Line> lines{std::move(chapter)};
  // A full-size callout has 4 text rows. The chapter and two instruction rows make 3, so the empty
  // row fits; with three instruction rows it is left out.
  if (rows + 1 <= height) lines.emplace_back();
  for (tui::Line& line : instruction) lines.push_back(std::move(line));
  return lines;
}

bool selected_pad_has_chops(const app::AppState& state) {
  const std::size_t pad = state.services.mixer.selected_channel;
  // The bound is tested before the channel number is used to look up a pad. While the trim view is
  // open the answer is false, so the normal instruction stays up as markers are being placed.
  if (pad >= 10 || state.ui.trim_view) return false;
  const auto& path = state.services.drum_pads.pad(pad).path;
  if (!path) return false;
  const auto markers = state.services.sample_types.get_chop_markers(*path);
  return markers && markers->has_any();
}

// Reads the colour as 0xRRGGBB. Each cast keeps the lowest byte after its shift, so 0x00FFC8
// becomes 0, 255, 200 and bits above the red byte are dropped.
tui::Style rgb_style(std::uint32_t color) {
  return tui::Style{.fg = tui::rgb(static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                                   static_cast<std::uint8_t>(color)),
                    .bg = kBackground};
}

// The whole part of a share of `extent`, with the scaled value held to
// 0–65535 first so that sparks far outside settle on the edge.
std::int64_t scaled_cell(double percent, std::uint16_t extent) {
  // 50 percent of 80 gives cell 40 and a negative share gives 0, but 100 percent gives 80, one
  // past the last column. Callers therefore still have to test the result against their clip.
  const double scaled = std::clamp(percent / 100.0 * static_cast<double>(extent), 0.0, 65535.0);
  // std::clamp lets a NaN through, because its comparisons are false, so the test has to follow it
  // and come before the integer cast.
  return static_cast<std::int64_t>(std::isnan(scaled) ? 0.0 : scaled);
}

// Writes `text` one cell per byte (the texts are ASCII) from column `x`,
// skipping the cells outside `clip`.
void put_clipped(tui::Buffer& buffer, tui::Rect clip, std::int64_t x, std::int64_t y, std::string_view text,
                 const tui::Style& style) {
  if (y < clip.top() || y >= clip.bottom()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The column stays signed and 64 bits wide until it has passed the clip test. Narrowed
    // earlier, a value outside the 16-bit range could wrap round to a visible cell.
    const std::int64_t column = x + static_cast<std::int64_t>(i);
    if (column < clip.left() || column >= clip.right()) continue;
    buffer.set_symbol(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(y), text.substr(i, 1), style);
  }
}

void draw_sparks(tui::Buffer& buffer, tui::Rect box, tui::Rect clip, const app::Celebration& celebration,
                 std::uint64_t now) {
  for (const app::CelebrationParticle& p : celebration.particles) {
    // A spark whose birth tick is still ahead counts as age 0 and not as a huge unsigned age.
    const std::uint64_t age = core::saturating_sub(now, p.birth_tick);
    // Besides dropping sparks that have run out, this skips a lifetime of 0, which would otherwise
    // be a divisor below.
    if (age >= p.lifetime_ticks) continue;
    const std::int64_t column = box.x + scaled_cell(p.x, box.width);
    // Spark heights count upwards from the bottom edge, while rows count downwards. In a box of 30
    // rows at the top of the screen, 0 percent is row 29 and 50 percent is row 14; 100 percent is
    // row -1 and is skipped.
    const std::int64_t row = std::int64_t{box.y} + box.height - 1 - scaled_cell(p.y, box.height);
    if (row < 0 || column < clip.left() || column >= clip.right() || row < clip.top() || row >= clip.bottom()) continue;
    const double life = 1.0 - static_cast<double>(age) / static_cast<double>(p.lifetime_ticks);
    // With a lifetime of 40 ticks, age 10 leaves 0.75 and draws a star, age 20 leaves 0.5 and
    // draws a full stop, and age 30 leaves 0.25 and draws the faint dot.
    const std::string_view symbol = life > 0.7 ? "*" : life > 0.4 ? "." : "·";
    buffer.set_symbol(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), symbol,
                      rgb_style(p.color));
  }
}

void put_centred(tui::Buffer& buffer, tui::Rect box, tui::Rect clip, std::int64_t y, std::string_view text,
                 tui::Color color) {
  // The byte length serves as the width, which holds for ASCII texts. The 18 letters of the
  // completion title start 31 columns into a box of 80, and a text wider than the box starts at
  // its left edge and is clipped.
  const std::int64_t x = box.x + core::saturating_sub<std::size_t>(box.width, text.size()) / 2;
  put_clipped(buffer, clip, x, y, text, {.fg = color, .bg = kBackground});
}

}  // namespace

// The position in this table is the numeric value of the step, so the entries must keep the order
// of the enumeration. A newline starts a new row in the callout, and bracketed parts are drawn as
// keys. With too few entries the table would still compile and end in empty texts.
const std::array<StepText, settings::kOnboardingStepCount> kStepTexts{{
    {"Chapter 1: Pad Management", "Use [LEFT] and [RIGHT] arrow keys to switch between pads/channels"},
    {"Chapter 1: Pad Management", "Press [ENTER] on an empty channel to open sound selection"},
    {"Chapter 1: Pad Management", "Press [p] to browse and download sample [p]acks"},
    {"Chapter 1: Pad Management", "Open the \"Lofi Sounds\" drum kit and find a kick.\nHit [ENTER] to load."},
    {"Chapter 1: Pad Management", "Navigate to another pad and load a snare. Hint: [RIGHT] then [ENTER]"},
    {"Chapter 1: Pad Management",
     "Next, load a longer sample to chop.\nOpen \"Wexo Beats - Lanterns\" and find a soul loop."},
    {"Chapter 1: Pad Management", "Press [c] to chop the sample"},
    {"Chapter 1: Pad Management",
     "Press number keys [1-9,0] to place 3 chop markers. [SHIFT+num] clear, [+-] zoom."},
    {"Chapter 1: Pad Management", "Press [ESC] to exit chop mode"},
    {"Chapter 2: Loop Recording", "Let's record a loop. Press [DOWN] to focus on a loop slot"},
    {"Chapter 2: Loop Recording", "Press [r] to arm the first loop for recording"},
    {"Chapter 2: Loop Recording", "Play your [1] kick and [2] snare.\nPress [ENTER] to end the loop"},
    {"Chapter 2: Loop Recording", "Press [ENTER] exactly when the loop should end. Press [ESC] to try again."},
    {"Chapter 2: Loop Recording", "Press [RIGHT] to select a new loop slot"},
    {"Chapter 2: Loop Recording", "Press [r] to arm the second loop"},
    {"Chapter 2: Loop Recording",
     "Select the piano loop and press [c] for chop mode. Play the chops with number keys [1-9,0]."},
    {"Chapter 2: Loop Recording", "Press [ENTER] to save the second loop"},
    {"Chapter 3: Scene Management",
     "Press [DOWN] to focus on the Scene row.\nOr, press [DEL] then [r] to redo the loop."},
    {"Chapter 3: Scene Management", "Press [ENTER] on Scene 1"},
    {"Chapter 3: Scene Management", "Let's make an intro with drums only.\nPress [SPACE] to assign Loop 1 to Scene 1."},
    {"Chapter 3: Scene Management", "Press [ESC] to close the scene editor"},
    {"Chapter 3: Scene Management", "Press [RIGHT] to navigate to Scene 2"},
    {"Chapter 3: Scene Management", "Press [ENTER] on Scene 2"},
    {"Chapter 3: Scene Management",
     "After the intro, let the chops start to play.\nPress [SPACE] to assign Loops 1 & 2."},
    {"Chapter 3: Scene Management", "Press [ESC] to close the scene editor"},
    {"Chapter 3: Scene Management", "Press [LEFT] to navigate back to Scene 1"},
    {"Chapter 3: Scene Management", "Press [SPACE] on Scene [1] to play the song from the start"},
    {"Chapter 4: Bounce", "You cooked! Great job.\nPress [b] to bounce your arrangement as a WAV."},
    {"Chapter 4: Bounce", "Let it finish recording.\nPRO TIP: play the pads to record them live!"},
}};

std::uint8_t callout_percent(std::size_t completed_steps) {
  const double share =
      static_cast<double>(completed_steps) / static_cast<double>(settings::kOnboardingStepCount) * 100.0;
  // The cast cuts the fraction off, so 99.9 shows as 99. The clamp keeps the value within the
  // byte's range and does not hold it to 100.
  return static_cast<std::uint8_t>(std::clamp(share, 0.0, 255.0));
}

std::string_view step_text(settings::OnboardingStep step, const app::AppState& state) {
  // The state is looked at for this one step alone; the others take their text straight from the
  // table.
  if (step == settings::OnboardingStep::PlaceChopMarkers && selected_pad_has_chops(state)) {
    return kChopsAlreadyPlacedText;
  }
  return kStepTexts[static_cast<std::size_t>(step)].text;
}

void draw_tutorial_intro(tui::Frame& frame) {
  const tui::Rect box = centred_box(frame.area(), kIntroWidth, kIntroHeight);
  tui::Clear{}.render(box, frame.buffer());
  const tui::Paragraph intro{
      .text = tui::Text{intro_lines(), kTextStyle},
      .block = tutorial_block(tui::Line::styled(" Tutorial (5 Minutes Long) ", kTitleStyle)),
      .alignment = tui::Alignment::Center,
      .wrap = tui::Wrap{.trim = true},
  };
  frame.render_widget(intro, box);
}

void draw_tutorial_callout(tui::Frame& frame, const app::AppState& state) {
  const settings::OnboardingConfig& tutorial = state.ui.settings.onboarding;
  if (!tutorial.current_step) return;
  const settings::OnboardingStep step = *tutorial.current_step;
  const tui::Rect area = frame.area();
  // In an 80 x 24 area at the origin the callout is 50 x 8 and starts at column 28, row 1, which
  // leaves two columns free at the right. In an area 30 wide it shrinks to 26 and starts at column
  // 2. An area of 4 columns or fewer gives width 0, and the empty-box test below ends the drawing.
  const std::uint16_t w = std::min(core::saturating_sub<std::uint16_t>(area.width, 4), kCalloutWidth);
  const std::uint16_t h = std::min(core::saturating_sub<std::uint16_t>(area.height, 2), kCalloutHeight);
  const auto x = static_cast<std::uint16_t>(area.x + core::saturating_sub<std::uint16_t>(area.width, w + 2));
  const tui::Rect box = tui::Rect::clamped(x, static_cast<std::uint16_t>(area.y + 1), w, h).intersection(area);
  if (box.is_empty()) return;
  tui::Buffer& buffer = frame.buffer();
  tui::Clear{}.render(box, buffer);

  tui::Block block = tutorial_block(tui::Line::styled(
      fmt::format(" Tutorial ({}/{}) ", static_cast<std::size_t>(step) + 1, settings::kOnboardingStepCount),
      kTitleStyle));
  // The percentage follows the number of completed steps, while the title shows the position of
  // the current one, so the two need not move together.
  const std::string progress = fmt::format(" quit │ {}% ", callout_percent(tutorial.completed_steps.size()));
  block.title_bottom = tui::Line{{tui::Span::raw(" "), tui::Span::styled("[,]", text::kKeyStyle),
                                  tui::Span::styled(progress, {.fg = kBlue})}};
  block.render(box, buffer);
  // The first inner takes off the border and the second a margin of one cell, so a full 50 x 8 box
  // leaves 46 x 4 for the text.
  const tui::Rect text_area = block.inner(box).inner(1, 1);
  if (text_area.is_empty()) return;

  const StepText& texts = kStepTexts[static_cast<std::size_t>(step)];
  const tui::Paragraph body{
      .text = tui::Text{callout_lines(texts, step_text(step, state), text_area.width, text_area.height), kTextStyle},
      .wrap = tui::Wrap{.trim = true},
  };
  frame.render_widget(body, text_area);
}

void draw_tutorial_complete(tui::Frame& frame, const app::Celebration& celebration, std::uint64_t now) {
  tui::Buffer& buffer = frame.buffer();
  const tui::Rect box = centred_box(frame.area(), kCompleteWidth, kCompleteHeight);
  // The loops below and the sparks write single cells, so they stay within the part of the box
  // that the buffer really has.
  const tui::Rect clip = box.intersection(buffer.area());
  tui::Clear{}.render(box, buffer);
  for (std::uint16_t y = clip.top(); y < clip.bottom(); ++y) {
    for (std::uint16_t x = clip.left(); x < clip.right(); ++x) buffer.set_symbol(x, y, " ", {.bg = kBackground});
  }
  // A tick earlier than the start counts as 0, so the trophy and the texts wait and do not appear
  // at once.
  const std::uint64_t elapsed = core::saturating_sub(now, celebration.start_tick);
  // The sparks are drawn before the trophy and the texts, which overwrite them where they meet.
  draw_sparks(buffer, box, clip, celebration, now);

  // At the full height of 30 the content starts 8 rows below the box's top. Boxes of 14 rows or
  // fewer start it at their first row, and whatever does not fit is clipped.
  const std::int64_t top = box.y + core::saturating_sub(box.height, kCompleteContentHeight) / 2;
  if (elapsed >= 50) {
    // In double: at 56 ticks the progress is exactly 0.3 and shows no trophy.
    const double progress = std::min(static_cast<double>(elapsed - 50) / 20.0, 1.0);
    // The trophy appears whole and does not fade in: tick 57 gives 0.35 and is the first to pass.
    // The sparks have the box to themselves until then.
    if (progress > 0.3) {
      const std::int64_t x = box.x + core::saturating_sub<std::size_t>(box.width, kTrophyWidth) / 2;
      for (std::size_t row = 0; row < kTrophy.size(); ++row) {
        put_clipped(buffer, clip, x, top + static_cast<std::int64_t>(row), kTrophy[row],
                    {.fg = kTrophyYellow, .bg = kBackground});
      }
    }
  }
  if (elapsed >= 70) {
    // The sine's sign flips about every 21 ticks, which makes the title blink. It starts white at
    // tick 70 and is in the accent colour from tick 84 to 104.
    const bool lit = std::sin(static_cast<double>(elapsed) * 0.15) > 0.0;
    put_centred(buffer, box, clip, top + 11, "TUTORIAL COMPLETE!", lit ? kAccent : kWhite);
    put_centred(buffer, box, clip, top + 13, "[ENTER] Continue", kAccent);
    put_centred(buffer, box, clip, top + 15, "Restart anytime in Settings", kGrey);
  }
}

}  // namespace ui::tutorial
