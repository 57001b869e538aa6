/*
 * Checks which key hints the footer offers and how it draws them beside a status message. The
 * choice is tested without a screen: plain inputs go through pairs_for, and the resulting pairs
 * are joined into one string and compared. The drawing tests start from an application state
 * instead and render a single row, where the hints are cut at the edge and the status takes its
 * place on the right. Both halves share the expected pads hints, so a change to that text shows up
 * in the case table and in the drawn row.
 */
#include "ui/footer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "tui/dump.hpp"
#include "tui/unicode.hpp"

namespace {

using app::AppTab;
using app::Route;
using ui::footer::FooterInputs;
using ui::footer::LearnGroup;
using ui::footer::LearnMenu;
using ui::footer::LearnPhase;
using ui::footer::MidiLearnInputs;
using ui::footer::ScenePlay;

// "[KEY] label" pairs joined by two spaces, as help_line draws them.
std::string text_of(const std::vector<ui::modal::KeyHint>& pairs) {
  std::string text;
  for (const auto& pair : pairs) {
    if (!text.empty()) text += "  ";
    text += "[" + std::string(pair.key) + "] " + std::string(pair.label);
  }
  return text;
}

// The name goes into the failure trace; expected is the whole row as text_of writes it.
struct FooterCase {
  std::string_view name;
  FooterInputs inputs;
  std::string expected;
};

// Sets the route alone and leaves the other inputs at their defaults, so a case shows only what
// differs from them.
FooterInputs create_on(Route route) {
  FooterInputs inputs;
  inputs.route = std::move(route);
  return inputs;
}

// Changes its own copy and returns it, which lets a case be written in place inside the table
// without a named variable or an effect on its neighbours.
template <typename Change>
FooterInputs with(FooterInputs inputs, Change change) {
  change(inputs);
  return inputs;
}

// The row for the pads route with nothing playing and jump mode off. The drawing tests expect it
// from a new fixture too.
constexpr std::string_view kPadsHints =
    "[←/→] pad  [0-9] trigger  [SPACE] play  [ENTER] edit  [DEL] clear  [c] chop  [j] jump: off  [,] settings  "
    "[CTRL+C] quit";
// The fallback row, for routes that have no hints of their own.
constexpr std::string_view kOtherHints =
    "[↑/↓] move  [ENTER] open  [←] back  [ESC] mixer  [SPACE] play  [?] help  [Q] quit";

// Several inputs can ask for a row at once, so the table also fixes their order: an open trim view
// wins over the pads route, search over the channel detail, and the PERFORM and MIDI tabs over the
// route beneath them.
TEST(UiFooterTest, CaseTable) {
  const Route pads = Route::Pads{};
  const Route confirm = Route::modal(app::ModalRoute::Confirm);
  // The route alone does not decide the row. Pads with the chop panel still gives the plain pads
  // hints, and only the chop_view flag switches to the chop ones. The pads browser and the scenes
  // editor end in the fallback, while the loops editor has its own row.
  const std::vector<FooterCase> cases{
      {"pads root", create_on(pads), std::string(kPadsHints)},
      {"pads chop panel, chop view closed", create_on(Route::Pads{2, app::PadView::Chop}), std::string(kPadsHints)},
      {"pads with a loop playing",
       with(create_on(pads), [](FooterInputs& i) { i.any_loop_playing = true; }),
       "[←/→] pad  [0-9] trigger  [SPACE] stop  [ENTER] edit  [DEL] clear  [c] chop  [j] jump: off  [,] settings  "
       "[CTRL+C] quit"},
      {"pads with jump mode", with(create_on(pads), [](FooterInputs& i) { i.jump_mode = true; }),
       "[←/→] pad  [0-9] trigger  [SPACE] play  [ENTER] edit  [DEL] clear  [c] chop  [j] jump: on  [,] settings  "
       "[CTRL+C] quit"},
      {"pads with the chop view", with(create_on(pads), [](FooterInputs& i) { i.chop_view = true; }),
       "[0-9] play chop  [c] exit chop  [g] gate  [SHIFT+C] chop again  [←/→] pad"},
      {"pads browser", create_on(Route::Pads{0, app::PadView::Browser}), std::string(kOtherHints)},
      {"trim over pads", with(create_on(pads), [](FooterInputs& i) { i.trim_view_open = true; }), "[ESC] exit trim"},
      {"search wins over channel detail", with(create_on(pads),
                                                [](FooterInputs& i) {
                                                  // Both flags are set on purpose: with either one
                                                  // alone the case would say nothing about which comes
                                                  // first.
                                                  i.search_open = true;
                                                  i.channel_detail_open = true;
                                                }),
       "[↑/↓] select  [ENTER] go to file  [ESC] cancel"},
      {"channel detail", with(create_on(Route::Channel{1, false}), [](FooterInputs& i) { i.channel_detail_open = true; }),
       "[ESC] close  [←/→] switch  [0-9] assign  [C] chop  [↑/↓] control"},
      {"channel detail with chops", with(create_on(Route::Channel{1, true}),
                                         [](FooterInputs& i) {
                                           i.channel_detail_open = true;
                                           // The same flag that changes the pads row changes this
                                           // one: digits trigger instead of assign, and the gate
                                           // and chop editing keys appear.
                                           i.chop_view = true;
                                         }),
       "[ESC] close  [←/→] switch  [0-9] trigger  [C] exit chop  [g] gate  [SHIFT+C] edit chops  [↑/↓] control"},
      {"loops editor", create_on(Route::Loops{3, app::SlotView::Editor}),
       "[←/→] loop  [SPACE] play  [ENTER] edit  [DEL] clear  [r] record  [s] solo  [h] 0.5x  [e] 2x  [d] dup  [c] cp"},
      {"scenes root", create_on(Route::Scenes{}),
       "[←/→] scene  [SPACE] play scene  [ENTER] edit  [DEL] clear  [b] bounce from here"},
      {"scenes editor falls to the last cases", create_on(Route::Scenes{0, app::SlotView::Editor}),
       std::string(kOtherHints)},
      {"a dialog route", create_on(confirm), std::string(kOtherHints)},
      {"a dialog over the flatten list", with(create_on(confirm), [](FooterInputs& i) { i.flatten_shown = true; }),
       "[↑/↓] move  [SPACE] play  [ESC] mixer  [SHIFT+A] exit  [?] help  [Q] quit"},
      {"PERFORM", with(create_on(pads), [](FooterInputs& i) { i.tab = AppTab::Perform; }),
       "[E] edit  [B] bank  [K] kill  [Q] quantize  [P] profiles  [TAB] create"},
      {"MIDI without a learn state", with(create_on(pads), [](FooterInputs& i) { i.tab = AppTab::Midi; }),
       "[ESC] close"},
      {"MIDI listening with no mappings", with(create_on(pads),
                                                [](FooterInputs& i) {
                                                  i.tab = AppTab::Midi;
                                                  // A default MidiLearnInputs is the listening phase
                                                  // without mappings. With nothing to select or clear,
                                                  // only ESC is left, the same row as without a learn
                                                  // state.
                                                  i.midi_learn = MidiLearnInputs{};
                                                }),
       "[ESC] close"},
      {"MIDI listening with mappings", with(create_on(pads),
                                             [](FooterInputs& i) {
                                               i.tab = AppTab::Midi;
                                               // ConfirmReplace goes through the same row as
                                               // listening; has_mappings is what adds the select,
                                               // edit and clear keys.
                                               i.midi_learn = MidiLearnInputs{.phase = LearnPhase::ConfirmReplace,
                                                                              .has_mappings = true};
                                             }),
       "[↑/↓] select  [ENTER] edit  [DEL] clear  [ESC] close"},
      {"MIDI top menu", with(create_on(pads),
                             [](FooterInputs& i) {
                               i.tab = AppTab::Midi;
                               // The menu is left at its default, the top one, where ENTER opens a
                               // further menu.
                               i.midi_learn = MidiLearnInputs{.phase = LearnPhase::ChooseAction};
                             }),
       "[↑/↓] select  [ENTER] open  [DEL] clear  [ESC] back"},
      {"MIDI pads slot menu", with(create_on(pads),
                                   [](FooterInputs& i) {
                                     i.tab = AppTab::Midi;
                                     // In a slot menu the group decides what ENTER says: "open"
                                     // for pads, but "assign" for loops in the next case.
                                     i.midi_learn = MidiLearnInputs{
                                         .phase = LearnPhase::ChooseAction, .menu = LearnMenu::SlotMenu, .group = LearnGroup::Pads};
                                   }),
       "[↑/↓] select  [ENTER] open  [DEL] clear  [ESC] back"},
      {"MIDI loops slot menu", with(create_on(pads),
                                    [](FooterInputs& i) {
                                      i.tab = AppTab::Midi;
                                      i.midi_learn = MidiLearnInputs{
                                          .phase = LearnPhase::ChooseAction, .menu = LearnMenu::SlotMenu, .group = LearnGroup::Loops};
                                    }),
       "[↑/↓] select  [ENTER] assign  [DEL] clear  [ESC] back"},
      {"MIDI transport menu", with(create_on(pads),
                                   [](FooterInputs& i) {
                                     i.tab = AppTab::Midi;
                                     i.midi_learn =
                                         MidiLearnInputs{.phase = LearnPhase::ChooseAction, .menu = LearnMenu::TransportMenu};
                                   }),
       "[↑/↓] select  [ENTER] assign  [DEL] clear  [ESC] back"},
  };
  for (const FooterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing one joined string checks keys, labels, their order and their number together.
    EXPECT_EQ(text_of(ui::footer::pairs_for(c.inputs)), c.expected);
  }
}

// The label depends on three inputs. A cued selection gives "stop now" with or without an active
// scene, but SecondCued does so only while a scene is active. "cue" needs the selected scene to be
// both active and playing; the other cases here give "play scene".
TEST(UiFooterTest, SceneActionLabel) {
  struct Case {
    std::string_view name;
    bool active_scene;
    bool selected_is_active;
    ScenePlay selected;
    std::string_view expected;
  };
  const std::vector<Case> cases{
      {"no active, empty", false, false, ScenePlay::Empty, "play scene"},
      {"no active, cued", false, false, ScenePlay::Cued, "stop now"},
      {"no active, cued with launch", false, false, ScenePlay::CuedWithLaunch, "stop now"},
      {"no active, second cued", false, false, ScenePlay::SecondCued, "play scene"},
      {"active, second cued", true, false, ScenePlay::SecondCued, "stop now"},
      {"active, selected cued", true, false, ScenePlay::Cued, "stop now"},
      {"selected is active and playing", true, true, ScenePlay::Playing, "cue"},
      {"another scene playing", true, false, ScenePlay::Playing, "play scene"},
      {"selected is active, stopped", true, true, ScenePlay::Stopped, "play scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::footer::scene_action_label(c.active_scene, c.selected_is_active, c.selected), c.expected);
  }
  EXPECT_EQ(ui::footer::play_label(false), "play");
  EXPECT_EQ(ui::footer::play_label(true), "stop");
}

// Draws the footer into a buffer one line high and returns that line as text, blanks at the end
// included, so callers can check exact positions. Colours are lost, and a test that needs them has
// to keep its own buffer.
std::string footer_row(app::AppState& state, std::uint16_t width) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, 1});
  tui::Frame frame(buffer);
  ui::footer::draw_footer(frame, state, frame.area());
  return tui::text_rows(buffer).at(0);
}

