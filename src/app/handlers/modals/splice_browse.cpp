/*
 * Passes a key, with the current clock reading, to the browse state's handle_key and gives the
 * resulting action to carry_out; with no browse state it logs at debug level and goes back.
 */
#include "app/handlers/modals/splice_browse.hpp"

#include "app/modals/splice_browse.hpp"
#include "logging/log.hpp"

namespace app::handlers::modals {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals::splice_browse"};

}  // namespace

KeyDisposition splice_browse(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.splice_browse) {
    kLog.debug("splice_browse handler: state is None, going back");
    state.location.back();
    return KeyDisposition::consumed();
  }
  ::app::modals::splice_browse::carry_out(state, state.ui.splice_browse->handle_key(key, state.clock()));
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
