#include "mixer/channel_detail.hpp"

#include "analytics/service/service.hpp"
#include "support/analytics_recorder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace mixer {
namespace {

using Control = ChannelDetailControl;

TEST(MixerChannelDetailTest, OpenCapsTheChannelAndSelectsFile) {
  test_support::AnalyticsRecorder analytics;
  analytics::service::identify("user-1", "user@example.com");
  analytics.take();
  for (const auto& [requested, shown] : {std::pair{0u, 0u}, {3u, 3u}, {9u, 9u}, {12u, 9u}}) {
    SCOPED_TRACE(requested);
    const ChannelDetailState state = ChannelDetailState::open(requested);
    EXPECT_EQ(state.channel, shown);
    EXPECT_EQ(state.selected, Control::File);
    EXPECT_FALSE(state.editing_name);
    const auto events = analytics.take_tracks();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name(), "channel_detail_opened");
    // The requested index is reported, not the capped one.
    EXPECT_EQ(events[0].properties().at("channel"), requested);
  }
}

TEST(MixerChannelDetailTest, MovingDownWalksTheWholeCycleAndUpWalksItBack) {
  const std::vector<Control> order_down{
      Control::File,   Control::Name,   Control::Color,  Control::Type,    Control::Loop,
      Control::LoopEnd, Control::Gain,  Control::Pan,    Control::Width,   Control::Stems,
      Control::Pitch,  Control::Sat,    Control::Lpf,    Control::Hpf,     Control::Reverb,
      Control::Source, Control::Amount, Control::Thresh, Control::Ratio,   Control::Attack,
      Control::Release, Control::Sync};
  ASSERT_EQ(order_down.size(), kChannelDetailControlCount);
  EXPECT_EQ(std::set<Control>(order_down.begin(), order_down.end()).size(), kChannelDetailControlCount);
  Control control = Control::File;
  for (std::size_t step = 0; step < order_down.size(); ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(control, order_down[step]);
    const Control below = next_down(control);
    EXPECT_EQ(next_up(below), control);
    control = below;
  }
  EXPECT_EQ(control, Control::File);  // back at the start
}

TEST(MixerChannelDetailTest, ColoursByNameAndRgb) {
  struct Case {
    ChannelColor color;
    std::string_view name;
    std::uint8_t r, g, b;
  };
  const Case cases[] = {
      {ChannelColor::Red, "Red", 255, 60, 60},     {ChannelColor::Teal, "Teal", 30, 200, 170},
      {ChannelColor::Indigo, "Indigo", 130, 80, 255}, {ChannelColor::Gray, "Gray", 140, 140, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name(c.color), c.name);
    EXPECT_EQ(rgb(c.color), tui::rgb(c.r, c.g, c.b));
    EXPECT_EQ(channel_color_from_name(c.name), c.color);
  }
  EXPECT_EQ(channel_color_from_name("teal"), std::nullopt);
  EXPECT_EQ(channel_color_from_index(15), ChannelColor::Gray);
  EXPECT_EQ(channel_color_from_index(16), std::nullopt);
}

TEST(MixerChannelDetailTest, AutoColourFollowsTheSampleType) {
  EXPECT_EQ(auto_color(types::SampleType::Kick), tui::rgb(255, 60, 60));
  EXPECT_EQ(auto_color(types::SampleType::Snare), tui::rgb(255, 235, 80));
  EXPECT_EQ(auto_color(types::SampleType::Hihat), tui::rgb(255, 165, 0));
  EXPECT_EQ(auto_color(types::SampleType::OneShot), tui::rgb(80, 160, 255));
}

TEST(MixerChannelDetailTest, SyncMultiples) {
  struct Case {
    SyncMultiple sync;
    std::string_view name;
    std::optional<float> factor;
    std::optional<std::string_view> label;
  };
  const Case cases[] = {
      {SyncMultiple::Off, "Off", std::nullopt, std::nullopt},
      {SyncMultiple::X0_0625, "X0_0625", 0.0625f, "1/16x"},
      {SyncMultiple::X0_125, "X0_125", 0.125f, "⅛x"},
      {SyncMultiple::X0_5, "X0_5", 0.5f, "½x"},
      {SyncMultiple::X1, "X1", 1.0f, "1x"},
      {SyncMultiple::X16, "X16", 16.0f, "16x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name(c.sync), c.name);
    EXPECT_EQ(factor(c.sync), c.factor);
    EXPECT_EQ(label(c.sync), c.label);
    EXPECT_EQ(sync_multiple_from_name(c.name), c.sync);
  }
  EXPECT_EQ(sync_multiple_from_name("X3"), std::nullopt);
  EXPECT_EQ(sync_multiple_from_index(10), std::nullopt);
}

}  // namespace
}  // namespace mixer
