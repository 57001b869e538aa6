/*
 * Moves the tutorial forward and runs the fireworks that end it. check_completion passes the steps
 * whose conditions hold and, after the last one, hands over to start_celebration, which stores an
 * empty Celebration in the interface state. advance_celebration then fills, moves and thins out
 * its sparks tick by tick. The two loop milestones arrive as flags from the loop recorder, and are
 * lowered here and turned into saved settings.
 */
#include "app/input/onboarding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "loops/recorder.hpp"
#include "settings/onboarding.hpp"

namespace app {

void AppState::check_onboarding_completion() { onboarding::check_completion(*this, fs::os_file_system()); }

namespace onboarding {
namespace {

constexpr double kGravityPerTick = 0.15;

// A start later than now gives 0; the unsigned difference would wrap to a huge age, setting off
// all bursts and ending sparks at once.
std::uint64_t ticks_since(std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : 0; }

// Spark i of a burst: evenly spread around the circle, with speeds of 1.2
// to 1.8 and lifetimes of 35 to 54 ticks mixed by i so that the burst
// thins out unevenly.
CelebrationParticle spark(const Burst& burst, std::size_t i, std::uint64_t now) {
  // With 24 sparks the step is 15 degrees. Spark 1 leaves at 15 degrees with speed 1.2 * 1.25 =
  // 1.5 and lives 38 ticks.
  const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kParticlesPerBurst);
  const double speed = 1.2 * (1.0 + 0.125 * static_cast<double>((7 * i) % 5));
  return CelebrationParticle{
      .x = burst.x,
      .y = burst.y,
      .vx = speed * std::cos(angle),
      .vy = speed * std::sin(angle),
      .birth_tick = now,
      .lifetime_ticks = 35 + (3 * i) % 20,
      .color = burst.color,
  };
}

}  // namespace

void check_completion(AppState& state, const fs::FileSystem& files) {
  ::settings::SettingsConfig& settings = state.ui.settings;
  if (!settings.onboarding.is_running()) return;
  const std::string route = state.location.current().path();
  const bool finished =
      ::settings::pass_onboarding_steps(settings.onboarding, route, [&] { settings.save_or_warn(files); });
  if (finished) start_celebration(state);
}

void start_celebration(AppState& state) {
  AppUiState& ui = state.ui;
  Celebration celebration;
  // Covers all six bursts of 24, so adding sparks later does not reallocate.
  celebration.particles.reserve(kCelebrationCapacity);
  celebration.start_tick = ui.tick_count;
  ui.celebration = std::move(celebration);
  ui.status = std::string(kCompletedStatus);
  const auto steps = static_cast<std::uint64_t>(ui.settings.onboarding.completed_steps.size());
  analytics::service::track(analytics::event::AnalyticsEvent("onboarding_completed").prop("steps_completed", steps));
}

void advance_celebration(Celebration& celebration, std::uint64_t now) {
  const std::uint64_t age = ticks_since(now, celebration.start_tick);
  // A loop, so that skipped ticks are caught up: at age 30 with none launched, the bursts at 0, 12
  // and 24 go off together. It stops at the first burst not yet due, so kBursts must stay sorted
  // by offset.
  while (celebration.bursts_launched < kBursts.size() && age >= kBursts[celebration.bursts_launched].offset_ticks) {
    const Burst& burst = kBursts[celebration.bursts_launched++];
    for (std::size_t i = 0; i < kParticlesPerBurst; ++i) celebration.particles.push_back(spark(burst, i, now));
  }
  // New sparks move in this same pass. The position changes before the speed: a spark rising at
  // 1.5 climbs 8.25 over ten ticks, then falls.
  for (CelebrationParticle& particle : celebration.particles) {
    particle.x += particle.vx;
    particle.y += particle.vy;
    particle.vy -= kGravityPerTick;
  }
  std::erase_if(celebration.particles, [now](const CelebrationParticle& particle) {
    return ticks_since(now, particle.birth_tick) >= particle.lifetime_ticks;
  });
}

void apply_first_loop_milestone(AppState& state, const fs::FileSystem& files) {
  // Reading and lowering the flag in one step keeps a raise that arrives during the save for the
  // next tick.
  if (!::loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.exchange(false)) return;
  ::settings::SettingsConfig& settings = state.ui.settings;
  if (settings.analytics.first_loop_completed) return;
  settings.analytics.first_loop_completed = true;
  settings.save_or_warn(files);
}

void apply_loop_completed(AppState& state, const fs::FileSystem& files) {
  if (!::loops::LOOP_COMPLETED_FOR_ONBOARDING.exchange(false)) return;
  ::settings::SettingsConfig& settings = state.ui.settings;
  // Stops at 255 instead of wrapping, so a long session never appears to
  // have recorded no loops.
  settings.onboarding.record_loop_completed();
  settings.save_or_warn(files);
  // The check comes after the count, so that a step waiting for this loop can pass now.
  check_completion(state, files);
}

}  // namespace onboarding
}  // namespace app