TEST(UiFooterTest, DrawsHintsClippedAtTheEdge) {
  test_support::AppStateFixture fixture;
  const std::string full = " " + std::string(kPadsHints);
  // The hints take 119 cells and the leading blank one more, so they just fill the 120 and the
  // padding is empty. Longer hints need a wider row here, or the padding count drops below zero.
  // The width is measured in cells because each arrow takes several bytes.
  EXPECT_EQ(footer_row(fixture.state(), 120), full + std::string(120 - tui::display_width(full), ' '));
  const std::string cut = footer_row(fixture.state(), 30);
  // Hints are cut at the edge even inside a key name, with no ellipsis, unlike a status that is
  // too wide.
  EXPECT_EQ(cut, " [←/→] pad  [0-9] trigger  [SP");
}

TEST(UiFooterTest, StatusEndsOneCellBeforeTheEdgeAndCutsTheHints) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.status = "autoplay: on";
  const std::string row = footer_row(state, 60);
  EXPECT_TRUE(row.ends_with(" autoplay: on ")) << row;
  // The hints stop one blank before the status: 60 - 13 - 1 cells.
  state.ui.status.clear();
  // With the status cleared, a row of 46 cells shows just the part of the hints that should remain
  // beside it. Adding the blank, the 12 cells of status and the last blank gives 60 again.
  const std::string plain = footer_row(state, 46);
  EXPECT_EQ(row, plain + " autoplay: on ") << row;

  // footer_row returns only text, so the colours need a buffer that the test can read itself.
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 60, 1});
  tui::Frame frame(buffer);
  state.ui.status = "autoplay: on";
  ui::footer::draw_footer(frame, state, frame.area());
  // The status starts at 60 - 1 - 12 = 47, and cell 59 is the blank after it, which still has the
  // footer's background.
  EXPECT_EQ(buffer.cell(47, 0)->symbol(), "a");
  EXPECT_EQ(buffer.cell(47, 0)->fg, tui::rgb(235, 238, 255));
  EXPECT_EQ(buffer.cell(59, 0)->bg, ui::modal::kBackground);
}

