#include "app/modals/source_selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "labels/labels.hpp"

namespace app::modals::source_selection {

void open_source_selection_modal(std::size_t channel, AppState& state) {
  state.ui.remote_load_channel = channel;
  state.ui.status = fmt::format("Select sample for channel {}", labels::slot_label(channel));
  analytics::service::track(analytics::event::AnalyticsEvent("sample_source_selected")
                                .prop("channel", static_cast<std::uint64_t>(channel))
                                .prop("source", "filesystem"));
  const auto pad = static_cast<std::uint8_t>(std::min<std::size_t>(channel, kSlotCount - 1));
  state.location.navigate(Route::Pads{pad, PadView::Browser});
}

}  // namespace app::modals::source_selection
