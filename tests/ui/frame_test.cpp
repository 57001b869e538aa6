// The frame's fixed order, driven by a plan whose every slot records when
// it is drawn and how dimmed the screen was at that moment (the channel of
// one known RGB cell: 255, 127 after one pass, 63 after two).

#include "ui/draw.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "feature_flags/cache.hpp"
#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "tui/dump.hpp"
#include "ui/waveform_util.hpp"

namespace {

using ui::Overlay;

// Row 1 is the first row below the tab bar, so in an 80x24 frame the cell lies inside the main
// view and clear of the bar, which no slot of the plan draws. In a frame of a single row the cell
// does not exist, and whoever looks it up has to check for null.
constexpr std::uint16_t kProbeX = 5;
constexpr std::uint16_t kProbeY = 1;

// Starts from the default plan and swaps its drawers for ones that write to a log, so a test sees
// order, areas and dimming without real dialogs. The lambdas capture this: a copied or moved
// object would still write to the old one, so it has to stay in place and outlive any use of its
// plan.
class RecordingPlan {
 public:
  explicit RecordingPlan(std::set<Overlay> open = {}) : open_(std::move(open)) {
    plan_ = ui::default_frame_plan();  // keeps the dimming of each slot
    // The cast relies on the Overlay values running from 0 to kOverlayCount - 1 without gaps and
    // in the order of the overlays array. A value outside that range would keep its real drawer
    // and leave no trace in the log.
    for (std::size_t i = 0; i < ui::kOverlayCount; ++i) {
      const auto overlay = static_cast<Overlay>(i);
      ui::OverlaySlot& slot = plan_.overlays[i];
      // Whether an overlay is open is answered from the set given to the constructor, not from the
      // app state, so a test can combine overlays freely without building the state behind them.
      slot.is_open = [this, overlay](const app::AppState&) { return open_.contains(overlay); };
      slot.draw = [this, overlay](tui::Frame& frame, const app::AppState&) {
        record(frame, std::string(ui::overlay_name(overlay)));
      };
      // A slot carries a second drawer besides draw. Emptying it leaves the recording one as the
      // slot's only drawer, so the real dialog code cannot run in its place.
      slot.draw_writing_figures = {};
    }
    // The main view paints the probe white before the overlays come, which gives the dimming a
    // known start value. Its log entry has no "@" suffix, because nothing has been dimmed yet at
    // that point.
    plan_.main_view = [this](tui::Frame& frame, const app::AppState&, tui::Rect area) {
      areas.push_back(fmt::format("main {},{} {}x{}", area.x, area.y, area.width, area.height));
      paint_probe(frame);
      calls.push_back("main");
    };
    plan_.pads_row = [this](tui::Frame&, const app::AppState&, tui::Rect area, ui::PadsRowContent content) {
      areas.push_back(fmt::format("pads {},{} {}x{}", area.x, area.y, area.width, area.height));
      // The pads row is shared by pads and chops, so the log entry names the content that was
      // asked for. That is how a test tells the two split layouts apart, since their calls are
      // otherwise the same.
      calls.push_back(content == ui::PadsRowContent::Pads ? "pads" : "chops");
    };
    plan_.loops_row = area_recorder("loops");
    plan_.scenes_row = area_recorder("scenes");
    plan_.perform_body = area_recorder("perform");
    plan_.midi_tab = area_recorder("midi");
    plan_.footer = area_recorder("footer");
    // These three questions read the public flags at draw time, so a test may set the flags after
    // construction as long as it does so before drawing.
    plan_.any_pad_loaded = [this](const app::AppState&) { return pad_loaded; };
    plan_.recorder_open = [this](const app::AppState&) { return recorder_open; };
    // The recorder view stands in for the main view, so it has to paint the probe itself. Without
    // that the overlays above it would have no white cell to measure.
    plan_.recorder_view = [this](tui::Frame& frame, const app::AppState&) {
      paint_probe(frame);
      calls.push_back("recorder");
    };
    plan_.input_device_open = [this](const app::AppState&) { return input_device_open; };
    plan_.input_device_modal = [this](tui::Frame& frame, const app::AppState&) { record(frame, "input-device"); };
  }

