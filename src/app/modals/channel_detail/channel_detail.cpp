/*
 * Turns one editor action into changes of the application state plus a record of what the caller
 * must still do. Each call builds a short-lived runner, which visits the action variant, runs the
 * matching overload and returns the result. Overloads that edit a channel's settings first ask
 * editor_channel for a checked number and do nothing without one. Pad and chop triggers and route
 * changes are only requested through the result, while the state itself changes at once.
 */
#include "app/modals/channel_detail/channel_detail.hpp"

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/loops/transport.hpp"
#include "app/modals/channel_detail/value_rows.hpp"
#include "app/selection.hpp"
#include "app/state.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "labels/labels.hpp"

namespace app::modals::channel_detail {
namespace {

using mixer::ChannelDetailControl;

// One runner serves one action: result_ is never cleared, so a second run would carry over the
// first one's requests.
class ActionRunner {
 public:
  explicit ActionRunner(AppState& state) : state_(state) {}

  ChannelDetailResult run(const ChannelDetailAction& action) {
    // The overload is chosen by the action's type, so a variant alternative without one here does
    // not compile.
    std::visit([this](const auto& a) { (*this)(a); }, action);
    return result_;
  }

  void operator()(const action::None&) {}

  void operator()(const action::Close&) {
    state_.ui.channel_detail.reset();
    result_.route_change = RouteChange::Back;
  }

  void operator()(const action::SwitchChannel& a) {
    mixer::MixerState& mixer = state_.services.mixer;
    // The modulo first brings an out-of-range selection back into range. Going back adds
    // kChannelCount - 1 because the index is unsigned: with 10 channels, 0 gives 9 % 10 = 9, where
    // 0 - 1 would wrap to a huge number.
    const std::size_t from = mixer.selected_channel % mixer::kChannelCount;
    const std::size_t to = a.forward ? (from + 1) % mixer::kChannelCount
                                     : (from + mixer::kChannelCount - 1) % mixer::kChannelCount;
    mixer.selected_channel = to;
    if (state_.ui.channel_detail) state_.ui.channel_detail->channel = to;
    result_.switch_channel = to;
  }

  void operator()(const action::ShowSampleFile& a) {
    // Read before leave_for_browser, which closes the editor and with it the source of this
    // number.
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    leave_for_browser(*channel);
    // A file that cannot be shown leaves the browser where it was.
    const core::Result<bool> shown = state_.services.navigator.navigate_to_path(a.path);
    const fs::FsEntry* entry = state_.services.navigator.selected_entry();
    if (shown && *shown && entry != nullptr && core::same_path(entry->path, a.path)) {
      state_.ui.selected_path = a.path;
      selection::update_decoded_for_path(a.path, state_.ui, state_.services);
    }
    result_.route_change = RouteChange::LayerDetails;
  }

  void operator()(const action::ChooseSample& a) {
    // The open editor only permits the action; the sample is meant for the channel that the action
    // names.
    if (!editor_channel()) return;
    leave_for_browser(a.channel);
    state_.ui.status = fmt::format("Select sample for channel {}", labels::slot_label(a.channel));
    result_.route_change = RouteChange::LayerBrowser;
  }

  void operator()(const action::Adjust& a) { change(a.row, a.direction); }
  void operator()(const action::Reset& a) { change(a.row, std::nullopt); }

  void operator()(const action::Cycle& a) {
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    // These settings are looked up by the sample's path, not by channel, so an empty pad has
    // nothing to cycle and pads with the same path share them.
    const auto& path = state_.services.drum_pads.pad(*channel).path;
    if (!path) return;
    sample_type::SampleTypeManager& types = state_.services.sample_types;
    switch (a.row) {
      case ChannelDetailControl::Type: {
        constexpr int kCount = static_cast<int>(types::kSampleTypeCount);
        // kCount is added because % keeps a negative sign: stepping back from type 0 gives (0 - 1
        // + kCount) % kCount, the last type.
        const int next = (static_cast<int>(types.get(*path)) + a.direction + kCount) % kCount;
        types.set_type(*path, static_cast<types::SampleType>(next));
        break;
      }
      // An unset loop mode counts as off, so the first toggle turns it on; direction plays no
      // part.
      case ChannelDetailControl::Loop: types.set_loop_mode(*path, !types.get_loop_mode(*path).value_or(false)); break;
      case ChannelDetailControl::LoopEnd: {
        const bool keep = types.get_when_loop_ends_or_default(*path) == types::WhenLoopEnds::KeepPlaying;
        types.set_when_loop_ends(*path, keep ? types::WhenLoopEnds::Stop : types::WhenLoopEnds::KeepPlaying);
        break;
      }
      // Returns instead of breaking, so a row that cannot cycle does not mark the project changed.
      default: return;
    }
    state_.ui.unsaved_changes = true;
  }

