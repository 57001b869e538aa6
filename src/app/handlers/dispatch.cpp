/*
 * Sends a key to the handler that serves a given route and returns whether it was consumed.
 * dispatch_route visits the route with ScreenSlots, which passes dialogs on to dispatch_dialog by
 * kind and splits the pads, loops and scenes layers by view between the file browser and the
 * layer's own handler. Digits on a channel's chop route are played here, before the channel editor
 * sees them. The help dialog's keys are handled here as well.
 */
#include "app/handlers/dispatch.hpp"

#include "app/handlers/browser.hpp"
#include "app/handlers/channel/channel.hpp"
#include "app/handlers/loops.hpp"
#include "app/handlers/modals/analyze_all.hpp"
#include "app/handlers/modals/bounce.hpp"
#include "app/handlers/modals/confirm.hpp"
#include "app/handlers/modals/copy_swap.hpp"
#include "app/handlers/modals/demucs_install.hpp"
#include "app/handlers/modals/login.hpp"
#include "app/handlers/modals/edit_bindings.hpp"
#include "app/handlers/modals/pack_browser.hpp"
#include "app/handlers/modals/profile_picker.hpp"
#include "app/handlers/modals/quantize.hpp"
#include "app/handlers/modals/record.hpp"
#include "app/handlers/pads.hpp"
#include "app/handlers/modals/project_load.hpp"
#include "app/handlers/modals/project_save.hpp"
#include "app/handlers/modals/search.hpp"
#include "app/handlers/modals/settings.hpp"
#include "app/handlers/modals/source_selection.hpp"
#include "app/handlers/modals/splice_browse.hpp"
#include "app/handlers/modals/stars.hpp"
#include "app/handlers/scenes.hpp"
#include "app/handlers/util.hpp"
#include "app/modals/trim.hpp"

namespace app::handlers {
namespace {


// The dialogs that report their own disposition.
KeyDisposition search_slot(AppState& state, const term::KeyEvent& key) { return modals::search(key, state); }
KeyDisposition stars_slot(AppState& state, const term::KeyEvent& key) { return modals::stars(key, state); }
KeyDisposition packs_slot(AppState& state, const term::KeyEvent& key) { return modals::pack_browser(key, state); }
KeyDisposition quantize_slot(AppState& state, const term::KeyEvent& key) { return modals::quantize(key, state); }
KeyDisposition record_slot(AppState& state, const term::KeyEvent& key) { return modals::record(key, state); }

// Every other dialog; its result is consumed whatever it reports.
void other_dialog_slot(ModalRoute, AppState&, const term::KeyEvent&) {}

// Cases that return the handler's result let a dialog report a key as not consumed. The others
// call the handler for its effect and report the key consumed regardless, so it cannot count as
// unhandled while that dialog is the route.
KeyDisposition dispatch_dialog(ModalRoute kind, AppState& state, const term::KeyEvent& key) {
  switch (kind) {
    case ModalRoute::Confirm: modals::confirm(key, state); return KeyDisposition::consumed();
    case ModalRoute::Help: return modals::help(key, state);
    case ModalRoute::Settings: modals::settings(key, state); return KeyDisposition::consumed();
    case ModalRoute::ProjectSave: modals::project_save(key, state); return KeyDisposition::consumed();
    case ModalRoute::ProjectLoad: modals::project_load(key, state); return KeyDisposition::consumed();
    case ModalRoute::Search: return search_slot(state, key);
    case ModalRoute::Stars: return stars_slot(state, key);
    case ModalRoute::SourceSelection: return modals::source_selection(key, state);
    case ModalRoute::Packs: return packs_slot(state, key);
    case ModalRoute::PackLicense: return modals::pack_license(key, state);
    case ModalRoute::Quantize: return quantize_slot(state, key);
    case ModalRoute::Record: return record_slot(state, key);
    case ModalRoute::Swap: return modals::swap(key, state);
    case ModalRoute::CopyLoop: return modals::copy_loop(key, state);
    case ModalRoute::CopyScene: return modals::copy_scene(key, state);
    case ModalRoute::EditBindings: modals::edit_bindings(key, state); return KeyDisposition::consumed();
    case ModalRoute::ProfilePicker: modals::profile_picker(key, state); return KeyDisposition::consumed();
    case ModalRoute::Bounce: return modals::bounce(key, state);
    case ModalRoute::AnalyzeAll: modals::analyze_all(key, state); return KeyDisposition::consumed();
    case ModalRoute::DemucsInstall: modals::demucs_install(key, state); return KeyDisposition::consumed();
    case ModalRoute::SpliceBrowse: return modals::splice_browse(key, state);
    case ModalRoute::Login: return modals::login(key, state);
    // A kind without its own case ends here and has its keys consumed without effect, Esc
    // included. A new dialog therefore needs a case above before it can react to keys.
    default: other_dialog_slot(kind, state, key); return KeyDisposition::consumed();
  }
}

// The channel editor types a name: digits are letters of it then.
bool editing_channel_name(const AppState& state) {
  // The optional is tested first, so a closed editor counts as not editing.
  return state.ui.channel_detail.has_value() && state.ui.channel_detail->editing_name;
}
// '0' to '9' as their values.
std::optional<std::size_t> digit_value(const term::KeyEvent& key) {
  // The kind is tested before the value, so only character keys are compared. '0' gives 0 and '9'
  // gives 9; an empty result means no digit, which keeps it distinct from the digit 0.
  if (key.code.kind() != term::KeyCodeKind::Char || key.code.value() < U'0' || key.code.value() > U'9') return std::nullopt;
  return static_cast<std::size_t>(key.code.value() - U'0');
}

// The browser and details views of the loops and scenes layers, which the
// file browser's handler serves.
bool is_file_browser(SlotView view) { return view == SlotView::Browser || view == SlotView::Details; }

// The screens' slots, filled by the modules that own them.
struct ScreenSlots {
  // Holds references only, so an instance must not outlive the call that made it. std::visit needs
  // an overload for each alternative of the route, so a new kind of route has to get one here.
  AppState& state;
  const term::KeyEvent& key;

