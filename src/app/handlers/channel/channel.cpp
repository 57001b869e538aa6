/*
 * Turns a key on the channel editor's routes into one action, runs it and then carries out
 * whatever its result asks for. channel() moves the selection itself for Up and Down; for other
 * keys it gathers the flags, lets map_key choose an action without touching the state, and hands
 * that action to handle_channel_detail_action. after_action must come last, because it reads the
 * result and the ui.chop_view the action leaves behind. The steps share ui.channel_detail,
 * ui.chop_view and the location.
 */
#include "app/handlers/channel/channel.hpp"

#include "app/handlers/util.hpp"
#include "app/pads/stems.hpp"
#include "app/state.hpp"

namespace app::handlers::channel {
namespace {

namespace act = ::app::modals::channel_detail::action;
using mixer::ChannelDetailControl;
using ::app::modals::channel_detail::ChannelDetailAction;
using ::app::modals::channel_detail::ChannelDetailResult;
using ::app::modals::channel_detail::RouteChange;
using term::KeyCodeKind;

// These three rows also pass takes_values, so change_action has to test for them first or they
// would get Adjust instead of Cycle.
bool is_cycled(ChannelDetailControl row) {
  return row == ChannelDetailControl::Type || row == ChannelDetailControl::Loop ||
         row == ChannelDetailControl::LoopEnd;
}
// Every row from Color on in display order: all but File and Name.
bool takes_values(ChannelDetailControl row) {
  return row != ChannelDetailControl::File && row != ChannelDetailControl::Name;
}

// `direction` is -1 or +1. File and Name give None, so Left, Right, minus and plus do nothing on
// those two rows.
ChannelDetailAction change_action(ChannelDetailControl row, int direction) {
  if (is_cycled(row)) return act::Cycle{row, direction};
  if (takes_values(row)) return act::Adjust{row, direction};
  return act::None{};
}

// Replaces the whole normal map while a name is typed: 'r', Space and digits become text,
// Backspace goes to the name instead of clearing the channel, and Esc ends the edit without
// closing the editor. Left, Right, Tab and Delete do nothing.
ChannelDetailAction name_editing_key(const term::KeyEvent& key) {
  switch (key.code.kind()) {
    case KeyCodeKind::Enter:
    case KeyCodeKind::Up:
    case KeyCodeKind::Down:
    case KeyCodeKind::Esc: return act::NameEditDone{};
    case KeyCodeKind::Backspace: return act::NameBackspace{};
    case KeyCodeKind::Char: return act::NameType{key.code.value()};
    default: return act::None{};
  }
}

// On the File row the outcome depends on whether the pad has a file: with one it is shown, without
// one a sample is chosen for the editor's channel. Rows other than File and Name close the editor.
ChannelDetailAction enter_key(const mixer::ChannelDetailState& editor, const KeyFlags& flags) {
  switch (editor.selected) {
    case ChannelDetailControl::File:
      if (flags.sample) return act::ShowSampleFile{*flags.sample};
      return act::ChooseSample{editor.channel};
    case ChannelDetailControl::Name: return act::StartNameEdit{};
    default: return act::Close{};
  }
}

ChannelDetailAction digit_key(std::size_t digit, const KeyFlags& flags) {
  // Chops take the digit unchanged, so '0' plays chop 0, unlike pads, where '0' is the last one.
  if (flags.chop_mode) return act::PlayChop{digit};
  // Pads follow the keyboard's order: '1' gives pad 0, '9' gives pad 8 and '0' gives the last pad.
  // Testing for zero first also keeps the unsigned subtraction from wrapping.
  const std::size_t pad = digit == 0 ? mixer::kChannelCount - 1 : digit - 1;
  if (flags.pad_jump) return act::PlayPadAndFollow{pad};
  return act::PlayPad{pad};
}

ChannelDetailAction character_key(const term::KeyEvent& key, const mixer::ChannelDetailState& editor,
                                  const KeyFlags& flags) {
  const char32_t c = key.code.value();
  if (c >= U'0' && c <= U'9') return digit_key(static_cast<std::size_t>(c - U'0'), flags);
  switch (c) {
    // Both characters of a key count, so on common layouts the value changes with or without
    // Shift.
    case U'-':
    case U'_': return change_action(editor.selected, -1);
    case U'+':
    case U'=': return change_action(editor.selected, +1);
    case U'r':
    case U'R':
      if (takes_values(editor.selected)) return act::Reset{editor.selected};
      return act::None{};
    case U' ': return act::ToggleTransport{};
    case U'c':
      // Control+C is left out so that it does not toggle chop mode.
      if (!term::has(key.modifiers, term::KeyModifiers::Control)) return act::ToggleChopMode{};
      return act::None{};
    default: return act::None{};
  }
}

Route channel_route(std::size_t channel, bool chop) { return Route::Channel{static_cast<std::uint8_t>(channel), chop}; }

// The layer the user came from: the most recent pads, loops or scenes route
// in the history (or the current one), the pads layer when there is none.
Route layer_view(const AppState& state, PadView pad_view, SlotView slot_view) {
  const std::vector<Route>& history = state.location.history();
  // Walks from the newest entry back, so the latest layer wins. A pads entry only ends the search,
  // since the code after the loop builds the pads route for that case and for a history with no
  // layer.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->is<Route::Pads>()) break;
    // The index comes from the current selection, not from the history entry, and is reduced to 0
    // to 9: a selected loop of 12 gives index 2.
    if (it->is<Route::Loops>()) return Route::Loops{static_cast<std::uint8_t>(state.ui.selected_loop % 10), slot_view};
    if (it->is<Route::Scenes>()) {
      return Route::Scenes{static_cast<std::uint8_t>(state.ui.selected_scene % 10), slot_view};
    }
  }
  const std::size_t pad = state.services.mixer.selected_channel % mixer::kChannelCount;
  return Route::Pads{static_cast<std::uint8_t>(pad), pad_view};
}

// Back returns to the previous route, while the two layer changes navigate to a newly built one
// and differ only in the view they ask for.
void apply_route_change(RouteChange change, AppState& state) {
  switch (change) {
    case RouteChange::None: return;
    case RouteChange::Back: state.location.back(); return;
    case RouteChange::LayerDetails:
      state.location.navigate(layer_view(state, PadView::Details, SlotView::Details));
      return;
    case RouteChange::LayerBrowser:
      state.location.navigate(layer_view(state, PadView::Browser, SlotView::Browser));
      return;
  }
}

bool is_chop_view(const Route& route) {
  if (const auto* channel = route.get_if<Route::Channel>()) return channel->chop;
  const auto* pads = route.get_if<Route::Pads>();
  return pads != nullptr && pads->view == PadView::Chop;
}

// The route's channel: a channel route's index, or the pads route's pad.
std::optional<std::size_t> route_channel(const Route& route) {
  if (const auto* channel = route.get_if<Route::Channel>()) return channel->index;
  if (const auto* pads = route.get_if<Route::Pads>()) return pads->index;
  return std::nullopt;
}

// ui.chop_view decides and the route follows: when the two disagree, the route becomes the channel
// route for the same index in the matching form. A pads route that disagrees is turned into a
// channel route too. Routes without a channel, such as dialogs, are left alone.
void keep_route_in_step_with_chop_mode(AppState& state) {
  const Route& current = state.location.current();
  const std::optional<std::size_t> channel = route_channel(current);
  if (!channel) return;
  const bool chop_view = is_chop_view(current);
  if (state.ui.chop_view && !chop_view) {
    state.location.replace(channel_route(*channel, true));
  } else if (!state.ui.chop_view && chop_view) {
    state.location.replace(channel_route(*channel, false));
  }
}

// The triggers, the stems and the channel switch can all happen for one result, but then at most
// one navigation does: a route change comes before the confirm dialog, and that before the stem
// install dialog. Each returns early because the chop step at the end would undo it: with
// ui.chop_view set, a pads details route just opened would be replaced by the channel's chop
// route.
void after_action(const ChannelDetailResult& result, const Route::Channel& route, AppState& state) {
  if (result.trigger_pad) util::trigger_pad(*result.trigger_pad, state);
  if (result.trigger_chop) util::trigger_chop(route.index, *result.trigger_chop, state);
  if (result.prepare_stems) ::app::pads::prewarm_stems_for_pads(state);
  // Uses ui.chop_view as the action left it, so moving to another channel keeps the chop form.
  if (result.switch_channel) state.location.replace(channel_route(*result.switch_channel, state.ui.chop_view));
  if (result.route_change != RouteChange::None) {
    apply_route_change(result.route_change, state);
    return;
  }
  // With the confirm dialog already current, no second one is opened and the steps below still
  // run.
  if (result.confirm_prepared && !state.location.current().is_modal(ModalRoute::Confirm)) {
    state.location.navigate(Route::modal(ModalRoute::Confirm));
    return;
  }
  if (result.stem_install_requested) {
    state.ui.demucs_install_open = true;
    state.ui.demucs_install_from_settings = false;
    state.location.navigate(Route::modal(ModalRoute::DemucsInstall));
    return;
  }
  keep_route_in_step_with_chop_mode(state);
}

}  // namespace