  void operator()(const action::PlayPad& a) { result_.trigger_pad = a.pad; }
  void operator()(const action::PlayPadAndFollow& a) {
    // A pad beyond the channels is still reported for triggering, but the editor stays on its
    // channel.
    if (state_.ui.channel_detail && a.pad < mixer::kChannelCount) state_.ui.channel_detail->channel = a.pad;
    result_.trigger_pad = a.pad;
  }
  void operator()(const action::PlayChop& a) { result_.trigger_chop = a.chop; }

  void operator()(const action::ToggleChopMode&) {
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    // The new value is the opposite of the current view, and the channel's own entry is
    // overwritten to match.
    const bool on = !state_.ui.chop_view;
    state_.ui.chop_view = on;
    state_.ui.chop_mode[*channel] = on;
    analytics::service::track(analytics::event::AnalyticsEvent("chop_mode_toggle")
                                  .prop("enabled", on)
                                  .prop("channel", static_cast<std::uint64_t>(*channel)));
    if (on) {
      state_.ui.status = "chop mode";
    } else {
      state_.ui.status.clear();
      state_.ui.playing_chop.reset();
    }
  }

  void operator()(const action::ToggleTransport&) { loops::toggle_transport(state_); }

  void operator()(const action::ClearChannel&) {
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    // Nothing is reset yet. The pending action holds its own copy of the channel number, so
    // switching the editor later does not change its target.
    const PendingAction pending = PendingAction::ResetChannel{*channel};
    state_.ui.show_confirm_modal(
        confirm_texts(pending, ConfirmOpener{ConfirmOpener::Screen::ChannelDetail, state_.ui.project_name}));
    state_.ui.set_pending_action(pending);
    result_.confirm_prepared = true;
  }

  void operator()(const action::StartNameEdit&) {
    if (state_.ui.channel_detail) state_.ui.channel_detail->editing_name = true;
  }
  void operator()(const action::NameEditDone&) {
    if (state_.ui.channel_detail) state_.ui.channel_detail->editing_name = false;
  }

  void operator()(const action::NameType& a) {
    const std::optional<std::size_t> channel = editor_channel();
    // Control characters never enter a name: the session would keep them.
    if (!channel || core::is_control_char(a.character) || !is_scalar_value(a.character)) return;
    std::optional<std::string>& name = state_.services.mixer.names[*channel];
    if (!name) name.emplace();
    core::append_utf8(*name, a.character);
    state_.ui.unsaved_changes = true;
  }

  void operator()(const action::NameBackspace&) {
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    std::optional<std::string>& name = state_.services.mixer.names[*channel];
    if (name) remove_last_code_point(*name);
    // A name emptied by the last backspace becomes unset again instead of staying as an empty
    // string.
    if (name && name->empty()) name.reset();
    state_.ui.unsaved_changes = true;
  }

 private:
  // Gives a number below kChannelCount or nothing; callers index per-channel data with it without
  // a further check.
  std::optional<std::size_t> editor_channel() const {
    if (!state_.ui.channel_detail || state_.ui.channel_detail->channel >= mixer::kChannelCount) return std::nullopt;
    return state_.ui.channel_detail->channel;
  }

  void change(ChannelDetailControl row, std::optional<int> direction) {
    const std::optional<std::size_t> channel = editor_channel();
    if (!channel) return;
    change_value_row(row, direction, *channel, state_, result_);
    state_.ui.unsaved_changes = true;
  }

  // The browser is about to pick a sample for `channel`, and then reopen
  // its editor.
  void leave_for_browser(std::size_t channel) {
    state_.ui.channel_return = channel;
    state_.ui.remote_load_channel = channel;
    state_.ui.channel_detail.reset();
  }

  // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
  static bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

  // Removes the last UTF-8 sequence (never a lone byte of one).
  static void remove_last_code_point(std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
      // For "aé", bytes 61 C3 A9, the continuation byte A9 is passed over, C3 stops the search at
      // index 1, and the text is cut to "a". An empty text skips the loop and stays empty.
      --end;
      if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
    }
    text.resize(end);
  }

  AppState& state_;
  ChannelDetailResult result_;
};

}  // namespace

ChannelDetailResult handle_channel_detail_action(const ChannelDetailAction& action, AppState& state) {
  return ActionRunner(state).run(action);
}

}  // namespace app::modals::channel_detail