  const ui::FramePlan& plan() const { return plan_; }

  bool pad_loaded = false;
  bool recorder_open = false;
  bool input_device_open = false;
  std::vector<std::string> calls;
  std::vector<std::string> areas;

 private:
  // The name is captured by value because the returned drawer outlives this call. Areas are logged
  // as "name x,y WxH", for example "footer 0,23 80x1". The probe is left alone, so frames made up
  // of these rows alone say nothing about dimming.
  ui::AreaDrawer area_recorder(std::string name) {
    return [this, name](tui::Frame&, const app::AppState&, tui::Rect area) {
      areas.push_back(fmt::format("{} {},{} {}x{}", name, area.x, area.y, area.width, area.height));
      calls.push_back(name);
    };
  }
  static void paint_probe(tui::Frame& frame) {
    // The cell is painted whatever area the view was given, even one of height 0. The null check
    // covers frames too low to have a row 1, such as 80x1.
    if (tui::Cell* cell = frame.buffer().cell(kProbeX, kProbeY)) cell->bg = tui::rgb(255, 255, 255);
  }
  void record(tui::Frame& frame, std::string name) {
    // The probe is read at the moment the overlay is drawn, so the number shows how many passes
    // ran before it: "help@127" means one pass came first. The value is -1 when the cell is
    // outside the buffer or no longer holds an RGB colour.
    const tui::Cell* probe = frame.buffer().cell(kProbeX, kProbeY);
    calls.push_back(fmt::format("{}@{}", name, probe && probe->bg.is_rgb() ? probe->bg.r() : -1));
  }

