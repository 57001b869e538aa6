// The PERFORM tab: the grid's shape and cells as data (widths 11, 47 and
// 100, heights 3 and 8, seven bindings), the order of keys, cut names, the
// right pane's lines with their delays and percentages, and the body drawn
// into small and large buffers.
#include "ui/perform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

#include "feature_flags/cache.hpp"
#include "support/app_state_fixture.hpp"
#include "support/perform_fx_values.hpp"
#include "support/tui_print.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

using perform_fx::KeyBinding;
using perform_fx::PerformFxConfig;
using ::testing::ElementsAre;

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kYellow = tui::rgb(255, 200, 50);

// Most tests do not care how a key engages its effect, so they leave the default.
KeyBinding binding(std::string key, std::string preset,
                   perform_fx::FxEngagement engagement = perform_fx::FxEngagement::Intelligent) {
  return test_support::fx_binding(std::move(key), std::move(preset), engagement);
}

// Builds a single profile whose id is also the active one, so the active bindings are those of
// bank A. Bank B stays empty.
PerformFxConfig config_with(std::vector<KeyBinding> bank_a, std::vector<perform_fx::CustomPreset> customs = {}) {
  PerformFxConfig config;
  config.profiles.push_back(perform_fx::PerformFxProfile{
      .id = "default", .name = "Default", .bank_a = std::move(bank_a), .bank_b = {}, .custom_presets = std::move(customs)});
  config.active_profile_id = "default";
  return config;
}

// The keys run backwards from "g" to "a", so the order given is not the order in which the grid
// lists them.
std::vector<KeyBinding> seven_bindings() {
  std::vector<KeyBinding> bindings;
  for (const char* key : {"g", "f", "e", "d", "c", "b", "a"}) bindings.push_back(binding(key, "stutter"));
  return bindings;
}

std::vector<std::string> texts(const std::vector<tui::Line>& lines) {
  std::vector<std::string> out;
  for (const tui::Line& line : lines) out.push_back(ui_test::line_text(line));
  return out;
}

TEST(PerformGrid, ShapesAndCellsForTheTabWidthsAndHeights) {
  struct Case {
    std::string_view name;
    tui::Rect inner;
    ui::perform::GridShape shape;
    std::vector<tui::Rect> cells;
  };
  // A cell is 12 by 4. Columns are the width divided by 12 and at least 1: 47 gives 3 and leaves
  // 11 blank, and 11 gives 1 cut to 11. Rows are as many as the bindings need, limited by height /
  // 4 and again at least 1. At 47 by 8 that makes 3 × 2 = 6 cells, so the seventh binding is not
  // shown. At 100 wide the 8 columns hold all seven in one row, although two would fit.
  const std::vector<Case> cases{
      {"11 wide still gives one column, cut to 11", {1, 1, 11, 8}, {1, 2}, {{1, 1, 11, 4}, {1, 5, 11, 4}}},
      {"47 wide gives three columns, the last 11 cells blank",
       {1, 1, 47, 8},
       {3, 2},
       {{1, 1, 12, 4}, {13, 1, 12, 4}, {25, 1, 12, 4}, {1, 5, 12, 4}, {13, 5, 12, 4}, {25, 5, 12, 4}}},
      {"100 wide holds all seven in one row",
       {0, 0, 100, 8},
       {8, 1},
       {{0, 0, 12, 4}, {12, 0, 12, 4}, {24, 0, 12, 4}, {36, 0, 12, 4}, {48, 0, 12, 4}, {60, 0, 12, 4}, {72, 0, 12, 4}}},
      {"3 high keeps one row, cut to 3", {0, 0, 47, 3}, {3, 1}, {{0, 0, 12, 3}, {12, 0, 12, 3}, {24, 0, 12, 3}}},
  };
  const PerformFxConfig config = config_with(seven_bindings());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 7 must agree with the number of bindings built above, since the shape is worked out from
    // the count alone.
    EXPECT_EQ(ui::perform::grid_shape(c.inner, 7), c.shape);
    std::vector<tui::Rect> areas;
    for (const auto& cell : ui::perform::grid_cells(c.inner, config.active_bindings(), config)) areas.push_back(cell.area);
    EXPECT_EQ(areas, c.cells);
  }
}