TEST(UiFooterTest, StatusControlCharactersAreNotDrawn) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // The escape byte goes, but the printable "[2J" stays and counts towards the width of the
  // status.
  state.ui.status = "Reset failed: a\x1b[2Jb";
  const std::string row = footer_row(state, 60);
  EXPECT_EQ(row.find('\x1b'), std::string::npos);
  EXPECT_TRUE(row.ends_with("Reset failed: a[2Jb ")) << row;
}

// A status too wide for the row keeps its one blank at the edge and ends in
// "…", so the user sees that there is more.
TEST(UiFooterTest, StatusWiderThanTheRowEndsInAnEllipsis) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.status = std::string(200, 'x');
  // 18 letters, the ellipsis and the blank make 20. No hints are left, since the status takes the
  // whole row.
  EXPECT_EQ(footer_row(state, 20), std::string(18, 'x') + "… ");
  state.ui.status = "decode error: pad 8 (wide.wav): failed to create decoder: Invalid argument";
  EXPECT_EQ(footer_row(state, 40), "decode error: pad 8 (wide.wav): failed… ");
  state.ui.status = "宽宽宽宽宽宽";  // two cells each: the cut never splits one
  // Four of the six characters take 8 cells, and the ellipsis and the blank fill the 10.
  EXPECT_EQ(footer_row(state, 10), "宽宽宽宽… ");
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 10, 1});
  tui::Frame frame(buffer);
  // An area of width 0 has no room even for the ellipsis or the blank. The long status is still
  // set, and the buffer around the area must stay untouched.
  ui::footer::draw_footer(frame, state, tui::Rect{0, 0, 0, 1});
  EXPECT_EQ(tui::text_rows(buffer).at(0), std::string(10, ' '));
}

}  // namespace