  KeyDisposition operator()(const Route::Modal& modal) const { return dispatch_dialog(modal.kind, state, key); }
  KeyDisposition operator()(const Route::Trim&) const { return ::app::modals::trim::handle_key(key, state); }
  KeyDisposition operator()(const Route::Flatten&) const { return browser::flatten(key, state); }
  // The chop view's digits play the channel's chops unless the channel
  // editor is editing a value; everything else goes to the channel editor.
  KeyDisposition operator()(const Route::Channel& channel) const {
    // Depends on the route's chop form, not on ui.chop_view, and works with the editor closed too,
    // where map_key would give None. Only name editing lifts it, so that a digit can be typed into
    // the name; on other rows digits still play chops.
    if (channel.chop && !editing_channel_name(state)) {
      if (const std::optional<std::size_t> digit = digit_value(key)) {
        // The digit is the chop's index as it stands: '0' plays chop 0 and '3' plays chop 3,
        // without the shift by one that pads use.
        util::trigger_chop(channel.index, *digit, state);
        return KeyDisposition::consumed();
      }
    }
    return handlers::channel::channel(key, channel, state);
  }
  KeyDisposition operator()(const Route::Pads& pads) const {
    // The file browser gets the route itself, because one handler serves three layers and has to
    // tell them apart.
    if (pads.view == PadView::Browser || pads.view == PadView::Details) return browser::browser(key, state, pads);
    // The remaining pad views share one handler, and the flag tells it whether this is the chop
    // view.
    return pads::handle_pads(key, state, pads.view == PadView::Chop);
  }
  KeyDisposition operator()(const Route::Loops& loops) const {
    if (is_file_browser(loops.view)) return browser::browser(key, state, loops);
    // Gets the whole route, so the handler can see both the slot index and the view.
    return handlers::loops::handle_loops(loops, key, state);
  }
  KeyDisposition operator()(const Route::Scenes& scenes) const {
    if (is_file_browser(scenes.view)) return browser::browser(key, state, scenes);
    return handlers::scenes::handle_scenes(scenes, key, state);
  }
};

}  // namespace

namespace modals {

// Esc, 'q' and '?' close the dialog. The open flag and the route change together, so neither says
// help is open after the other has closed it. Other keys, an upper-case 'Q' among them, are
// consumed without effect.
KeyDisposition help(const term::KeyEvent& key, AppState& state) {
  const term::KeyCode code = key.code;
  if (code.kind() == term::KeyCodeKind::Esc || code.is_char(U'q') || code.is_char(U'?')) {
    state.ui.help_open = false;
    state.location.back();
  }
  return KeyDisposition::consumed();
}

}  // namespace modals

// Follows the `route` it is given and does not look at the current one in `state`. Handlers can go
// back or replace the current route while the visit still uses `route`, so pass a copy rather than
// a reference into state.location.
KeyDisposition dispatch_route(AppState& state, const Route& route, const term::KeyEvent& key) {
  return std::visit(ScreenSlots{state, key}, route.value());
}

}  // namespace app::handlers