TEST(PerformGrid, KeysSortByBytesAndShowUpperCase) {
  // Sorting uses the keys as stored, and upper case comes before lower case in bytes. So "A"
  // leads, the F keys follow and "a" comes after them, although both show as [A]. The two "a"
  // bindings carry different presets to make their order visible.
  const PerformFxConfig config = config_with({binding("b", "stutter"), binding("a", "dub_echo"), binding("A", "kill"),
                                              binding("a", "stutter"), binding("F10", "x"), binding("F4", "x")});
  std::vector<std::string> firsts;
  // 120 columns make ten cells in a single row, enough for all six bindings.
  for (const auto& cell : ui::perform::grid_cells({0, 0, 120, 4}, config.active_bindings(), config)) {
    // Five bytes take in the longest key label here, "[F10]", and leave out the engagement letter
    // at the far end.
    firsts.push_back(ui_test::line_text(cell.lines[0]).substr(0, 5) + "|" + ui_test::line_text(cell.lines[1]));
  }
  // Equal keys keep their order; "F10" sorts before "F4" byte by byte.
  EXPECT_THAT(firsts, ElementsAre("[A]  |kill", "[F10]|x", "[F4] |x", "[A]  |Dub Echo", "[A]  |Stutter", "[B]  |Stutter"));
}

TEST(PerformGrid, ACellsLinesPlaceTheGlyphInTheLastColumn) {
  const std::vector<tui::Line> lines =
      ui::perform::cell_lines(binding("x", "filter_sweep_up", perform_fx::FxEngagement::AlwaysHold), "Filter Sweep Up", 10);
  // The key takes 3 columns and the letter 1, so 6 spaces fill up the 10. The name is cut to 9
  // characters and the ellipsis.
  EXPECT_THAT(texts(lines), ElementsAre("[X]      H", "Filter Sw…", "1/8"));
  EXPECT_EQ(lines[0].spans.front().style.fg, kAccent);
  // The letters for hold and for intelligent differ in colour as well: grey here, the accent
  // colour below.
  EXPECT_EQ(lines[0].spans.back().style.fg, kGrey);
  EXPECT_EQ(lines[2].spans.front().style.fg, kGrey);
  const auto intelligent = ui::perform::cell_lines(binding("q", "x"), "x", 10);
  EXPECT_EQ(ui_test::line_text(intelligent[0]), "[Q]      I");
  EXPECT_EQ(intelligent[0].spans.back().style.fg, kAccent);
  // The label and letter need 6 columns and get 4. The padding drops to zero instead of going
  // negative, and the line is returned longer than asked, to be cut when it is drawn.
  const auto toggle = ui::perform::cell_lines(binding("F12", "x", perform_fx::FxEngagement::AlwaysToggle), "x", 4);
  EXPECT_EQ(ui_test::line_text(toggle[0]), "[F12]T");  // no room for spaces
}

