/*
 * Hands the services' parts to the loop and scene code and takes them back at start-up, on restore
 * and on save. start_scheduler splits the started scheduler three ways: updates to the manager's
 * bridge, triggers to the services, the thread to its caller. take_loop_trigger_receiver then
 * empties that slot in the services, so it has to run after start_scheduler.
 */
#include "app/loops/session.hpp"

#include <optional>
#include <utility>

#include "app/services.hpp"
#include "core/panic.hpp"
#include "loops/recorder.hpp"
#include "playback/service.hpp"
#include "settings/config.hpp"
#include "state/persistence.hpp"

namespace app::loops {

LoopManager make_loop_manager(std::shared_ptr<const core::Clock> clock, const playback::PlaybackService& playback) {
  const audio::player::AudioPlayer* player = playback.player();
  return LoopManager(std::move(clock), player == nullptr ? std::nullopt : player->output_sample_rate());
}

core::Result<SchedulerThread> start_scheduler(AppServices& services, const core::ThreadStarter& spawner) {
  std::optional<SessionClockSource> clock;
  // The clock stays empty both without a player and with one that is not an OutputPlayer.
  if (const audio::player::AudioPlayer* player = services.playback->player()) {
    if (const audio::player::OutputPlayer* output = player->as_output_player()) clock = session_clock_source(*output);
  }
  core::Result<LoopScheduler> scheduler = ::loops::start_loop_scheduler(std::move(clock), spawner);
  // Leaving before the bridge and the receiver are touched keeps an earlier connection as it was.
  if (!scheduler) return core::fail(std::move(scheduler).error());
  services.loops.bridge().connect(std::move(scheduler->updates));
  services.loop_trigger_rx = std::move(scheduler->triggers);
  return std::move(scheduler->thread);
}

core::Receiver<LoopTriggerCommand> take_loop_trigger_receiver(AppServices& services) {
  // The exchange stores nullopt explicitly: a moved-from optional still holds a value, so a plain
  // move would let a second call pass the check below.
  std::optional<core::Receiver<LoopTriggerCommand>> receiver = std::exchange(services.loop_trigger_rx, std::nullopt);
  if (!receiver) core::panic("loop trigger receiver already taken");
  return std::move(*receiver);
}

void restore_loops_and_scenes(AppServices& services, const state::SessionState& session) {
  std::optional<std::size_t> master;
  if (session.session_loop_source) master = *session.session_loop_source;
  services.loops.restore_from_saved(session.loops, master);
  services.scenes.restore_from_saved(session.scenes);
}

void snapshot_loops_and_scenes(const AppServices& services, state::SessionState& session) {
  session.loops = services.loops.to_saved();
  const std::optional<std::size_t> master = services.loops.master_slot();
  // A slot index is below ten, so the narrowing loses nothing.
  session.session_loop_source = master ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*master)) : std::nullopt;
  session.scenes = services.scenes.to_saved();
}

void load_first_loop_milestone(const settings::SettingsConfig& settings) {
  FIRST_LOOP_MILESTONE_SENT.store(settings.analytics.first_loop_completed);
}

}  // namespace app::loops