// The closed editor is ruled out first because the code below dereferences it. Name editing comes
// next, before any key gets its normal meaning.
ChannelDetailAction map_key(const term::KeyEvent& key, const std::optional<mixer::ChannelDetailState>& editor,
                            const Route::Channel&, const KeyFlags& flags) {
  if (!editor) return act::None{};
  if (editor->editing_name) return name_editing_key(key);
  const bool shift = term::has(key.modifiers, term::KeyModifiers::Shift);
  switch (key.code.kind()) {
    case KeyCodeKind::Esc: return act::Close{};
    case KeyCodeKind::Enter: return enter_key(*editor, flags);
    case KeyCodeKind::Left: return change_action(editor->selected, -1);
    case KeyCodeKind::Right: return change_action(editor->selected, +1);
    // Shift+Tab can arrive as Tab with Shift or as BackTab, and both switch backwards.
    case KeyCodeKind::Tab: return act::SwitchChannel{!shift};
    case KeyCodeKind::BackTab: return act::SwitchChannel{false};
    case KeyCodeKind::Backspace:
    case KeyCodeKind::Delete: return act::ClearChannel{};
    case KeyCodeKind::Char: return character_key(key, *editor, flags);
    default: return act::None{};
  }
}

ChannelDetailControl step_selection(ChannelDetailControl from, bool forward,
                                    const ::app::modals::channel_detail::ChannelFacts& facts) {
  ChannelDetailControl row = from;
  // Steps before testing, so `from` is not returned while another row is shown. The count bounds
  // the loop to one cycle; if no row is shown, the selection stays where it was.
  for (std::size_t i = 0; i < mixer::kChannelDetailControlCount; ++i) {
    row = forward ? mixer::next_down(row) : mixer::next_up(row);
    if (::app::modals::channel_detail::is_shown(row, facts)) return row;
  }
  return from;
}