TEST(PerformGrid, NamesLongerInBytesThanTheWidthAreCut) {
  struct Case {
    std::string_view name;
    std::uint16_t width;
    std::string expected;
  };
  // Whether to cut is decided by bytes, but the cut itself counts characters: width − 1 of them
  // are kept and an ellipsis follows. "Échos" has 6 bytes against a width of 5, so it becomes
  // "Écho…" although its 5 characters would fit. This way no character is split. Width 0 still
  // gives the ellipsis, one cell more than asked.
  const std::vector<Case> cases{
      {"Dub Echo", 8, "Dub Echo"},  // exactly the width
      {"Dub Echo!", 8, "Dub Ech…"},
      {"Éé", 3, "Éé…"},  // four bytes in three cells: cut by bytes
      {"Éé", 4, "Éé"},
      {"Échos", 5, "Écho…"},
      {"abc", 1, "…"},
      {"abc", 0, "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::perform::fitted_name(c.name, c.width), c.expected);
  }
}

TEST(PerformGrid, NamesComeFromBuiltInsThenCustomPresetsThenTheId) {
  const PerformFxConfig config = config_with({}, {test_support::fx_custom_preset("custom_stutter_1", "stutter", "Mine")});
  EXPECT_EQ(ui::perform::preset_display_name("stutter", config), "Stutter");
  EXPECT_EQ(ui::perform::preset_display_name("custom_stutter_1", config), "Mine");
  EXPECT_EQ(ui::perform::preset_display_name("custom_stutter_2", config), "custom_stutter_2");
  // Custom presets belong to a profile. Without an active one the same id finds no name and is
  // shown as it is.
  PerformFxConfig inactive = config;
  inactive.active_profile_id.reset();
  EXPECT_EQ(ui::perform::preset_display_name("custom_stutter_1", inactive), "custom_stutter_1");
}

TEST(PerformPane, LinesForBankQuantizePendingAndActiveEffects) {
  const PerformFxConfig config = config_with({});
  struct Case {
    std::string_view name;
    bool bank_b;
    perform_fx::FxQuantize quantize;
    std::optional<perform_fx::FxStatus> status;
    std::uint32_t rate;
    std::vector<std::string> expected;
  };
  // The third value of an active effect chooses its mark: 0 is ●, 1 is ○ and 2 is ×. The levels
  // cover plain, rounded, capped and negative percentages. Neither "custom_x_1" nor "lost" is
  // known to the config, so both show their id.
  const perform_fx::FxStatus busy{
      .active = {{"dub_echo", 0.5f, 0}, {"soft_duck", 0.005f, 2}, {"stutter", 3.0f, 1}, {"lost", -0.2f, 0}},
      .pending = {{"stutter", 22050}, {"custom_x_1", 0}}};
  // Pending effects come before the active ones, with an empty line after them even if none are
  // active. "No active effects" appears only when both lists are empty, and a missing status reads
  // the same as an empty one.
  const std::vector<Case> cases{
      {"nothing reported", false, perform_fx::FxQuantize::Off, std::nullopt, 44100,
       {"Bank A", "Quantize: Off", "", "No active effects"}},
      {"an empty status", true, perform_fx::FxQuantize::Next2Bars, perform_fx::FxStatus{}, 44100,
       {"Bank B", "Quantize: Next 2 Bars", "", "No active effects"}},
      {"pending and active at 44.1 kHz", false, perform_fx::FxQuantize::NextGrid, busy, 44100,
       {"Bank A", "Quantize: Next Grid", "", "⏳ Queued: Stutter @ +500ms", "⏳ Queued: custom_x_1 @ +0ms", "",
        "● Dub Echo (50%)", "× Soft Duck (1%)", "○ Stutter (255%)", "● lost (0%)"}},
      {"the delay at 48 kHz", false, perform_fx::FxQuantize::Off,
       perform_fx::FxStatus{.active = {}, .pending = {{"stutter", 22050}}}, 48000,
       {"Bank A", "Quantize: Off", "", "⏳ Queued: Stutter @ +459ms", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view only points to the status, so the case must outlive it. A missing status is passed
    // as a pointer to an empty optional.
    const ui::perform::ActiveFxView view{.bank_b = c.bank_b, .quantize = c.quantize, .status = &c.status, .output_rate = c.rate};
    const std::vector<tui::Line> lines = ui::perform::active_fx_lines(view, config);
    EXPECT_EQ(texts(lines), c.expected);
  }
  // A named optional is needed because the view takes its address.
  const std::optional<perform_fx::FxStatus> status = busy;
  const auto lines = ui::perform::active_fx_lines({.bank_b = false, .quantize = perform_fx::FxQuantize::NextBar,
                                                   .status = &status, .output_rate = 44100},
                                                  config);
  EXPECT_EQ(lines[0].spans[0].style.fg, kAccent);
  EXPECT_EQ(lines[1].spans[0].style.fg, kAccent);  // not Off
  EXPECT_EQ(lines[3].spans[0].style.fg, kYellow);
  EXPECT_EQ(lines[6].spans[0].style.fg, kAccent);  // running
  EXPECT_EQ(lines[7].spans[0].style.fg, kGrey);    // killed
}

TEST(PerformPane, DelaysAndPercentagesRound) {
  EXPECT_EQ(ui::perform::delay_ms(22050, 44100), 500u);
  // 22050 / 48 is 459.375, rounded down here; the next two calls stand on either side of the half.
  EXPECT_EQ(ui::perform::delay_ms(22050, 48000), 459u);
  EXPECT_EQ(ui::perform::delay_ms(24, 48000), 1u);  // 0.5 ms rounds up
  EXPECT_EQ(ui::perform::delay_ms(23, 48000), 0u);
  EXPECT_EQ(ui::perform::delay_ms(44100, 0), 1000u);  // no rate: 44.1 kHz
  // Multiplying this frame count by 1000 would not fit in 64 bits, so the result stops at the
  // largest value instead of wrapping to a small delay.
  EXPECT_EQ(ui::perform::delay_ms(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(ui::perform::level_percent(0.005f), 1u);
  EXPECT_EQ(ui::perform::level_percent(0.5f), 50u);
  // 300 % is capped at 255, and negative levels stop at 0.
  EXPECT_EQ(ui::perform::level_percent(3.0f), 255u);
  EXPECT_EQ(ui::perform::level_percent(-1.0f), 0u);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the
  // conversion.
  EXPECT_EQ(ui::perform::level_percent(std::numeric_limits<float>::quiet_NaN()), 0u);
}

// Draws the body from the fixture's state and keeps the buffer, so a test can look up cells after
// the call. A test changes the state first and draws afterwards, and each drawing starts from an
// empty buffer.
class PerformBodyTest : public ::testing::Test {
 protected:
  std::string draw(std::uint16_t w, std::uint16_t h) {
    buffer = tui::Buffer::empty({0, 0, w, h});
    ui::perform::draw_perform_body(buffer, buffer.area(), fixture.state());
    return ui_test::screen_text(buffer);
  }
  // Gives the settings inside the state by reference, so assigning to it changes what the next
  // drawing shows.
  perform_fx::PerformFxConfig& config() { return fixture.state().ui.settings.perform_fx; }

  test_support::AppStateFixture fixture;
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 1, 1});
};

TEST_F(PerformBodyTest, WithoutBindingsTheGridSaysSoOnItsMiddleRow) {
  const std::string text = draw(100, 22);
  EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("┌ Bindings ─")) << text;
  EXPECT_NE(ui_test::row_text(buffer, 0).find("┌ Active FX ─"), std::string::npos);
  const auto where = ui_test::find_text(buffer, "No bindings configured");
  ASSERT_TRUE(where) << text;
  // The left pane takes 60 of the 100 columns and the borders leave 58 by 20 inside. The message
  // has 22 characters, so it starts at 1 + 36 / 2 = 19 on row 1 + 10 = 11.
  EXPECT_EQ(where->y, 1 + 20 / 2);
  EXPECT_EQ(where->x, 1 + (58 - 22) / 2);
  EXPECT_TRUE(ui_test::has_text(buffer, "No active effects"));
}

TEST_F(PerformBodyTest, ADanglingActiveProfileShowsNoBindings) {
  config() = config_with(seven_bindings());
  // The seven bindings still exist, but no profile has this id. The pane must report none and not
  // fall back to the first profile.
  config().active_profile_id = "gone";
  draw(100, 22);
  EXPECT_TRUE(ui_test::has_text(buffer, "No bindings configured"));
}

TEST_F(PerformBodyTest, TheGridShowsEachCellWithItsBorder) {
  KeyBinding x = binding("x", "filter_sweep_up", perform_fx::FxEngagement::AlwaysHold);
  config() = config_with({x});
  const std::string text = draw(100, 22);
  // The cell's two borders leave 10 of its 12 columns, just what the key line with its letter
  // fills.
  EXPECT_TRUE(ui_test::has_text(buffer, "│[X]      H│")) << text;
  const auto key = ui_test::find_text(buffer, "│[X]");
  const auto name = ui_test::find_text(buffer, "│Filter Sw…│");
  ASSERT_TRUE(key && name) << text;
  EXPECT_EQ(name->x, key->x);
  // Searching with the border included makes both matches start at the cell's left edge, so equal
  // columns and adjacent rows prove one cell.
  EXPECT_EQ(name->y, key->y + 1);
}

TEST_F(PerformBodyTest, ControlCharactersInNamesNeverReachTheScreen) {
  // The escape character is in the key as well as in the preset's name.
  config() = config_with({binding("\x1b", "custom_bad")},
                         {test_support::fx_custom_preset("custom_bad", "stutter", "Bad\x1b[31mName")});
  // An active effect brings the same name into the right pane, so both panes are covered by the
  // search for the escape character.
  fixture.state().ui.fx_status = perform_fx::FxStatus{.active = {{"custom_bad", 1.0f, 0}}, .pending = {}};
  const std::string text = draw(100, 22);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // Only a part of the name is searched for, short enough to come before any cut in a narrow cell.
  EXPECT_TRUE(ui_test::has_text(buffer, "Bad[31mN")) << text;
}

TEST_F(PerformBodyTest, TwoHundredBindingsInTinyFramesStayInside) {
  std::vector<KeyBinding> many;
  for (int i = 0; i < 200; ++i) many.push_back(binding(fmt::format("k{}", i), "stutter"));
  config() = config_with(many);
  // The sizes run from frames with no room inside the borders up to one with space for many cells,
  // yet fewer than the 200 bindings.
  for (const auto& [w, h] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 1}, {3, 2}, {12, 5}, {40, 9}, {200, 60}}) {
    SCOPED_TRACE(fmt::format("{}x{}", w, h));
    draw(w, h);  // clipped to the buffer; the sanitizers catch any write outside
    const tui::Rect inner{1, 1, static_cast<std::uint16_t>(w > 2 ? (w * 60 / 100) - 2 : 0),
                          static_cast<std::uint16_t>(h > 2 ? h - 2 : 0)};
    // The cells are also worked out directly, because clipping to the buffer would hide a cell
    // that reaches past the pane.
    for (const auto& cell : ui::perform::grid_cells(inner, config().active_bindings(), config())) {
      EXPECT_LE(cell.area.right(), inner.right());
      EXPECT_LE(cell.area.bottom(), inner.bottom());
    }
  }
  draw(200, 60);
  // "k0" is the first key in byte order, so it must be among the cells shown even though later
  // ones are left out.
  EXPECT_TRUE(ui_test::has_text(buffer, "[K0]"));
}

TEST_F(PerformBodyTest, TheFrameShowsThePerformTabUnderItsFlag) {
  // The flags need a named object: a temporary would be destroyed at the end of the statement,
  // before the frame is drawn.
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"perform-fx", true}});
  fixture.state().ui.tab = app::AppTab::Perform;
  fixture.state().ui.settings.onboarding.dismissed = true;  // the tutorial's callout would cover the tab's top right
  tui::Buffer frame_buffer = tui::Buffer::empty({0, 0, 100, 30});
  tui::Frame frame(frame_buffer);
  // Draws the whole screen and not just the body, so the tab bar and the choice of tab are covered
  // too.
  ui::draw(frame, fixture.state());
  // The 23 bytes are just the tab labels and the key hint, all plain ASCII, so bytes and columns
  // agree.
  EXPECT_EQ(ui_test::row_text(frame_buffer, 0).substr(0, 23), " CREATE | PERFORM [TAB]");
  EXPECT_TRUE(ui_test::has_text(frame_buffer, " Bindings "));
  EXPECT_TRUE(ui_test::has_text(frame_buffer, "Quantize: Off"));
}

}  // namespace
