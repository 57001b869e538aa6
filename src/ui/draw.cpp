/*
 * Composes a frame from back to front: tab bar, body of the current tab, footer, then the open
 * overlays in the order of the Overlay enumeration. What to draw comes from a FramePlan, a table
 * of tests and drawers that build_default_plan fills once; draw_with_plan adds the order, the
 * dimming and the few rules between overlays. An open recorder view replaces this sequence with a
 * shorter one. Dimming changes the cells already in the buffer, so it must come after what it
 * darkens and before the dialog that stays bright. Colour conversion comes last on both routes,
 * when the drawing is done.
 */
#include "ui/draw.hpp"

#include <array>
#include <string>

#include "feature_flags/cache.hpp"
#include "packs/ui/pack_browser_overlay.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"
#include "ui/analyze_all.hpp"
#include "ui/animations/logo_spin.hpp"
#include "ui/audio_recording/audio_recording.hpp"
#include "ui/channel_detail/channel_detail.hpp"
#include "ui/bounce_modal.hpp"
#include "ui/confirm_modal.hpp"
#include "ui/copy_swap_modal.hpp"
#include "ui/draw_main.hpp"
#include "ui/edit_bindings.hpp"
#include "ui/footer.hpp"
#include "ui/help.hpp"
#include "ui/input_device_modal.hpp"
#include "ui/midi_learn_modal.hpp"
#include "ui/login_modal.hpp"
#include "ui/modal.hpp"
#include "ui/perform.hpp"
#include "ui/quantize_modal.hpp"
#include "ui/rows/loops.hpp"
#include "ui/rows/pads.hpp"
#include "ui/rows/scenes.hpp"
#include "ui/project_modals.hpp"
#include "ui/scene_settings_modal.hpp"
#include "ui/settings_modal.hpp"
#include "ui/search_overlay.hpp"
#include "ui/source_selection_modal.hpp"
#include "ui/splice_browse.hpp"
#include "ui/stars_modal.hpp"
#include "ui/stems_addon.hpp"
#include "ui/toast.hpp"
#include "ui/tutorial.hpp"
#include "ui/waveform_util.hpp"
#include "ui/pack_license_modal.hpp"

