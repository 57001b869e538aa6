// The master bus's block cycle, run offline: commands, quantized starts,
// envelopes, replacement, kill-all, the status reports and the faults it
// must survive.
#include "perform_fx/bus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "support/alloc_counter.hpp"

namespace {

using perform_fx::EnvelopeStage;
using perform_fx::FxTrigger;
using perform_fx::PerformFxBus;
using perform_fx::PresetId;
using perform_fx::ReleaseState;

// The result is dereferenced unchecked, so the id must fit the 63 bytes a PresetId holds.
PresetId id_of(std::string_view id) { return *PresetId::from(id); }

// The delay counts frames from the block that takes the command; without one the effect starts in
// that block. The capture length simply equals the division.
FxTrigger trigger(std::string_view id, std::uint32_t attack_ms = 0, std::uint32_t release_ms = 0,
                  std::optional<std::uint64_t> delay = std::nullopt, std::uint64_t division = 22'050) {
  return FxTrigger{.start_delay = delay,
                   .preset_id = id_of(id),
                   .division_samples = division,
                   .capture_samples = division,
                   .attack_ms = attack_ms,
                   .release_ms = release_ms};
}

// A bus at `rate` with its main-thread ends.
struct Rig {
  // The bus is built from the channel ends in fx. Members are initialized in declaration order, so
  // fx has to stay declared above bus.
  explicit Rig(std::uint32_t rate = 44'100) : bus(rate, fx.command_receiver, fx.status_sender) {}

  void send(perform_fx::FxCommand command) { ASSERT_TRUE(fx.command_sender.send(command)); }

  // `blocks` blocks of `samples` samples of the constant `value`; returns the output.
  std::vector<float> run(std::size_t blocks, float value = 0.5f, std::size_t samples = 512) {
    // Samples are interleaved stereo, so the default 512 make a block of 256 frames. The bus works
    // in place, which is why the block is refilled before each call.
    std::vector<float> out;
    std::vector<float> block(samples);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::ranges::fill(block, value);
      bus.process(block);
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  }

  std::vector<perform_fx::FxStatus> statuses() {
    std::vector<perform_fx::FxStatus> out;
    while (auto record = fx.status_receiver.statuses.try_recv()) out.push_back(perform_fx::to_status(*record));
    return out;
  }

  std::vector<perform_fx::FxIncident> incidents() {
    std::vector<perform_fx::FxIncident> out;
    while (auto incident = fx.status_receiver.incidents.try_recv()) out.push_back(*incident);
    return out;
  }

  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  PerformFxBus bus;
};

TEST(PerformFxBus, CustomIdsResolveToTheirBasePreset) {
  struct Case {
    std::string_view id;
    std::string_view resolved;
  };
  // The custom_ prefix goes first, then the last underscore with what follows it:
  // custom_lofi_repeat_2 gives lofi_repeat_2 and then lofi_repeat. With no second underscore the
  // rest stays whole, as in custom_x, and without the full prefix the id is returned unchanged.
  for (const Case& c : std::vector<Case>{{"custom_lofi_repeat_2", "lofi_repeat"},
                                         {"custom_filter_sweep_down_17", "filter_sweep_down"},
                                         {"custom_", ""},
                                         {"custom_x", "x"},
                                         {"custom__1", ""},
                                         {"stutter", "stutter"},
                                         {"custom", "custom"},
                                         {"no_such", "no_such"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(perform_fx::resolve_preset_id(c.id), c.resolved);
  }
}

TEST(PerformFxBus, UnknownAndBrokenCustomIdsPlayABeatRepeat) {
  for (const std::string_view id : {"custom_", "custom_x", "custom__1", "no_such"}) {
    SCOPED_TRACE(id);
    Rig rig;
    rig.send(trigger(id));
    rig.run(1);
    ASSERT_EQ(rig.bus.running_count(), 1u);
    EXPECT_EQ(rig.bus.running(0).preset_id, id);  // reported as triggered
    EXPECT_EQ(rig.bus.running(0).kind_index, 0u);  // BeatRepeat
  }
  Rig rig;
  // The counterpart: here the base is a known preset, so the effect gets its own kind and not the
  // fallback at index 0.
  rig.send(trigger("custom_soft_duck_3"));
  rig.run(1);
  EXPECT_EQ(rig.bus.running(0).kind_index, 12u);  // Duck
}

TEST(PerformFxBus, AttackFollowsARaisedCosineAndTheBlockTakesItsLastFrameGain) {
  Rig rig;
  rig.send(trigger("soft_duck", /*attack_ms=*/10));  // 441 frames at 44.1 kHz
  rig.run(1);
  // The first block covers frames 0 to 255, so its gain is the curve at frame 255 of 441, about
  // 0.62, and holds for the whole block.
  const double expected = (1.0 - std::cos(std::numbers::pi * 255.0 / 441.0)) / 2.0;
  EXPECT_NEAR(rig.bus.running(0).level, expected, 1e-6);
  EXPECT_EQ(rig.bus.running(0).stage, EnvelopeStage::Attack);
  rig.run(1);  // frames 256 … 511: the attack ended at frame 440
  EXPECT_FLOAT_EQ(rig.bus.running(0).level, 1.0f);
  EXPECT_EQ(rig.bus.running(0).stage, EnvelopeStage::Hold);
}

TEST(PerformFxBus, AttackZeroPlaysTheFirstBlockAtFullGain) {
  Rig rig;
  // At full gain talkover_duck silences its input completely, so any ramp at the start would leave
  // samples above zero.
  rig.send(trigger("talkover_duck"));
  const std::vector<float> out = rig.run(1, 0.5f);
  for (const float s : out) ASSERT_EQ(s, 0.0f);
}

TEST(PerformFxBus, ReleaseZeroRemovesTheEffectAtTheEndOfItsBlockWithoutApplyingIt) {
  Rig rig;
  rig.send(trigger("talkover_duck"));
  rig.run(1);
  rig.send(perform_fx::FxRelease{"talkover_duck"});
  // The duck would have made this block silent. Unchanged input from the first sample to the last
  // shows that it was skipped, not faded.
  const std::vector<float> out = rig.run(1, 0.5f);
  EXPECT_EQ(out.front(), 0.5f);
  EXPECT_EQ(out.back(), 0.5f);
  EXPECT_EQ(rig.bus.running_count(), 0u);
}

TEST(PerformFxBus, ABlockOfOneSampleLeavesEveryEnvelopeWhereItWas) {
  Rig rig;
  rig.send(trigger("soft_duck", 10));
  rig.run(1);
  const float level = rig.bus.running(0).level;
  // One sample is less than a stereo frame, so these blocks hold zero frames: the attack does not
  // advance and the clock stays at the 256 frames of the first block.
  rig.run(3, 0.5f, 1);
  EXPECT_EQ(rig.bus.running(0).level, level);
  EXPECT_EQ(rig.bus.clock(), 256u);
}

TEST(PerformFxBus, ATriggerPreparesFromTheHistoryUpToThePreviousBlock) {
  Rig rig;
  rig.run(1, 1.0f);  // the history holds 1.0
  rig.send(trigger("stutter", 0, 0, std::nullopt, /*division=*/8));
  // The block that starts the repeat is silent; had it entered the history
  // first, the repeat would play zeros.
  const std::vector<float> out = rig.run(1, 0.0f);
  for (const float s : out) ASSERT_EQ(s, 1.0f);
}

TEST(PerformFxBus, ADelayedTriggerStartsAtTheFirstBlockBeginningAtOrAfterItsFrame) {
  Rig rig;
  // The blocks begin at frames 0, 256 and 512. Frame 300 falls inside the second, and since starts
  // happen only at block beginnings, the effect waits for 512.
  rig.send(trigger("soft_duck", 0, 0, /*delay=*/300));  // due mid second block
  rig.run(2);
  EXPECT_EQ(rig.bus.running_count(), 0u);
  EXPECT_EQ(rig.bus.pending_count(), 1u);
  rig.run(1);  // the block at frame 512 starts it
  ASSERT_EQ(rig.bus.running_count(), 1u);
  EXPECT_EQ(rig.bus.running(0).start_frame, 512u);
}

TEST(PerformFxBus, TwoDueTogetherWhileTwoRunStartInTheirOrder) {
  Rig rig;
  rig.send(trigger("soft_duck"));
  rig.run(1);
  rig.send(trigger("motor_kill"));
  rig.run(1);
  // The third block begins at frame 512, so a delay of 10 makes both due at 522 and the block at
  // 768 starts them. Had the second start not seen the first one's fresh start frame, it could
  // have thrown out dub_echo.
  rig.send(trigger("dub_echo", 0, 0, 10));
  rig.send(trigger("halftime", 0, 0, 10));
  rig.run(1);  // both due at the next block
  rig.run(1);
  ASSERT_EQ(rig.bus.running_count(), 2u);
  // dub_echo replaced the oldest (soft_duck); halftime then the oldest left (motor_kill).
  EXPECT_EQ(rig.bus.running(0).preset_id, "dub_echo");
  EXPECT_EQ(rig.bus.running(1).preset_id, "halftime");
}

TEST(PerformFxBus, ARetriggerReplacesInPlaceAndRestartsTheAttack) {
  Rig rig;
  rig.send(trigger("soft_duck", 10, 100));
  rig.send(trigger("motor_kill", 0, 8));
  // Four blocks are 1024 frames, well past the 441 of the attack. The 100 ms release lasts 4410
  // frames, so one block later the effect is still fading and can be retriggered in mid-release.
  rig.run(4);
  rig.send(perform_fx::FxRelease{"soft_duck"});
  rig.run(1);
  EXPECT_EQ(rig.bus.running(0).stage, EnvelopeStage::Release);
  rig.send(trigger("soft_duck", 10, 100));
  rig.run(1);
  ASSERT_EQ(rig.bus.running_count(), 2u);
  EXPECT_EQ(rig.bus.running(0).preset_id, "soft_duck");  // same place
  EXPECT_EQ(rig.bus.running(0).stage, EnvelopeStage::Attack);
  EXPECT_EQ(rig.bus.running(0).release_state, ReleaseState::Running);
  // One block into a fresh 441-frame attack the level is about 0.62. An attack that went on from
  // the barely begun release would be close to 1.
  EXPECT_LT(rig.bus.running(0).level, 0.9f);
}

TEST(PerformFxBus, AThirdDistinctPresetReplacesTheEarlierStarted) {
  Rig rig;
  rig.send(trigger("soft_duck"));
  rig.run(1);
  rig.send(trigger("dub_echo"));
  rig.run(1);
  rig.send(trigger("vinyl_sim"));
  rig.run(1);
  ASSERT_EQ(rig.bus.running_count(), 2u);
  // The newcomer takes the freed slot, so position says nothing about age: slot 0 now holds the
  // younger effect.
  EXPECT_EQ(rig.bus.running(0).preset_id, "vinyl_sim");
  EXPECT_EQ(rig.bus.running(1).preset_id, "dub_echo");
}

TEST(PerformFxBus, AReleaseAlsoCancelsThePendingStartOfItsPreset) {
  // Before the start: the effect never plays.
  Rig before;
  before.send(trigger("stutter", 0, 0, 5'000));
  before.run(2);
  before.send(perform_fx::FxRelease{"stutter"});
  // Forty blocks are 10,240 frames, which carries the clock well past the due frame 5,000, so a
  // start left in the list would have shown.
  before.run(40);
  EXPECT_EQ(before.bus.pending_count(), 0u);
  EXPECT_EQ(before.bus.running_count(), 0u);

  // After the start: it releases like any running effect.
  Rig after;
  // Frame 500 is due, so the block at 512 starts it. The 30 ms release, 1,323 frames, keeps the
  // effect in the list after one block so that its state can be read; ten more blocks outlast it.
  after.send(trigger("stutter", 0, 30, 500));
  after.run(4);
  ASSERT_EQ(after.bus.running_count(), 1u);
  after.send(perform_fx::FxRelease{"stutter"});
  after.run(1);
  EXPECT_EQ(after.bus.running(0).release_state, ReleaseState::Released);
  after.run(10);
  EXPECT_EQ(after.bus.running_count(), 0u);
}

TEST(PerformFxBus, KillAllFadesEveryEffectIn8msAndDropsPendingStarts) {
  Rig rig;
  rig.send(trigger("talkover_duck"));
  rig.send(trigger("stutter", 0, 0, 10'000));
  rig.run(2);
  rig.send(perform_fx::FxKillAll{});
  // The trigger asked for a release of 0, but the kill uses its own fade: 8 ms at 44.1 kHz is
  // 352.8 frames, cut to 352, so the second block ends dry.
  const std::vector<float> out = rig.run(2, 0.5f);  // 352 fade frames < 512
  EXPECT_EQ(rig.bus.running_count(), 0u);
  EXPECT_EQ(rig.bus.pending_count(), 0u);
  EXPECT_EQ(out.back(), 0.5f);
  // The clock reaches 44 blocks, 11,264 frames, beyond the 10,000 at which the stutter was due.
  rig.run(40);
  EXPECT_EQ(rig.bus.running_count(), 0u);  // the pending stutter never started
}

// A report goes out at the end of the first block that completes a tenth of a second. At 44.1 kHz
// that is 4,410 frames, so 18 blocks or 4,608 frames; at 48 kHz 4,800 frames take 19 blocks. The
// count then starts again from zero without carrying the excess, which is why the second report
// comes at 9,216 and not at 8,960.
TEST(PerformFxBus, StatusesGoOutEveryTenthOfASecondOfFrames) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t first;
  };
  for (const Case& c : {Case{44'100, 4'608}, Case{48'000, 4'864}}) {
    SCOPED_TRACE(c.rate);
    Rig rig(c.rate);
    rig.send(trigger("dub_echo"));
    rig.send(trigger("stutter", 0, 0, 22'050));
    rig.run(2 * c.first / 256);
    std::vector<perform_fx::FxStatusRecord> records;
    while (auto record = rig.fx.status_receiver.statuses.try_recv()) records.push_back(*record);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].clock, c.first);
    EXPECT_EQ(records[1].clock, 2 * c.first);
    // The pending entry gives the frames still to wait at the time of the report: 22,050 less
    // 4,608 is 17,442.
    EXPECT_EQ(perform_fx::to_status(records[0]),
              (perform_fx::FxStatus{.active = {{"dub_echo", 1.0f, 0}}, .pending = {{"stutter", 22'050 - c.first}}}));
  }
}

TEST(PerformFxBus, NonFiniteOutputBecomesZerosAndRemovesTheEffectWithOneReport) {
  Rig rig;
  rig.send(trigger("soft_duck"));
  rig.run(1);
  std::vector<float> block(512, 0.5f);
  // Samples 10 and 11 are the two channels of frame 5. Only they are zeroed; sample 12 still gets
  // the duck's full-gain factor.
  block[10] = std::numeric_limits<float>::quiet_NaN();
  block[11] = std::numeric_limits<float>::infinity();
  rig.bus.process(block);
  for (const float s : block) ASSERT_TRUE(std::isfinite(s));
  EXPECT_EQ(block[10], 0.0f);
  EXPECT_EQ(block[11], 0.0f);
  EXPECT_NEAR(block[12], 0.5f * 0.251189f, 1e-6);
  rig.run(1);
  EXPECT_EQ(rig.bus.running_count(), 0u);
  const auto incidents = rig.incidents();
  // Two bad samples and a further block still make a single incident, so a broken effect does not
  // flood the channel.
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].kind, perform_fx::FxIncident::Kind::NonFiniteOutput);
  EXPECT_EQ(incidents[0].preset_id.view(), "soft_duck");
  // The sound goes on after it.
  const std::vector<float> out = rig.run(1, 0.25f);
  EXPECT_EQ(out.back(), 0.25f);
}

TEST(PerformFxBus, The65thDistinctPendingIdIsDroppedAndReportedOnce) {
  Rig rig;
  // Ids 0 to 64 arrive in one block and the long delay keeps them pending, so custom_x_64 is the
  // one that finds the list full. A known id needs no new place, which is why custom_x_3 is
  // accepted even then.
  for (int i = 0; i < 65; ++i) rig.send(trigger("custom_x_" + std::to_string(i), 0, 0, 1'000'000));
  rig.send(trigger("custom_x_3", 0, 0, 2'000'000));  // same id: replaces, not counted
  rig.run(1);
  EXPECT_EQ(rig.bus.pending_count(), 64u);
  EXPECT_EQ(rig.bus.dropped_triggers(), 1u);
  const auto incidents = rig.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].kind, perform_fx::FxIncident::Kind::PendingListFull);
  EXPECT_EQ(incidents[0].preset_id.view(), "custom_x_64");
}

TEST(PerformFxBus, WithTheStatusReceiverGoneTheSoundIsUnaffected) {
  Rig rig;
  // Assigning the receiver of another channel set drops the last one of this set. Forty blocks are
  // 10,240 frames, so reports fall due at 4,608 and 9,216 with nobody to take them.
  rig.fx.status_receiver = perform_fx::make_fx_channels().status_receiver;
  rig.send(trigger("soft_duck"));
  const std::vector<float> out = rig.run(40, 1.0f);
  EXPECT_NEAR(out.back(), 0.251189f, 1e-5);
}

TEST(PerformFxBus, WithTheCommandSenderGoneEffectsRunOut) {
  Rig rig;
  rig.send(trigger("soft_duck"));
  // The trigger is already queued when its sender goes, and it still has to be taken and played.
  rig.fx.command_sender = perform_fx::make_fx_channels().command_sender;
  const std::vector<float> out = rig.run(10, 1.0f);
  EXPECT_EQ(rig.bus.running_count(), 1u);
  EXPECT_NEAR(out.back(), 0.251189f, 1e-5);
}

TEST(PerformFxBus, TheBlockCycleNeitherAllocatesNorFrees) {
  Rig rig(48'000);
  std::vector<float> block(512, 0.25f);
  // The rig and the block are built before counting starts. The sends fall inside the counted
  // stretch, so they must not allocate either.
  test_support::AllocationCounter counter;
  for (const auto& preset : perform_fx::presets::BUILT_IN_PRESETS) {
    ASSERT_TRUE(rig.fx.command_sender.send(trigger(preset.id, 5, 5, std::nullopt, 96'000)));
    for (int b = 0; b < 20; ++b) rig.bus.process(block);
    ASSERT_TRUE(rig.fx.command_sender.send(perform_fx::FxRelease{id_of(preset.id)}));
    // The delay sends this one through the pending list: 700 frames are reached within ten blocks,
    // so it also starts, and from the second preset on it can meet its own earlier run.
    ASSERT_TRUE(rig.fx.command_sender.send(trigger("custom_stutter_1", 0, 0, 700)));
    for (int b = 0; b < 10; ++b) rig.bus.process(block);
  }
  ASSERT_TRUE(rig.fx.command_sender.send(perform_fx::FxKillAll{}));
  for (int b = 0; b < 10; ++b) rig.bus.process(block);
  // Counting ends before the checks and before the rig is destroyed, whose frees are no part of
  // the block cycle.
  counter.disarm();
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
