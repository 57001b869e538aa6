// The performance-effect channels: commands unbounded, at most four statuses
// waiting, ends that notice the other side leaving, and the fixed-size
// records that cross to the render thread.
#include "perform_fx/command.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/alloc_counter.hpp"

namespace {

using audio::engine::ChannelRecvError;
using perform_fx::FxStatusRecord;
using perform_fx::PresetId;

// The entries sit in a fixed array, so the count has to be set along with the entry; to_status
// goes by the count. The id must fit a PresetId, as the result is not checked.
FxStatusRecord status_named(std::string_view id) {
  FxStatusRecord record;
  record.active[0] = {*PresetId::from(id), 1.0f, 0};
  record.active_count = 1;
  return record;
}

std::string first_id(const FxStatusRecord& record) { return record.active[0].preset_id.str(); }

TEST(PerformFxCommand, PresetIdsUpTo63BytesTravelInline) {
  const std::string longest(63, 'x');
  ASSERT_TRUE(PresetId::from(longest));
  EXPECT_EQ(PresetId::from(longest)->view(), longest);
  // A 64th byte is refused with an empty result and not cut off, since a shortened id could name
  // another preset.
  EXPECT_FALSE(PresetId::from(longest + "x"));
  EXPECT_EQ(PresetId::from("")->view(), "");
  // Byte for byte: case and length count.
  EXPECT_NE(*PresetId::from("Stutter"), PresetId("stutter"));
  EXPECT_NE(*PresetId::from("stutter_"), PresetId("stutter"));
  EXPECT_EQ(*PresetId::from("custom_filter_sweep_down_12"), PresetId("custom_filter_sweep_down_12"));
}

TEST(PerformFxCommand, TakingOrDroppingACommandWithALongIdFreesNothing) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  // At 32 characters this id is longer than the small-string buffers of the common standard
  // libraries, so a std::string in its place would hold heap memory and free it on the taking
  // side.
  ASSERT_TRUE(fx.command_sender.send(perform_fx::FxTrigger{.preset_id = "custom_classic_dub_siren_1234567"}));
  ASSERT_TRUE(fx.command_sender.send(perform_fx::FxRelease{"filter_sweep_down"}));
  test_support::AllocationCounter counter;
  {
    // The inner scope destroys both commands while the counter still runs, so their destruction is
    // covered as well as their receipt.
    auto trigger = fx.command_receiver.try_recv();
    auto release = fx.command_receiver.try_recv();
    ASSERT_TRUE(trigger && release);
    EXPECT_EQ(std::get<perform_fx::FxTrigger>(*trigger).preset_id.view(), "custom_classic_dub_siren_1234567");
  }
  counter.disarm();
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

TEST(PerformFxCommand, CommandsQueueWithoutLimitAndArriveInOrder) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  // Nothing is received until all 200 are queued, so a capacity below that would make a send fail
  // here.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(fx.command_sender.send(perform_fx::FxRelease{*PresetId::from(std::to_string(i))}));
  }
  for (int i = 0; i < 200; ++i) {
    auto command = fx.command_receiver.try_recv();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(std::get<perform_fx::FxRelease>(*command).preset_id, std::to_string(i));
  }
  // The sender is still alive, so a drained channel reports Empty and not Disconnected.
  EXPECT_EQ(fx.command_receiver.try_recv().error(), ChannelRecvError::Empty);
}

TEST(PerformFxCommand, AFullStatusChannelDropsTheNewStatusWithoutAllocating) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  std::vector<FxStatusRecord> statuses;
  // The records are built before counting starts, because the strings and the growing vector
  // allocate.
  for (int i = 0; i < 5; ++i) statuses.push_back(status_named("s" + std::to_string(i)));

  test_support::AllocationCounter counter;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fx.status_sender.statuses.try_send(statuses[i]));
  // The channel holds four. The fifth is refused at once without waiting, and the caller's record
  // stays intact, so it can be sent again later.
  EXPECT_FALSE(fx.status_sender.statuses.try_send(statuses[4]));
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
  EXPECT_EQ(first_id(statuses[4]), "s4");

  // The oldest status comes out first: a full channel keeps what it has and turns the new one
  // away. Taking one frees exactly the place the next send needs.
  EXPECT_EQ(first_id(fx.status_receiver.statuses.try_recv().value()), "s0");
  EXPECT_TRUE(fx.status_sender.statuses.try_send(statuses[4]));  // room again
}

TEST(PerformFxCommand, EndsNoticeTheOtherSideLeaving) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  {
    // A clone of the receiving end keeps the channel open.
    perform_fx::FxStatusReceiver clone = fx.status_receiver;
    // Replacing the original leaves the clone as the only receiver of this channel, and the send
    // still succeeds. The clone goes at the end of the scope, and the channel closes with it.
    fx.status_receiver = perform_fx::make_fx_channels().status_receiver;
    FxStatusRecord status = status_named("a");
    EXPECT_TRUE(fx.status_sender.statuses.try_send(status));
  }
  FxStatusRecord status = status_named("b");
  // Only one status was ever queued, far from the limit of four, so the refusal can only come from
  // the missing receiver.
  EXPECT_FALSE(fx.status_sender.statuses.try_send(status));

  ASSERT_TRUE(fx.command_sender.send(perform_fx::FxKillAll{}));
  fx.command_sender = perform_fx::make_fx_channels().command_sender;
  EXPECT_TRUE(fx.command_receiver.try_recv().has_value());  // what was sent still arrives
  // Disconnected appears only after the queue is empty, so a reader that stops on it has lost no
  // command.
  EXPECT_EQ(fx.command_receiver.try_recv().error(), ChannelRecvError::Disconnected);
}

TEST(PerformFxCommand, ARecordBecomesTheListsTheTabDraws) {
  FxStatusRecord record;
  record.active[0] = {"dub_echo", 0.5f, 1};
  record.active[1] = {"custom_stutter_1", 1.0f, 0};
  record.active_count = 2;
  // Only the first entries up to each count are copied, in their order. A default record has both
  // counts at zero and gives two empty lists.
  record.pending[0] = {"halftime", 17442};
  record.pending_count = 1;
  EXPECT_EQ(perform_fx::to_status(record),
            (perform_fx::FxStatus{.active = {{"dub_echo", 0.5f, 1}, {"custom_stutter_1", 1.0f, 0}},
                                  .pending = {{"halftime", 17442}}}));
  EXPECT_EQ(perform_fx::to_status(FxStatusRecord{}), perform_fx::FxStatus{});
}

TEST(PerformFxCommand, CommandsDescribeThemselves) {
  EXPECT_EQ(perform_fx::describe(perform_fx::FxTrigger{.start_delay = std::nullopt,
                                                       .preset_id = "build_gate",
                                                       .division_samples = 176400,
                                                       .capture_samples = 176400,
                                                       .attack_ms = 50,
                                                       .release_ms = 80}),
            "Trigger preset=build_gate delay=none division_samples=176400 capture_samples=176400 attack_ms=50 "
            "release_ms=80");
  // Fields left out of the trigger are printed as 0, while a missing delay is spelled none, so
  // that it differs from a delay of 0.
  EXPECT_EQ(perform_fx::describe(perform_fx::FxTrigger{.start_delay = 76400, .preset_id = "stutter"}),
            "Trigger preset=stutter delay=76400 division_samples=0 capture_samples=0 attack_ms=0 release_ms=0");
  EXPECT_EQ(perform_fx::describe(perform_fx::FxRelease{"stutter"}), "Release preset=stutter");
  EXPECT_EQ(perform_fx::describe(perform_fx::FxKillAll{}), "KillAll");
}

}  // namespace
