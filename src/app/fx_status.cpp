/*
 * Drains the two report queues without waiting, on each call: statuses collapse into one,
 * incidents are handled one by one. Without a receiver nothing happens.
 */
#include "app/fx_status.hpp"

#include <optional>

#include "logging/log.hpp"

namespace app {
namespace {

constexpr logging::Logger kLog{"velko_sampler::perform_fx::bus"};

}  // namespace

void take_fx_reports(AppState& state) {
  if (!state.services.fx_status_rx) return;
  perform_fx::FxReportReceiver& reports = *state.services.fx_status_rx;

  // Older statuses are drained too, so none is left to show up late, and only the last is
  // converted.
  std::optional<perform_fx::FxStatusRecord> newest;
  while (auto record = reports.statuses.try_recv()) newest = *record;
  if (newest) state.ui.fx_status = perform_fx::to_status(*newest);

  // Every incident gets its own log line, in the order received.
  while (auto incident = reports.incidents.try_recv()) {
    switch (incident->kind) {
      case perform_fx::FxIncident::Kind::NonFiniteOutput:
        kLog.error("PerformFX effect '{}' produced non-finite output, removed", incident->preset_id.view());
        break;
      case perform_fx::FxIncident::Kind::PendingListFull:
        kLog.warn("PerformFX pending trigger list full, dropped '{}'", incident->preset_id.view());
        break;
    }
  }
}

}  // namespace app