KeyDisposition channel(const term::KeyEvent& key, const Route::Channel& route, AppState& state) {
  std::optional<mixer::ChannelDetailState>& editor = state.ui.channel_detail;
  // Clamped so that an index past the last channel still asks for the facts of an existing pad.
  const std::size_t pad = std::min<std::size_t>(route.index, mixer::kChannelCount - 1);
  // While a name is edited, Up and Down skip this block and reach map_key, where they end the
  // edit.
  if (editor && !editor->editing_name) {
    const KeyCodeKind kind = key.code.kind();
    if (kind == KeyCodeKind::Up || kind == KeyCodeKind::Down) {
      const auto facts = ::app::modals::channel_detail::channel_facts(state.services, pad);
      editor->selected = step_selection(editor->selected, kind == KeyCodeKind::Down, facts);
      return KeyDisposition::consumed();
    }
  }
  KeyFlags flags{.chop_mode = state.ui.chop_view, .pad_jump = state.ui.pad_jump, .sample = std::nullopt};
  // The range check comes before the pad lookup. Without an editor or with a channel out of range,
  // `sample` stays empty, and Enter on the File row then chooses a sample.
  if (editor && editor->channel < mixer::kChannelCount) flags.sample = state.services.drum_pads.pad(editor->channel).path;
  const ChannelDetailAction action = map_key(key, editor, route, flags);
  // None is run like other actions, so after_action also follows keys that have no meaning here
  // and can still correct the chop route.
  const ChannelDetailResult result = ::app::modals::channel_detail::handle_channel_detail_action(action, state);
  after_action(result, route, state);
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::channel
