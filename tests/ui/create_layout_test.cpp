/*
 * Checks which layout the CREATE screen picks and how it cuts its body into panes. The choice is
 * tested first as a plain function of two flags and the navigation history, then the pane
 * rectangles for a given kind and body. Last, the same choice is made from a full app state, where
 * the flags come from the trim view and the loop slots. An open trim view beats a capture, and a
 * capture beats the route.
 */
#include "ui/create_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"

namespace {

using app::PadView;
using app::Route;
using app::SlotView;
using ui::CreateLayoutKind;
using Kind = ui::CreateLayoutKind;

// Each step goes through navigate, so the earlier routes become the history that the layout choice
// may look back into. An empty list leaves the start route current.
app::Location location_through(const std::vector<Route>& routes) {
  app::Location location;
  for (const Route& route : routes) location.navigate(route);
  return location;
}

// Routes without a layout of their own (channel, dialog, trim) fall back to the latest pads, loops
// or scenes route in the history. The fallback keeps the section and drops the panel: a dialog
// over scene details gives Scene, not SceneDetails. Flatten gives Browse while it is current but
// is passed over in the history, so trim after flatten after pads gives Mixer.
TEST(ui_create_layout, TheFirstRuleThatAppliesDecides) {
  struct Case {
    const char* name;
    bool trim_open;
    bool capturing;
    std::vector<Route> routes;  // navigated in order; the last is current
    Kind kind;
  };
  const Case cases[] = {
      {"pads root", false, false, {Route::Pads{0, PadView::Root}}, Kind::Mixer},
      {"pads chop", false, false, {Route::Pads{4, PadView::Chop}}, Kind::Mixer},
      {"pads browser", false, false, {Route::Pads{2, PadView::Browser}}, Kind::Browse},
      {"pads details", false, false, {Route::Pads{2, PadView::Details}}, Kind::Browse},
      {"loops root", false, false, {Route::Loops{1, SlotView::Root}}, Kind::Loop},
      {"loops editor", false, false, {Route::Loops{1, SlotView::Editor}}, Kind::Loop},
      {"loops browser", false, false, {Route::Loops{1, SlotView::Browser}}, Kind::Browse},
      {"loops details", false, false, {Route::Loops{1, SlotView::Details}}, Kind::LoopDetails},
      {"scenes root", false, false, {Route::Scenes{3, SlotView::Root}}, Kind::Scene},
      {"scenes editor", false, false, {Route::Scenes{3, SlotView::Editor}}, Kind::Scene},
      {"scenes browser", false, false, {Route::Scenes{3, SlotView::Browser}}, Kind::Browse},
      {"scenes details", false, false, {Route::Scenes{3, SlotView::Details}}, Kind::SceneDetails},
      {"flatten after loops", false, false, {Route::Loops{1, SlotView::Root}, Route::Flatten{}}, Kind::Browse},
      {"channel after pads then loops",
       false,
       false,
       {Route::Pads{0, PadView::Browser}, Route::Loops{2, SlotView::Editor}, Route::Channel{2, false}},
       Kind::Loop},
      {"dialog after scenes", false, false, {Route::Scenes{0, SlotView::Details}, Route::modal(app::ModalRoute::Quantize)},
       Kind::Scene},
      {"trim route after flatten, pads older",
       false,
       false,
       {Route::Pads{0, PadView::Root}, Route::Flatten{}, Route::Trim{"/a/kick.wav"}},
       Kind::Mixer},
      // The start route stays current: an empty history under a dialog.
      {"dialog with no history", false, false, {}, Kind::Mixer},
      {"capture beats the browser", false, true, {Route::Pads{0, PadView::Browser}}, Kind::Capture},
      {"capture beats the scenes", false, true, {Route::Scenes{0, SlotView::Root}}, Kind::Capture},
      {"trim beats capture", true, true, {Route::Pads{0, PadView::Browser}}, Kind::Trim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::Location location = location_through(c.routes);
    // This case needs replace, because navigate would put the start route into the history. It is
    // picked out by its name, so renaming the table entry means changing this string too.
    if (std::string(c.name) == "dialog with no history") location.replace(Route::modal(app::ModalRoute::Settings));
    // Comparing the names instead of the enum values makes a failure readable.
    EXPECT_EQ(ui::debug_name(ui::create_layout_kind(c.trim_open, c.capturing, location)), ui::debug_name(c.kind));
  }
}

TEST(ui_create_layout, PaneGeometry) {
  // The body starts at row 1, and the panes are in screen coordinates, not relative to the body:
  // the first pane starts at row 1 as well.
  const tui::Rect body{0, 1, 100, 40};
  {
    SCOPED_TRACE("capture: 12 history rows, loop visualizer and mixer halves");
    // The history takes 12 of the 40 rows, so the lower panes start at row 13 and are 28 high.
    const auto layout = ui::layout_areas(Kind::Capture, body);
    EXPECT_EQ(layout.output_history, (tui::Rect{0, 1, 100, 12}));
    EXPECT_EQ(layout.loop_visualizer, (tui::Rect{0, 13, 50, 28}));
    EXPECT_EQ(layout.mixer, (tui::Rect{50, 13, 50, 28}));
    // A pane that the layout doesn't use keeps an empty rectangle.
    EXPECT_TRUE(layout.browser.is_empty());
  }
  {
    SCOPED_TRACE("scene details");
    const auto layout = ui::layout_areas(Kind::SceneDetails, body);
    EXPECT_EQ(layout.scene_visualizer, (tui::Rect{0, 13, 50, 28}));
    EXPECT_TRUE(layout.loop_visualizer.is_empty());
  }
  {
    SCOPED_TRACE("mixer: 9 history rows, ten strips");
    // 105 columns over ten strips is 10.5 each, so the widths differ: the first strip covers
    // columns 0 to 9, the second 10 to 20. The last must end exactly at 105, with no column lost
    // to rounding.
    const auto layout = ui::layout_areas(Kind::Mixer, {0, 1, 105, 40});
    EXPECT_EQ(layout.output_history, (tui::Rect{0, 1, 105, 9}));
    EXPECT_EQ(layout.mixer_strips[0], (tui::Rect{0, 10, 10, 31}));
    EXPECT_EQ(layout.mixer_strips[1], (tui::Rect{10, 10, 11, 31}));
    EXPECT_EQ(layout.mixer_strips[9].x + layout.mixer_strips[9].width, 105);
  }
  {
    SCOPED_TRACE("loop and scene layouts");
    // Both have the 9 history rows of the mixer layout, which leaves 31 rows from row 10 on, here
    // as one pane over the full width.
    EXPECT_EQ(ui::layout_areas(Kind::Loop, body).loop_visualizer, (tui::Rect{0, 10, 100, 31}));
    EXPECT_EQ(ui::layout_areas(Kind::Scene, body).scene_visualizer, (tui::Rect{0, 10, 100, 31}));
  }
  {
    SCOPED_TRACE("browse: details over the browser");
    // An odd height shows where the spare row goes: 41 splits into 20 for the details and 21 for
    // the browser.
    const auto layout = ui::layout_areas(Kind::Browse, {0, 1, 100, 41});
    EXPECT_EQ(layout.details, (tui::Rect{0, 1, 100, 20}));
    EXPECT_EQ(layout.browser, (tui::Rect{0, 21, 100, 21}));
  }
  {
    SCOPED_TRACE("trim: a 4-row header that shows both of its lines, the hint bar 2 rows");
    // Header and hint bar have fixed heights and the waveform gets the rest: 40 - 4 - 2 = 34.
    const auto layout = ui::layout_areas(Kind::Trim, body);
    EXPECT_EQ(layout.trim_header, (tui::Rect{0, 1, 100, 4}));
    EXPECT_EQ(layout.trim_waveform, (tui::Rect{0, 5, 100, 34}));
    EXPECT_EQ(layout.trim_hint, (tui::Rect{0, 39, 100, 2}));
  }
  {
    SCOPED_TRACE("an empty body gives empty panes");
    for (const Kind kind : {Kind::Trim, Kind::Capture, Kind::Mixer, Kind::Browse}) {
      // The fixed heights, such as the 12 history rows, must shrink to nothing here instead of
      // reaching past the body.
      const auto layout = ui::layout_areas(kind, {3, 3, 0, 0});
      EXPECT_TRUE(layout.output_history.is_empty() && layout.browser.is_empty() && layout.details.is_empty() &&
                  layout.trim_waveform.is_empty() && layout.mixer_strips[0].is_empty());
    }
  }
}

TEST(ui_create_layout, ReadsTheTrimViewAndTheLoopSlotsOfTheState) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.location.navigate(Route::Pads{0, PadView::Browser});
  const tui::Rect body{0, 0, 80, 20};
  EXPECT_EQ(ui::create_layout(state, body).kind, Kind::Browse);

  // One armed slot is enough, wherever it sits, and the route is still the pads browser.
  state.services.loops.slots()[6].state = loops::LoopState::Armed{};
  EXPECT_EQ(ui::create_layout(state, body).kind, Kind::Capture);
  // Once the slot is stopped the browser layout is back, so the kind follows the slots on each
  // call.
  state.services.loops.slots()[6].state = loops::LoopState::Stopped{};
  EXPECT_EQ(ui::create_layout(state, body).kind, Kind::Browse);

  // The route doesn't change here either: the trim view being present is what switches the layout.
  state.ui.trim_view.emplace();
  state.ui.trim_view->path = "/tmp/kick.wav";
  EXPECT_EQ(ui::create_layout(state, body).kind, Kind::Trim);
}

}  // namespace