  std::set<Overlay> open_;
  ui::FramePlan plan_;
};

// The result of one finished frame. The logs are copies and the rows are plain text, so it stays
// valid once the buffer and the recording are gone.
struct Drawn {
  std::vector<std::string> calls;
  std::vector<std::string> areas;
  int probe;  // the probe cell's red channel at the end, -1 when not RGB
  std::vector<std::string> rows;
};

// Draws one frame through the recording plan into a buffer in memory. The logs in the recording
// are appended to and not cleared, so each frame needs a fresh RecordingPlan or the calls of the
// earlier one show up again.
Drawn draw(RecordingPlan& recording, tui::Size size = {80, 24}, app::AppTab tab = app::AppTab::Create,
           bool chop_view = false, app::Route route = {}) {
  test_support::AppStateFixture fixture;
  fixture.state().ui.tab = tab;
  fixture.state().ui.chop_view = chop_view;
  fixture.state().location.replace(std::move(route));
  tui::Buffer buffer = tui::Buffer::empty({0, 0, size.width, size.height});
  tui::Frame frame(buffer);
  ui::draw_with_plan(frame, fixture.state(), recording.plan());
  const tui::Cell* probe = buffer.cell(kProbeX, kProbeY);
  return {recording.calls, recording.areas, probe && probe->bg.is_rgb() ? probe->bg.r() : -1, tui::text_rows(buffer)};
}

// True colour is forced on because the probe is read as RGB; with indexed colours it would come
// out as -1. The flags start out unset, so the tab bar does not depend on the surroundings. A test
// that needs other values puts its own scoped override on top, which ends before these members do.
class ui_frame : public ::testing::Test {
 protected:
  ui::waveform_util::TrueColorOverride true_colour_{true};
  feature_flags::ScopedFlags no_flags_{std::nullopt};
};

TEST_F(ui_frame, SlotsDimAsTheirDialogsDo) {
  // Confirm is listed here although it does darken the screen. Its pass is decided separately,
  // because it depends on what else is open, as the cases further down show.
  const std::set<Overlay> not_dimming = {Overlay::ProfilePicker, Overlay::TutorialComplete, Overlay::Toast,
                                         Overlay::LogoAnimation, Overlay::TutorialCallout, Overlay::Confirm};
  for (std::size_t i = 0; i < ui::kOverlayCount; ++i) {
    const auto overlay = static_cast<Overlay>(i);
    SCOPED_TRACE(ui::overlay_name(overlay));
    EXPECT_EQ(ui::default_frame_plan().slot(overlay).dims, !not_dimming.contains(overlay));
  }
}

TEST_F(ui_frame, OverlaysAreDrawnInTheirFixedOrderAfterTheBars) {
  // With every overlay open at once, a single frame yields the full drawing order, and the dimming
  // level behind each name shows where the passes fall.
  std::set<Overlay> all;
  for (std::size_t i = 0; i < ui::kOverlayCount; ++i) all.insert(static_cast<Overlay>(i));
  RecordingPlan everything(all);
  const Drawn drawn = draw(everything);
  const std::vector<std::string> expected = {
      "main",              "footer",          "help@127",          "search@127",        "stars@127",
      "pack-browser@127",  "source-selection@127", "channel-detail@127", "quantize@127", "settings@127",
      "scene-settings@127", "bounce@127",     "stems-addon@127",   "analyze-all@127",   "splice-browse@127",
      "pack-license@127",  "swap@127",        "copy-loop@127",     "copy-scene@127",    "edit-bindings@127",
      "profile-picker@127", "project-save@127", "project-load@127", "tutorial-complete@127", "toast@127",
      "logo-animation@127", "welcome@127",    "login@127",
      // tutorial intro and callout stay hidden under the welcome and sign-in
      // screens; the confirm dialog darkens what lies beneath it once more
      "confirm@63",
  };
  EXPECT_EQ(drawn.calls, expected);
  // The confirm dialog's own pass is the last one: 255 becomes 127 before the first overlay and 63
  // before the confirm dialog.
  EXPECT_EQ(drawn.probe, 63);
}

TEST_F(ui_frame, OneDimmingPassAtMostBeforeTheConfirmDialog) {
  struct Case {
    std::string_view name;
    std::set<Overlay> open;
    std::vector<std::string> overlays;  // the calls after main and footer
    int probe;
  };
  // The shared pass runs before the first overlay, so it also affects ones that do not dim by
  // themselves. With toast and confirm open, the toast is already drawn at 127 and the confirm
  // dialog adds no second pass. With settings and confirm open, settings uses up the shared pass
  // and confirm adds its own, which gives 63.
  const std::vector<Case> cases = {
      {"nothing open", {}, {}, 255},
      {"profile picker alone", {Overlay::ProfilePicker}, {"profile-picker@255"}, 255},
      {"profile picker over edit bindings", {Overlay::EditBindings, Overlay::ProfilePicker},
       {"edit-bindings@127", "profile-picker@127"}, 127},
      {"confirm alone", {Overlay::Confirm}, {"confirm@127"}, 127},
      {"confirm over settings", {Overlay::Settings, Overlay::Confirm}, {"settings@127", "confirm@63"}, 63},
      {"confirm over the toast", {Overlay::Toast, Overlay::Confirm}, {"toast@127", "confirm@127"}, 127},
      {"non-dimming overlays",
       {Overlay::TutorialComplete, Overlay::Toast, Overlay::LogoAnimation, Overlay::TutorialCallout},
       {"tutorial-complete@255", "toast@255", "logo-animation@255", "tutorial-callout@255"}, 255},
      {"two dimming dialogs still dim once", {Overlay::Help, Overlay::Search}, {"help@127", "search@127"}, 127},
      {"welcome screen", {Overlay::Welcome}, {"welcome@127"}, 127},
      {"tutorial intro", {Overlay::TutorialIntro}, {"tutorial-intro@127"}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlan recording(c.open);
    const Drawn drawn = draw(recording);
    std::vector<std::string> expected = {"main", "footer"};
    expected.insert(expected.end(), c.overlays.begin(), c.overlays.end());
    EXPECT_EQ(drawn.calls, expected);
    EXPECT_EQ(drawn.probe, c.probe);
  }
}

TEST_F(ui_frame, TheTutorialGivesWayToTheWelcomeAndSignInScreens) {
  struct Case {
    std::string_view name;
    std::set<Overlay> open;
    std::vector<std::string> overlays;
  };
  // Sign-in and welcome may be shown together, but either of them suppresses both tutorial
  // overlays. Without them the intro suppresses the callout. The callout alone does not dim, hence
  // 255 in the last case.
  const std::vector<Case> cases = {
      {"welcome and sign-in: both, sign-in on top, no tutorial",
       {Overlay::Welcome, Overlay::Login, Overlay::TutorialIntro, Overlay::TutorialCallout},
       {"welcome@127", "login@127"}},
      {"sign-in alone hides the tutorial",
       {Overlay::Login, Overlay::TutorialIntro, Overlay::TutorialCallout},
       {"login@127"}},
      {"the intro hides the callout", {Overlay::TutorialIntro, Overlay::TutorialCallout}, {"tutorial-intro@127"}},
      {"the callout alone", {Overlay::TutorialCallout}, {"tutorial-callout@255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlan recording(c.open);
    const Drawn drawn = draw(recording);
    // The first two calls are "main" and "footer", since no pad is loaded and the recorder is
    // closed. Skipping them leaves just the overlays.
    EXPECT_EQ(std::vector<std::string>(drawn.calls.begin() + 2, drawn.calls.end()), c.overlays);
  }
}

TEST_F(ui_frame, TheRecorderViewReplacesTheFrameButKeepsTheHelpTheToastAndTheConfirmDialog) {
  std::set<Overlay> all;
  for (std::size_t i = 0; i < ui::kOverlayCount; ++i) all.insert(static_cast<Overlay>(i));
  struct Case {
    std::string_view name;
    std::set<Overlay> open;
    bool input_device;
    std::vector<std::string> calls;
    int probe;
  };
  // The recorder has its own short list of overlays. Opening everything yields help, toast and
  // confirm, in that order. The input-device dialog belongs to this view and dims like any other
  // dialog, so a confirm dialog above it ends at 63.
  const std::vector<Case> cases = {
      {"alone", {}, false, {"recorder"}, 255},
      {"with the input-device dialog", {}, true, {"recorder", "input-device@127"}, 127},
      {"the help over the recorder", {Overlay::Help}, false, {"recorder", "help@127"}, 127},
      {"every other overlay is left out", all, false, {"recorder", "help@127", "toast@127", "confirm@63"}, 63},
      {"the confirm dialog over the input-device dialog", {Overlay::Confirm}, true,
       {"recorder", "input-device@127", "confirm@63"}, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlan recording(c.open);
    recording.recorder_open = true;
    recording.input_device_open = c.input_device;
    const Drawn drawn = draw(recording);
    EXPECT_EQ(drawn.calls, c.calls);
    EXPECT_EQ(drawn.probe, c.probe);
    EXPECT_EQ(drawn.rows[0], std::string(80, ' '));  // no tab bar
  }
}

TEST_F(ui_frame, CreateBodyLayoutRule) {
  using app::PadView;
  using app::Route;
  using app::SlotView;
  using ui::CreateBody;
  struct Case {
    std::string_view name;
    bool chop_view;
    Route route;
    bool loaded;
    CreateBody expected;
  };
  // With the chop view closed, the loaded pad alone decides between Full and SplitPads. With it
  // open, the route decides first: dialogs, trim, channels, the pads root, the chop panel, the
  // loop editor and the scene root give SplitChops. Flatten and the browser and details panels
  // fall back to the pad rule, so Pads with Browser and no pad gives Full.
  const std::vector<Case> cases = {
      {"no pad, chop view closed", false, Route::Pads{0, PadView::Root}, false, CreateBody::Full},
      {"a pad, chop view closed", false, Route::Modal{app::ModalRoute::Help}, true, CreateBody::SplitPads},
      {"chop view on a dialog route", true, Route::Modal{app::ModalRoute::Help}, false, CreateBody::SplitChops},
      {"chop view on the trim view", true, Route::Trim{"/s/a.wav"}, false, CreateBody::SplitChops},
      {"chop view on a channel", true, Route::Channel{2, false}, false, CreateBody::SplitChops},
      {"chop view, flatten, no pad", true, Route::Flatten{}, false, CreateBody::Full},
      {"chop view, flatten, a pad", true, Route::Flatten{}, true, CreateBody::SplitPads},
      {"chop view on the pads root", true, Route::Pads{3, PadView::Root}, false, CreateBody::SplitChops},
      {"chop view on the chop panel", true, Route::Pads{3, PadView::Chop}, false, CreateBody::SplitChops},
      {"chop view, browser panel, no pad", true, Route::Pads{3, PadView::Browser}, false, CreateBody::Full},
      {"chop view, details panel, a pad", true, Route::Pads{3, PadView::Details}, true, CreateBody::SplitPads},
      {"chop view, loop editor", true, Route::Loops{1, SlotView::Editor}, false, CreateBody::SplitChops},
      {"chop view, loop browser, a pad", true, Route::Loops{1, SlotView::Browser}, true, CreateBody::SplitPads},
      {"chop view, scene root", true, Route::Scenes{1, SlotView::Root}, false, CreateBody::SplitChops},
      {"chop view, scene details, no pad", true, Route::Scenes{1, SlotView::Details}, false, CreateBody::Full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::create_body_layout(c.chop_view, c.route, c.loaded), c.expected);
  }
}

TEST_F(ui_frame, TheSplitBodyStacksTheThreeRowsUnderTheMainView) {
  RecordingPlan recording;
  recording.pad_loaded = true;
  const Drawn drawn = draw(recording);
  EXPECT_EQ(drawn.calls, (std::vector<std::string>{"main", "pads", "loops", "scenes", "footer"}));
  // The tab bar takes row 0 and the footer row 23, which leaves 22 rows. The three lower rows take
  // 4 each, so the main view gets 22 - 12 = 10, from row 1 to row 10.
  EXPECT_EQ(drawn.areas, (std::vector<std::string>{"main 0,1 80x10", "pads 0,11 80x4", "loops 0,15 80x4",
                                                   "scenes 0,19 80x4", "footer 0,23 80x1"}));

  // No pad is loaded here, so the split comes from the chop view alone, and the row under the main
  // view asks for chops instead of pads.
  RecordingPlan chops;
  const Drawn with_chops = draw(chops, {80, 24}, app::AppTab::Create, true, app::Route::Pads{2, app::PadView::Chop});
  EXPECT_EQ(with_chops.calls, (std::vector<std::string>{"main", "chops", "loops", "scenes", "footer"}));
}

TEST_F(ui_frame, TheBodyFollowsTheTabWhateverTheFlags) {
  RecordingPlan perform;
  // The flags are unset, yet the perform body is drawn: flags decide which tabs are offered, while
  // the body follows the current tab. It gets all 22 rows between the tab bar and the footer.
  EXPECT_EQ(draw(perform, {80, 24}, app::AppTab::Perform).areas,
            (std::vector<std::string>{"perform 0,1 80x22", "footer 0,23 80x1"}));
  RecordingPlan midi;
  const Drawn drawn = draw(midi, {80, 24}, app::AppTab::Midi);
  EXPECT_EQ(drawn.areas, (std::vector<std::string>{"midi 0,1 80x22", "footer 0,23 80x1"}));
  EXPECT_EQ(drawn.rows[0].substr(0, 20), " CREATE | MIDI [TAB]");
}

TEST_F(ui_frame, LowFramesShrinkTheBodyFirstAndAnEmptyFrameDrawsNothing) {
  RecordingPlan none;
  // A frame without any cell returns before the first drawer is called. From one row upwards the
  // drawers do run, possibly with an area of height 0, so they have to cope with an empty one.
  EXPECT_TRUE(draw(none, {0, 0}).calls.empty());
  RecordingPlan narrow;
  EXPECT_TRUE(draw(narrow, {80, 0}).calls.empty());

  RecordingPlan one_row;
  const Drawn one = draw(one_row, {80, 1});
  // Rows are handed out to the tab bar first, then the footer, then the body. One row is used up
  // by the tab bar, so the main view and the footer both start at row 1 with height 0. A second
  // row goes to the footer.
  EXPECT_EQ(one.areas, (std::vector<std::string>{"main 0,1 80x0", "footer 0,1 80x0"}));
  EXPECT_EQ(one.rows[0].substr(0, 7), " CREATE");

  RecordingPlan two_rows;
  EXPECT_EQ(draw(two_rows, {80, 2}).areas, (std::vector<std::string>{"main 0,1 80x0", "footer 0,1 80x1"}));
}

TEST_F(ui_frame, TabBarLines) {
  struct Case {
    std::string_view name;
    app::AppTab tab;
    bool perform, midi;
    std::optional<std::string> project;
    bool unsaved;
    std::uint16_t width;
    std::string text;
  };
  // A tab is listed when its flag is on or when it is the current one, and [TAB] appears once
  // there is more than one. The project name is padded to the right edge: at width 20, " CREATE"
  // takes 7 and "demo * " takes 7, leaving 6 spaces. The gap stops at 0 and the name is not cut. A
  // wide character counts as two cells: 12 - 7 - 3 = 2 spaces.
  const std::vector<Case> cases = {
      {"no flags", app::AppTab::Create, false, false, std::nullopt, false, 40, " CREATE"},
      {"midi flag", app::AppTab::Create, false, true, std::nullopt, false, 40, " CREATE | MIDI [TAB]"},
      {"perform flag", app::AppTab::Create, true, false, std::nullopt, false, 40, " CREATE | PERFORM [TAB]"},
      {"both flags", app::AppTab::Create, true, true, std::nullopt, false, 40, " CREATE | PERFORM | MIDI [TAB]"},
      {"perform tab with its flag off", app::AppTab::Perform, false, false, std::nullopt, false, 40,
       " CREATE | PERFORM [TAB]"},
      {"midi tab", app::AppTab::Midi, true, false, std::nullopt, false, 40, " CREATE | PERFORM | MIDI [TAB]"},
      {"project right-aligned", app::AppTab::Create, false, false, "demo", true, 20, " CREATE      demo * "},
      {"project saved", app::AppTab::Create, false, false, "demo", false, 20, " CREATE        demo "},
      {"a name as wide as the row gets no spaces", app::AppTab::Create, false, false, "0123456789ab", false, 20,
       " CREATE0123456789ab "},
      {"a wider name too", app::AppTab::Create, false, false, std::string(30, 'n'), false, 20,
       " CREATE" + std::string(30, 'n') + " "},
      {"wide characters count two cells", app::AppTab::Create, false, false, "曲", false, 12, " CREATE  曲 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tui::Line line = ui::tab_bar_line(c.tab, c.perform, c.midi, c.project, c.unsaved, c.width);
    std::string text;
    for (const tui::Span& span : line.spans) text += span.content;
    EXPECT_EQ(text, c.text);
  }
  // The table compares joined text and cannot see styles, so they are checked here by span index.
  // Splitting or merging spans breaks these checks even if the visible text stays the same.
  const tui::Line perform = ui::tab_bar_line(app::AppTab::Perform, false, true, "p", false, 40);
  EXPECT_EQ(perform.spans[0].style.fg, tui::rgb(128, 128, 128));
  EXPECT_EQ(perform.spans[2].style, (tui::Style{.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold}));
  EXPECT_EQ(perform.spans[6].style, (tui::Style{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold}));
  EXPECT_EQ(perform.spans.back().style, (tui::Style{.fg = tui::rgb(120, 125, 135)}));
}

// The real plan: the frame as velko-ui-snapshot shows it.
struct RealFrame {
  RealFrame() : buffer(tui::Buffer::empty({0, 0, 80, 24})), frame(buffer) {}
  void draw() { ui::draw(frame, fixture.state()); }
  app::AppState& state() { return fixture.state(); }
  test_support::AppStateFixture fixture;
  tui::Buffer buffer;
  tui::Frame frame;
};

TEST_F(ui_frame, TheDefaultPlanDrawsTheConfirmDialogOverADimmedScreen) {
  RealFrame real;
  app::open_confirm_dialog(real.state(), app::PendingAction::Quit{});
  real.draw();
  const auto rows = tui::text_rows(real.buffer);
  EXPECT_NE(rows[10].find("Are you sure you want to quit?"), std::string::npos);
  EXPECT_EQ(real.buffer.cell(1, 0)->fg, tui::rgb(0, 127, 100));  // the tab accent, dimmed once
  EXPECT_EQ(real.buffer.cell(16, 8)->fg, tui::rgb(255, 0, 200));  // the dialog's title is not

  // Over the settings dialog the screen is darkened twice.
  real.buffer.reset();
  real.state().ui.settings_modal.emplace();
  real.draw();
  EXPECT_EQ(real.buffer.cell(1, 0)->fg, tui::rgb(0, 63, 50));
}

TEST_F(ui_frame, TheDefaultPlanDrawsTheToastFromTheStateClock) {
  RealFrame real;
  real.state().ui.set_notification("Saved: demo", real.state().now(), app::NotificationDuration::of_seconds(4));
  // The notification is stamped from the same fake clock the frame reads, so 2 of its 4 seconds
  // have passed exactly, with no real waiting.
  real.fixture.fake_clock()->advance(std::chrono::seconds(2));
  real.draw();
  const auto rows = tui::text_rows(real.buffer);
  EXPECT_NE(rows[11].find("Saved: demo"), std::string::npos);
  EXPECT_EQ(real.buffer.cell(30, 10)->symbol(), " ");  // half the fuse is gone
  // The lower left corner proves that the box starts at column 30, so the blank two rows above it
  // is a burnt part of the border and not a misplaced box.
  EXPECT_EQ(real.buffer.cell(30, 12)->symbol(), "└");
  EXPECT_EQ(real.buffer.cell(1, 0)->fg, tui::rgb(0, 255, 200));  // the toast does not dim
}

TEST_F(ui_frame, TheFlagsShapeTheTabBar) {
  // This override replaces the fixture's empty flags and has to be in place before the frame is
  // drawn. The text value "on" counts as enabled, and an explicit false keeps the MIDI tab out.
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"perform-fx", std::string("on")}, {"midi", false}});
  RealFrame real;
  real.state().ui.project_name = "demo";
  real.state().ui.unsaved_changes = true;
  real.draw();
  const std::string row = tui::text_rows(real.buffer)[0];
  EXPECT_EQ(row.substr(0, 23), " CREATE | PERFORM [TAB]");
  EXPECT_TRUE(row.ends_with("demo * "));
}

TEST_F(ui_frame, WithoutTrueColourEveryColourIsIndexed) {
  // Hides the fixture's true-colour override for the rest of this test.
  const ui::waveform_util::TrueColorOverride no_true_colour(false);
  auto every_colour_indexed = [](const tui::Buffer& buffer) {
    for (const tui::Cell& cell : buffer.content()) {
      if (cell.fg.is_rgb() || cell.bg.is_rgb()) return false;
    }
    return true;
  };
  RealFrame real;
  app::open_confirm_dialog(real.state(), app::PendingAction::Quit{});
  real.state().ui.set_notification("Saved", real.state().now(), app::NotificationDuration::of_seconds(4));
  real.draw();
  EXPECT_TRUE(every_colour_indexed(real.buffer));

  // The recorder path replaces the usual frame, so it is checked by itself. Its view paints the
  // probe in plain RGB regardless of the override, so the test passes only if that colour is
  // converted after the view has drawn.
  RecordingPlan recorder({Overlay::Confirm});
  recorder.recorder_open = true;
  test_support::AppStateFixture fixture;
  app::open_confirm_dialog(fixture.state(), app::PendingAction::Quit{});
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 80, 24});
  tui::Frame frame(buffer);
  ui::FramePlan plan = recorder.plan();
  // The real confirm drawer is put back so that its colours are checked as well. It reads the
  // dialog from the state, while the recording set still decides that the slot is open, so both
  // have to be prepared. The copied plan keeps pointing at recorder, which must stay alive.
  plan.slot(Overlay::Confirm).draw = ui::default_frame_plan().slot(Overlay::Confirm).draw;
  ui::draw_with_plan(frame, fixture.state(), plan);
  EXPECT_TRUE(every_colour_indexed(buffer));
}

}  // namespace
