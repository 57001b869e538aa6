// The performance-effect channels: commands unbounded, at most four statuses
// waiting, and ends that notice the other side leaving.
#include "perform_fx/command.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/alloc_counter.hpp"

namespace {

using audio::engine::ChannelRecvError;
using perform_fx::FxCommand;
using perform_fx::FxStatus;

FxStatus status_named(const std::string& id) {
  return FxStatus{{perform_fx::ActiveFxStatus{id, 1.0f, 0}}, {}};
}

TEST(PerformFxCommand, CommandsQueueWithoutLimitAndArriveInOrder) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(fx.command_sender.send(perform_fx::FxRelease{std::to_string(i)}));
  }
  for (int i = 0; i < 200; ++i) {
    auto command = fx.command_receiver.try_recv();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(std::get<perform_fx::FxRelease>(*command).preset_id, std::to_string(i));
  }
  EXPECT_EQ(fx.command_receiver.try_recv().error(), ChannelRecvError::Empty);
}

TEST(PerformFxCommand, AFullStatusChannelDropsTheNewStatusWithoutAllocating) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  std::vector<FxStatus> statuses;
  for (int i = 0; i < 5; ++i) statuses.push_back(status_named("s" + std::to_string(i)));

  test_support::AllocationCounter counter;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fx.status_sender.try_send(statuses[i]));
  EXPECT_FALSE(fx.status_sender.try_send(statuses[4]));
  EXPECT_EQ(counter.disarm(), 0u);
  // The refused status stays with the sender.
  EXPECT_EQ(statuses[4], status_named("s4"));

  EXPECT_EQ(fx.status_receiver.try_recv().value(), status_named("s0"));
  EXPECT_TRUE(fx.status_sender.try_send(statuses[4]));  // room again
}

TEST(PerformFxCommand, EndsNoticeTheOtherSideLeaving) {
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  {
    // A clone of the receiving end keeps the channel open.
    perform_fx::FxStatusReceiver clone = fx.status_receiver;
    fx.status_receiver = perform_fx::make_fx_channels().status_receiver;
    FxStatus status = status_named("a");
    EXPECT_TRUE(fx.status_sender.try_send(status));
  }
  FxStatus status = status_named("b");
  EXPECT_FALSE(fx.status_sender.try_send(status));

  ASSERT_TRUE(fx.command_sender.send(perform_fx::FxKillAll{}));
  fx.command_sender = perform_fx::make_fx_channels().command_sender;
  EXPECT_TRUE(fx.command_receiver.try_recv().has_value());  // what was sent still arrives
  EXPECT_EQ(fx.command_receiver.try_recv().error(), ChannelRecvError::Disconnected);
}

}  // namespace