namespace ui {
namespace {

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Style kActiveTab{.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kInactive{.fg = tui::rgb(128, 128, 128)};
constexpr tui::Style kTabKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kProjectName{.fg = tui::rgb(120, 125, 135)};

// Indexed by the Overlay value, so names and enumerators must keep the same order. A surplus name
// does not compile, but a missing one leaves an empty string at the end, which overlay_name would
// return as it is.
constexpr std::array<std::string_view, kOverlayCount> kOverlayNames{
    "help",          "search",         "stars",          "pack-browser", "source-selection", "channel-detail",
    "quantize",      "settings",       "scene-settings", "bounce",       "stems-addon",      "analyze-all",
    "splice-browse", "pack-license",   "swap",           "copy-loop",    "copy-scene",       "edit-bindings",
    "profile-picker", "project-save",  "project-load",   "tutorial-complete", "toast",       "logo-animation",
    "welcome",       "login",          "tutorial-intro", "tutorial-callout", "confirm",
};

// An unset test counts as closed, so a slot or plan entry that was declared without one is skipped
// rather than called.
bool test(const StateTest& is_open, const app::AppState& state) { return is_open && is_open(state); }

// These are plain functions because shows_own_dialog takes a function pointer.
bool is_quantize_route(const app::Route& route) { return route.is_modal(app::ModalRoute::Quantize); }
bool is_swap_route(const app::Route& route) { return route.is_modal(app::ModalRoute::Swap); }
bool is_copy_loop_route(const app::Route& route) { return route.is_modal(app::ModalRoute::CopyLoop); }
bool is_copy_scene_route(const app::Route& route) { return route.is_modal(app::ModalRoute::CopyScene); }
// The scene-settings dialog belongs to the editor view of the scenes screen, not to a modal route,
// so its test looks at the view.
bool is_scene_editor_route(const app::Route& route) {
  const auto* scenes = route.get_if<app::Route::Scenes>();
  return scenes != nullptr && scenes->view == app::SlotView::Editor;
}
// The quantize, scene-settings, swap and copy dialogs keep their state while
// another dialog opened over them (help, settings, search, ...) is current;
// they are drawn
// only while their own route or the confirm dialog is, so the other dialog
// is not drawn beneath them.
bool shows_own_dialog(const app::AppState& state, bool (*own_route)(const app::Route&)) {
  const app::Route& route = state.location.current();
  // The confirm route counts as well: a question asked from within the dialog is drawn over it,
  // and the dialog stays visible beneath.
  return own_route(route) || route.is_modal(app::ModalRoute::Confirm);
}

// The drawer that may write to the state goes first, and a slot with both uses that one alone. A
// slot with neither draws nothing, yet if it is open and marked as dimming it still darkens the
// frame.
void draw_overlay(const OverlaySlot& slot, tui::Frame& frame, app::AppState& state) {
  if (slot.draw_writing_figures) {
    slot.draw_writing_figures(frame, state);
  } else if (slot.draw) {
    slot.draw(frame, state);
  }
}

// An unset drawer leaves its area as it is, so a plan may fill in only some of the areas.
void draw_area(const AreaDrawer& drawer, tui::Frame& frame, const app::AppState& state, tui::Rect area) {
  if (drawer) drawer(frame, state, area);
}

void draw_tab_bar(tui::Frame& frame, const app::AppState& state, tui::Rect row, bool perform_flag, bool midi_flag) {
  // The width goes into the line because the project name is pushed to the right edge with spaces.
  const tui::Line line =
      tab_bar_line(state.ui.tab, perform_flag, midi_flag, state.ui.project_name, state.ui.unsaved_changes, row.width);
  const tui::Paragraph bar{.text = tui::Text{{line}}, .style = {.bg = kBackground}};
  frame.render_widget(bar, row);
}

void draw_create_body(tui::Frame& frame, const app::AppState& state, tui::Rect body, const FramePlan& plan) {
  // The choice between one full area and the split is made apart from the drawing, in
  // create_body_layout, from three plain values.
  const CreateBody layout =
      create_body_layout(state.ui.chop_view, state.location.current(), test(plan.any_pad_loaded, state));
  if (layout == CreateBody::Full) {
    draw_area(plan.main_view, frame, state, body);
    return;
  }
  using tui::Constraint;
  // The three lower rows are fixed at 4 each and the main view takes the rest: a body of 38 rows
  // leaves it 26.
  const auto areas =
      tui::split(body, tui::Direction::Vertical,
                 {Constraint::min(1), Constraint::length(4), Constraint::length(4), Constraint::length(4)});
  draw_area(plan.main_view, frame, state, areas[0]);
  // This drawer takes one argument more than the others, so it cannot go through draw_area and
  // needs its own test for being set.
  if (plan.pads_row) {
    plan.pads_row(frame, state, areas[1],
                  layout == CreateBody::SplitChops ? PadsRowContent::ChopsOfSelectedPad : PadsRowContent::Pads);
  }
  draw_area(plan.loops_row, frame, state, areas[2]);
  draw_area(plan.scenes_row, frame, state, areas[3]);
}

void draw_body(tui::Frame& frame, const app::AppState& state, tui::Rect body, const FramePlan& plan) {
  // With no default label the compiler can warn when a tab is added without a body.
  switch (state.ui.tab) {
    case app::AppTab::Midi: draw_area(plan.midi_tab, frame, state, body); return;
    case app::AppTab::Perform: draw_area(plan.perform_body, frame, state, body); return;
    case app::AppTab::Create: draw_create_body(frame, state, body, plan); return;
  }
}

void convert_colours_when_needed(tui::Frame& frame) {
  // Works on the finished buffer, which lets the drawers use RGB colours throughout. Called any
  // earlier, it would miss what is drawn after it.
  if (!waveform_util::is_true_color_supported()) modal::downgrade_colors_buffer(frame);
}

// While the recorder view fills the screen, only the input-device dialog
// belongs over it. The help, the toast and the confirm dialog are drawn over
// it too: `?` opens the help and Ctrl+C the quit confirmation from the
// recorder, and a dialog that takes the keys must be seen.
void draw_recorder_frame(tui::Frame& frame, app::AppState& state, const FramePlan& plan) {
  // The view goes first because it is the background for the rest: each dialog below dims what is
  // already there and is then drawn bright on top.
  if (plan.recorder_view) plan.recorder_view(frame, state);
  if (test(plan.input_device_open, state)) {
    modal::dim_buffer(frame);
    if (plan.input_device_modal) plan.input_device_modal(frame, state);
  }
  const OverlaySlot& help = plan.slot(Overlay::Help);
  // Dims here directly, without reading the slot's dims flag. With the input-device dialog open
  // too, the recorder view is dimmed twice and that dialog once, so the depth of the stack shows.
  if (test(help.is_open, state)) {
    modal::dim_buffer(frame);
    draw_overlay(help, frame, state);
  }
  const OverlaySlot& toast = plan.slot(Overlay::Toast);
  // Drawn without dimming, over the help but under the confirm dialog, which darkens it along with
  // the rest.
  if (test(toast.is_open, state)) draw_overlay(toast, frame, state);
  const OverlaySlot& confirm = plan.slot(Overlay::Confirm);
  if (test(confirm.is_open, state)) {
    // Once over the bare recorder view, a second time over the input-device
    // dialog, as in the normal frame.
    modal::dim_buffer(frame);
    draw_overlay(confirm, frame, state);
  }
}

// Fills the table with lambdas that capture nothing: they get the state at each call, so one plan
// serves every frame. Many drawers dereference an optional of the state without testing it, and
// rely on the slot's own is_open having found a value in the same frame. A drawer and its test
// must therefore be changed together.
FramePlan build_default_plan() {
  FramePlan plan;
  // Sets three members of the slot and leaves draw_writing_figures alone. Leaving out the drawer
  // stores an empty one.
  auto set = [&plan](Overlay overlay, bool dims, StateTest is_open, OverlayDrawer draw = {}) {
    OverlaySlot& slot = plan.slot(overlay);
    // Overlays that are passed false appear over an undimmed screen, such as the toast or the
    // profile picker. The confirm dialog is passed false too, because draw_with_plan names it
    // explicitly and dims for it there.
    slot.dims = dims;
    slot.is_open = std::move(is_open);
    slot.draw = std::move(draw);
  };
  // Slots whose dialog state does not exist yet are declared with their
  // dimming only; their modules add the test and the drawer.
  plan.footer = [](tui::Frame& frame, const app::AppState& s, tui::Rect row) {
    footer::draw_footer(frame, s, row);
  };
  plan.main_view = [](tui::Frame& frame, const app::AppState& s, tui::Rect area) {
    draw_main(frame.buffer(), area, s);
  };
  plan.midi_tab = [](tui::Frame& frame, const app::AppState& s, tui::Rect area) {
    midi_learn_modal::draw_midi_tab(frame, area, s);
  };
  // Translates the layout's choice into the bool that the row drawer takes: true for the chops of
  // the selected pad, false for the pads.
  plan.pads_row = [](tui::Frame& frame, const app::AppState& s, tui::Rect area, PadsRowContent content) {
    rows::draw_pads_row(frame.buffer(), area, s, content == PadsRowContent::ChopsOfSelectedPad);
  };
  plan.loops_row = [](tui::Frame& frame, const app::AppState& s, tui::Rect area) {
    rows::draw_loops_row(frame.buffer(), area, s);
  };
  plan.scenes_row = [](tui::Frame& frame, const app::AppState& s, tui::Rect area) {
    rows::draw_scenes_row(frame.buffer(), area, s);
  };
  plan.perform_body = [](tui::Frame& frame, const app::AppState& s, tui::Rect area) {
    perform::draw_perform_body(frame.buffer(), area, s);
  };
  plan.any_pad_loaded = [](const app::AppState& s) { return rows::any_pad_loaded(s); };
  // The recorder view's drawer dereferences this optional, so it must run only after this test has
  // passed.
  plan.recorder_open = [](const app::AppState& s) { return s.ui.recording_view.has_value(); };
  plan.recorder_view = [](tui::Frame& frame, const app::AppState& s) {
    // Without a recording service the view is drawn as idle. The idle state is a named local so
    // that the reference bound below stays valid through the draw call.
    const audio::recording::RecordingState idle = audio::recording::states::Idle{};
    const auto& recording = s.services.recording ? s.services.recording->state() : idle;
    audio_recording::draw_audio_recording_view(frame.buffer(), frame.area(), *s.ui.recording_view, recording);
  };
  // Read only in the recorder frame, which is why this dialog has its own plan members and no
  // Overlay slot.
  plan.input_device_open = [](const app::AppState& s) { return s.ui.input_device_modal.has_value(); };
  plan.input_device_modal = [](tui::Frame& frame, const app::AppState& s) {
    input_device_modal::draw_input_device_modal(frame.buffer(), frame.area(), *s.ui.input_device_modal);
  };
  set(Overlay::Help, true, [](const app::AppState& s) { return s.ui.help_open; },
      [](tui::Frame& frame, const app::AppState& s) { draw_help_overlay(frame, s.ui.tab); });
  set(Overlay::Search, true, [](const app::AppState& s) { return s.ui.search.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        search_overlay::draw_search_overlay(frame, *s.ui.search, s.services.sample_types);
      });
  set(Overlay::Stars, true, [](const app::AppState& s) { return s.ui.stars_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        stars_modal::draw_stars_modal(frame, *s.ui.stars_modal, s.services.sample_types);
      });
  set(Overlay::PackBrowser, true, [](const app::AppState& s) { return s.ui.pack_browser.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        packs::ui::draw_pack_browser_overlay(frame.buffer(), frame.area(), *s.ui.pack_browser, s.ui.tick_count);
      });
  set(Overlay::SourceSelection, true, [](const app::AppState& s) { return s.ui.source_selection.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        source_selection_modal::draw_source_selection_modal(frame, *s.ui.source_selection);
      });
  set(Overlay::ChannelDetail, true, [](const app::AppState& s) { return s.ui.channel_detail.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { channel_detail::draw_channel_detail_overlay(frame, s); });
  set(Overlay::Quantize, true,
      [](const app::AppState& s) { return s.ui.quantize_modal.has_value() && shows_own_dialog(s, is_quantize_route); },
      [](tui::Frame& frame, const app::AppState& s) {
        quantize_modal::draw_quantize_modal(frame, *s.ui.quantize_modal);
      });
  set(Overlay::Settings, true, [](const app::AppState& s) { return s.ui.settings_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { settings_modal::draw_settings_modal(frame, s); });
  set(Overlay::SceneSettings, true,
      [](const app::AppState& s) { return s.ui.scene_edit.has_value() && shows_own_dialog(s, is_scene_editor_route); },
      [](tui::Frame& frame, const app::AppState& s) { scene_settings_modal::draw_scene_settings_modal(frame, s); });
  set(Overlay::Bounce, true, [](const app::AppState& s) { return s.ui.bounce_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        // The dialog closes when the bounce starts, so it only shows its
        // options; the rendering phase is the toast's.
        bounce_modal::draw_bounce_modal(frame, *s.ui.bounce_modal, /*bouncing=*/false, 0.0f);
      });
  set(Overlay::StemsAddon, true, [](const app::AppState& s) { return s.ui.demucs_install_open; },
      [](tui::Frame& frame, const app::AppState& s) {
        stems_addon::draw_stems_addon(frame, s.services.playback->stems().download_status(), s.ui.tick_count);
      });
  set(Overlay::AnalyzeAll, true, [](const app::AppState& s) { return s.ui.batch_analyzer.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        analyze_all::draw_analyze_all_modal(frame, s.ui.batch_analyzer->status, s.ui.tick_count);
      });
  set(Overlay::SpliceBrowse, true, [](const app::AppState& s) { return s.ui.splice_browse.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { splice_browse::draw_splice_browse_overlay(frame, s); });
  set(Overlay::PackLicense, true, [](const app::AppState& s) { return s.ui.pack_license.has_value(); });
  // The licence dialog takes the state as non-const when it draws, which the ordinary drawer type
  // does not allow. The set call above therefore gave a test but no drawer, and the slot's other
  // member is filled here.
  plan.slot(Overlay::PackLicense).draw_writing_figures = [](tui::Frame& frame, app::AppState& s) {
    pack_license_modal::draw_pack_license_modal(frame.buffer(), frame.area(), *s.ui.pack_license);
  };
  set(Overlay::Swap, true,
      [](const app::AppState& s) { return s.ui.swap_modal.has_value() && shows_own_dialog(s, is_swap_route); },
      [](tui::Frame& frame, const app::AppState& s) {
        // Besides its own state this dialog needs the mixer and the pads, from which its rows take
        // the channel names.
        copy_swap_modal::draw_swap_modal(frame, *s.ui.swap_modal, s.services.mixer, s.services.drum_pads);
      });
  set(Overlay::CopyLoop, true,
      [](const app::AppState& s) { return s.ui.copy_loop_modal.has_value() && shows_own_dialog(s, is_copy_loop_route); },
      [](tui::Frame& frame, const app::AppState& s) {
        copy_swap_modal::draw_copy_loop_modal(frame, *s.ui.copy_loop_modal);
      });
  set(Overlay::CopyScene, true,
      [](const app::AppState& s) {
        return s.ui.copy_scene_modal.has_value() && shows_own_dialog(s, is_copy_scene_route);
      },
      [](tui::Frame& frame, const app::AppState& s) {
        copy_swap_modal::draw_copy_scene_modal(frame, *s.ui.copy_scene_modal);
      });
  set(Overlay::EditBindings, true, [](const app::AppState& s) { return s.ui.edit_bindings.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { edit_bindings::draw_edit_bindings(frame, frame.area(), s); });
  set(Overlay::ProfilePicker, false, [](const app::AppState& s) { return s.ui.profile_picker.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { edit_bindings::draw_profile_picker(frame, frame.area(), s); });
  set(Overlay::ProjectSave, true, [](const app::AppState& s) { return s.ui.project_save_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        project_modals::draw_project_save_modal(frame, *s.ui.project_save_modal);
      });
  set(Overlay::ProjectLoad, true, [](const app::AppState& s) { return s.ui.project_load_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        project_modals::draw_project_load_modal(frame, *s.ui.project_load_modal);
      });
  set(Overlay::TutorialComplete, false, [](const app::AppState& s) { return s.ui.celebration.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        tutorial::draw_tutorial_complete(frame, *s.ui.celebration, s.ui.tick_count);
      });
  set(Overlay::Toast, false, [](const app::AppState& s) { return s.ui.notification.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { toast::draw_toast(frame, *s.ui.notification, s.now()); });
  set(Overlay::LogoAnimation, false, [](const app::AppState& s) { return s.ui.logo_spin.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) {
        animations::logo_spin::draw_logo_spin(frame, *s.ui.logo_spin, s.ui.tick_count);
      });
  set(Overlay::Welcome, true, [](const app::AppState& s) { return s.ui.account.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { login_modal::draw_welcome(frame, s.ui.account->email); });
  set(Overlay::Login, true, [](const app::AppState& s) { return s.ui.login_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { login_modal::draw_login_modal(frame, *s.ui.login_modal); });
  set(Overlay::TutorialIntro, true, [](const app::AppState& s) { return s.ui.show_onboarding; },
      [](tui::Frame& frame, const app::AppState&) { tutorial::draw_tutorial_intro(frame); });
  set(Overlay::TutorialCallout, false, [](const app::AppState& s) { return s.ui.settings.onboarding.is_running(); },
      [](tui::Frame& frame, const app::AppState& s) { tutorial::draw_tutorial_callout(frame, s); });
  set(Overlay::Confirm, false, [](const app::AppState& s) { return s.ui.confirm_modal.has_value(); },
      [](tui::Frame& frame, const app::AppState& s) { confirm_modal::draw_confirm_modal(frame, *s.ui.confirm_modal); });
  // The order of the set calls above has no influence on the stacking. Slots are found by their
  // Overlay value, and draw_with_plan walks them in that order, so moving a dialog up or down
  // means moving its enumerator, and its name in kOverlayNames with it.
  return plan;
}

}  // namespace

// A value outside the enumeration gives the generic "overlay" instead of reading past the table.
std::string_view overlay_name(Overlay overlay) {
  const auto index = static_cast<std::size_t>(overlay);
  return index < kOverlayNames.size() ? kOverlayNames[index] : std::string_view("overlay");
}

// Built at the first call and kept for the rest of the run, so callers may hold on to the
// reference. C++ guarantees that the initialisation of a local static happens once.
const FramePlan& default_frame_plan() {
  static const FramePlan plan = build_default_plan();
  return plan;
}

void draw(tui::Frame& frame, app::AppState& state) { draw_with_plan(frame, state, default_frame_plan()); }

// The plan is a parameter so that the order and dimming rules can be run with other drawers than
// the default ones.
void draw_with_plan(tui::Frame& frame, app::AppState& state, const FramePlan& plan) {
  // A terminal without any cells ends here, before a test or drawer is called.
  if (frame.area().is_empty()) return;
  // The recorder takes the whole frame: no tab bar, body or footer, and of the overlay slots just
  // help, toast and confirm. This branch returns early, so it needs its own colour conversion.
  if (test(plan.recorder_open, state)) {
    draw_recorder_frame(frame, state, plan);
    convert_colours_when_needed(frame);
    return;
  }

  using tui::Constraint;
  // One row each for tab bar and footer, the rest for the body: 40 rows give 1, 38 and 1.
  const auto rows = tui::split(frame.area(), tui::Direction::Vertical,
                               {Constraint::length(1), Constraint::min(1), Constraint::length(1)});
  // Asked anew on each frame, and passed on as plain values so that tab_bar_line does not depend
  // on the flag store.
  const bool perform_flag = feature_flags::is_enabled("perform-fx");
  const bool midi_flag = feature_flags::is_enabled("midi");
  draw_tab_bar(frame, state, rows[0], perform_flag, midi_flag);
  draw_body(frame, state, rows[1], plan);
  draw_area(plan.footer, frame, state, rows[2]);

  // The tests run once, before any overlay is drawn. The dimming and the tutorial rules need to
  // know about slots that come later in the order, and a drawer that writes to the state cannot
  // change which overlays this frame shows.
  std::array<bool, kOverlayCount> open{};
  bool dimmed_by_other = false;
  for (std::size_t i = 0; i < kOverlayCount; ++i) {
    open[i] = test(plan.overlays[i].is_open, state);
    // The confirm dialog is left out so that the flag says whether something else has dimmed the
    // frame; the second pass for the confirm dialog depends on that.
    if (open[i] && plan.overlays[i].dims && static_cast<Overlay>(i) != Overlay::Confirm) dimmed_by_other = true;
  }
  auto is_open = [&open](Overlay overlay) { return open[static_cast<std::size_t>(overlay)]; };
  // One pass at most here; the reason is kept for the confirm dialog.
  if (dimmed_by_other || is_open(Overlay::Confirm)) modal::dim_buffer(frame);

  const bool welcome_or_login = is_open(Overlay::Welcome) || is_open(Overlay::Login);
  // Draws in enumeration order, so a later overlay covers an earlier one.
  for (std::size_t i = 0; i < kOverlayCount; ++i) {
    if (!open[i]) continue;
    const auto overlay = static_cast<Overlay>(i);
    // The tutorial gives way to the account dialogs: the intro waits until both welcome and login
    // are closed, and the callout also waits for the intro. They stay open in the state and appear
    // once the way is free.
    if (overlay == Overlay::TutorialIntro && welcome_or_login) continue;
    if (overlay == Overlay::TutorialCallout && (welcome_or_login || is_open(Overlay::TutorialIntro))) continue;
    // With settings and confirm open, the screen is dimmed before the loop, settings is drawn
    // bright, and this pass darkens both before the confirm dialog. With confirm alone the pass
    // before the loop was enough. A toast does not dim, so toast and confirm together also get a
    // single pass, and the toast stays bright.
    if (overlay == Overlay::Confirm && dimmed_by_other) modal::dim_buffer(frame);
    draw_overlay(plan.overlays[i], frame, state);
  }
  convert_colours_when_needed(frame);
}

// Two inputs set the base: a loaded pad brings the split, no loaded pad the full area. The chop
// view then overrides the base on some routes, even with no pad loaded: on the pads root view the
// result is SplitChops, not Full.
CreateBody create_body_layout(bool chop_view, const app::Route& route, bool any_pad_loaded) {
  const CreateBody loaded = any_pad_loaded ? CreateBody::SplitPads : CreateBody::Full;
  if (!chop_view) return loaded;
  struct Rule {
    // A local struct cannot use the variables of the function around it, so the base value is
    // handed in as a member.
    CreateBody loaded;
    CreateBody operator()(const app::Route::Flatten&) const { return loaded; }
    CreateBody operator()(const app::Route::Modal&) const { return CreateBody::SplitChops; }
    CreateBody operator()(const app::Route::Trim&) const { return CreateBody::SplitChops; }
    CreateBody operator()(const app::Route::Channel&) const { return CreateBody::SplitChops; }
    CreateBody operator()(const app::Route::Pads& r) const {
      // The browser and details panels keep the base layout; the chop row belongs to the root and
      // chop views.
      return r.view == app::PadView::Root || r.view == app::PadView::Chop ? CreateBody::SplitChops : loaded;
    }
    CreateBody operator()(const app::Route::Loops& r) const { return by_slot_view(r.view); }
    CreateBody operator()(const app::Route::Scenes& r) const { return by_slot_view(r.view); }
    CreateBody by_slot_view(app::SlotView view) const {
      // Same split as for pads: root and editor views show the chops, browser and details panels
      // keep the base layout.
      return view == app::SlotView::Root || view == app::SlotView::Editor ? CreateBody::SplitChops : loaded;
    }
  };
  // Each route alternative needs an overload in Rule, otherwise this call does not compile.
  return std::visit(Rule{loaded}, route.value());
}

// Builds the text from left to right and pads it at the end, because the gap before the project
// name depends on the width of the tabs and hint already added.
tui::Line tab_bar_line(app::AppTab tab, bool perform_flag, bool midi_flag,
                       const std::optional<std::string>& project_name, bool unsaved_changes, std::uint16_t width) {
  tui::Line line;
  auto add = [&line](std::string text, const tui::Style& style) {
    line.spans.push_back(tui::Span::styled(std::move(text), style));
  };
  auto separator = [&] { add(" | ", kInactive); };
  // The current tab is listed even when its flag is off, so the bar does not hide the tab the user
  // is on.
  const bool perform_shown = perform_flag || tab == app::AppTab::Perform;
  const bool midi_shown = midi_flag || tab == app::AppTab::Midi;

  add(" CREATE", tab == app::AppTab::Create ? kActiveTab : kInactive);
  if (perform_shown) {
    separator();
    add("PERFORM", tab == app::AppTab::Perform ? kActiveTab : kInactive);
  }
  if (midi_shown) {
    separator();
    add("MIDI", tab == app::AppTab::Midi ? kActiveTab : kInactive);
  }
  // The hint appears only when there is a second tab to switch to; with CREATE alone it is left
  // out.
  if (perform_shown || midi_shown) {
    line.spans.push_back(tui::Span::raw(" "));
    add("[TAB]", kTabKey);
  }

  if (project_name) {
    std::string suffix = *project_name;
    // The asterisk marks unsaved changes. It is part of the suffix before the width is measured,
    // so the name moves left to make room and the right edge stays put.
    if (unsaved_changes) suffix += " *";
    suffix += " ";
    // Computed signed, because unsigned values would wrap to a huge gap when the name does not
    // fit. Width 80 with " CREATE" (7 columns) and "demo * " (7 columns) gives 66 spaces. Display
    // width is used instead of the byte count, since a name may hold wide or multi-byte
    // characters.
    const auto spaces = static_cast<std::int64_t>(width) - static_cast<std::int64_t>(line.width()) -
                        static_cast<std::int64_t>(tui::display_width(suffix));
    // With no room left no padding is added, and the name follows the tabs directly.
    if (spaces > 0) line.spans.push_back(tui::Span::raw(std::string(static_cast<std::size_t>(spaces), ' ')));
    add(std::move(suffix), kProjectName);
  }
  return line;
}

}  // namespace ui
