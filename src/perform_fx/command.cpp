/*
 * Turns bus messages into forms the main thread can read or draw, and builds the three channels
 * that carry them. A command becomes one line of text; a status record, fixed-size for its
 * crossing, becomes lists whose strings own their memory.
 */
#include "perform_fx/command.hpp"

#include <utility>

#include <fmt/format.h>

namespace perform_fx {
namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks by the held type;
// an FxCommand alternative without a matching lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string describe(const FxCommand& command) {
  return std::visit(
      Overloaded{
          [](const FxTrigger& t) {
            // A delay of 0 prints as "0"; only an absent one prints "none".
            return fmt::format("Trigger preset={} delay={} division_samples={} capture_samples={} attack_ms={} "
                               "release_ms={}",
                               t.preset_id.view(), t.start_delay ? fmt::to_string(*t.start_delay) : "none",
                               t.division_samples, t.capture_samples, t.attack_ms, t.release_ms);
          },
          [](const FxRelease& r) { return fmt::format("Release preset={}", r.preset_id.view()); },
          [](const FxKillAll&) { return std::string("KillAll"); },
      },
      command);
}

FxStatus to_status(const FxStatusRecord& record) {
  FxStatus status;
  status.active.reserve(record.active_count);
  // The second bound stops a count above the array size from reading past its end: an active_count
  // of 3 copies 2 entries.
  for (std::size_t i = 0; i < record.active_count && i < record.active.size(); ++i) {
    const ActiveFxRecord& a = record.active[i];
    status.active.push_back({a.preset_id.str(), a.level, a.release_state});
  }
  status.pending.reserve(record.pending_count);
  for (std::size_t i = 0; i < record.pending_count && i < record.pending.size(); ++i) {
    const PendingFxRecord& p = record.pending[i];
    status.pending.push_back({p.preset_id.str(), p.frames_until_start});
  }
  return status;
}

FxChannels make_fx_channels() {
  auto [command_sender, command_receiver] = audio::engine::realtime_channel<FxCommand>(kFxCommandReserve);
  auto [status_sender, status_receiver] =
      audio::engine::realtime_channel<FxStatusRecord>(kFxStatusCapacity, kFxStatusCapacity);
  auto [incident_sender, incident_receiver] =
      audio::engine::realtime_channel<FxIncident>(kFxIncidentCapacity, kFxIncidentCapacity);
  // Structured bindings are not moved implicitly, hence the explicit moves.
  return FxChannels{std::move(command_sender), std::move(command_receiver),
                    FxReportSender{std::move(status_sender), std::move(incident_sender)},
                    FxReportReceiver{std::move(status_receiver), std::move(incident_receiver)}};
}

}  // namespace perform_fx
