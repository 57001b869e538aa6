/*
 * Holds the lookup tables and conversions behind the channel detail view: colors, sync multiples
 * and the moves between controls. Enum values serve directly as array indexes, so the tables of
 * one enum must keep the same order as its enumerators. Text and numbers from outside are checked
 * before they become enum values, while the lookups in the other direction trust the value they
 * get. Moving up is derived from the table for moving down, which leaves one table to maintain.
 */
#include "mixer/channel_detail.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "analytics/service/service.hpp"
#include "json/variant.hpp"

namespace mixer {
namespace {

// Indexed by the color's value, so an entry moved here without the same move in kChannelColorNames
// would pair a name with another color.
constexpr std::array<tui::Color, kChannelColorCount> kChannelColorRgb{
    tui::rgb(255, 60, 60),   tui::rgb(255, 150, 30),  tui::rgb(255, 220, 40),
    tui::rgb(160, 255, 40),  tui::rgb(40, 220, 80),   tui::rgb(30, 200, 170),
    tui::rgb(0, 220, 220),   tui::rgb(50, 160, 255),  tui::rgb(80, 100, 255),
    tui::rgb(130, 80, 255),  tui::rgb(180, 60, 255),  tui::rgb(255, 50, 200),
    tui::rgb(255, 100, 150), tui::rgb(255, 130, 120), tui::rgb(230, 230, 230),
    tui::rgb(140, 140, 140)};

// The first multiple has no factor, hence the optional. The others double at each step, from
// 0.0625 (1/16) to 16.
constexpr std::array<std::optional<float>, kSyncMultipleCount> kSyncFactors{
    std::nullopt, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

// Runs parallel to kSyncFactors: index 3 holds 0.25 there and "¼x" here.
constexpr std::array<std::optional<std::string_view>, kSyncMultipleCount> kSyncLabels{
    std::nullopt, "1/16x", "⅛x", "¼x", "½x", "1x", "2x", "4x", "8x", "16x"};

using Control = ChannelDetailControl;

// The control that moving down selects next, indexed by control number.
constexpr std::array<Control, kChannelDetailControlCount> kNextDown{
    Control::Name,    Control::Color,  Control::Type,   Control::Loop,   Control::LoopEnd,
    Control::Gain,    Control::Pan,    Control::Lpf,    Control::Width,  Control::Stems,
    Control::Sat,     Control::Reverb, Control::Hpf,    Control::Source, Control::Amount,
    Control::Thresh,  Control::Attack, Control::Ratio,  Control::Release, Control::Sync,
    Control::File,    Control::Pitch};

// Moving up is the inverse of moving down.
constexpr std::array<Control, kChannelDetailControlCount> invert(
    const std::array<Control, kChannelDetailControlCount>& next) {
  // Works only while next names each control exactly once. A control listed twice would keep just
  // the later predecessor, and one left out would keep the zero value and lead up to control 0.
  std::array<Control, kChannelDetailControlCount> previous{};
  for (std::size_t i = 0; i < next.size(); ++i) {
    // For example kNextDown[0] is Name, so the slot of Name receives control 0: moving up from
    // Name undoes moving down from control 0.
    previous[static_cast<std::size_t>(next[i])] = static_cast<Control>(i);
  }
  return previous;
}
// Computed at compile time from kNextDown, so a change of the downward order carries over by
// itself.
constexpr std::array<Control, kChannelDetailControlCount> kNextUp = invert(kNextDown);

// The position of the match becomes the enum value, so names must be in enumerator order. The
// match is exact, including case; unknown text gives none.
template <typename Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view text) {
  const auto it = std::find(names.begin(), names.end(), text);
  if (it == names.end()) return std::nullopt;
  return static_cast<Enum>(it - names.begin());
}

// Buffered content may name a variant by its number: below the count it is
// accepted, above it is serde's "variant index" error; every other value is
// read as a name.
template <typename Enum, std::size_t N>
core::Result<Enum> read_name_or_index(const json::Node& node,
                                      const std::array<std::string_view, N>& names) {
  // A negative or fractional number is not unsigned in nlohmann's sense, so it also takes the name
  // path.
  if (!node.value().is_number_unsigned()) return json::read_unit_enum<Enum>(node, names);
  const std::uint64_t index = node.value().get<std::uint64_t>();
  // The bound is tested before the cast, so no value outside the table is produced: with 16 names,
  // 15 passes and 16 is refused.
  if (index < N) return static_cast<Enum>(index);
  return core::fail(node.invalid_value(fmt::format("variant index 0 <= i < {}", N)));
}

}  // namespace

// No range check here or in the other lookups by enum value: the argument must be a real
// enumerator, as the checked conversions from names and indexes return.
std::string_view name(ChannelColor color) {
  return kChannelColorNames[static_cast<std::size_t>(color)];
}

tui::Color rgb(ChannelColor color) { return kChannelColorRgb[static_cast<std::size_t>(color)]; }

std::optional<ChannelColor> channel_color_from_name(std::string_view text) {
  return find_name<ChannelColor>(kChannelColorNames, text);
}

// Compared as 64 bits before the cast, so a huge index cannot wrap into the valid range.
std::optional<ChannelColor> channel_color_from_index(std::uint64_t index) {
  if (index >= kChannelColorCount) return std::nullopt;
  return static_cast<ChannelColor>(index);
}

// OneShot leaves the switch and shares the blue below with values that match no case. Without a
// default label, compilers can warn when a new sample type has no case.
tui::Color auto_color(types::SampleType type) {
  switch (type) {
    case types::SampleType::Kick:
      return tui::rgb(255, 60, 60);
    case types::SampleType::Snare:
      return tui::rgb(255, 235, 80);
    case types::SampleType::Hihat:
      return tui::rgb(255, 165, 0);
    case types::SampleType::OneShot:
      break;
  }
  return tui::rgb(80, 160, 255);
}

std::string_view name(SyncMultiple sync) {
  return kSyncMultipleNames[static_cast<std::size_t>(sync)];
}

// None for the first multiple, so callers must test the result before multiplying by it.
std::optional<float> factor(SyncMultiple sync) {
  return kSyncFactors[static_cast<std::size_t>(sync)];
}

std::optional<std::string_view> label(SyncMultiple sync) {
  return kSyncLabels[static_cast<std::size_t>(sync)];
}

std::optional<SyncMultiple> sync_multiple_from_name(std::string_view text) {
  return find_name<SyncMultiple>(kSyncMultipleNames, text);
}

std::optional<SyncMultiple> sync_multiple_from_index(std::uint64_t index) {
  if (index >= kSyncMultipleCount) return std::nullopt;
  return static_cast<SyncMultiple>(index);
}

core::Result<ChannelColor> read_json(const json::Node& node, json::Tag<ChannelColor>) {
  return json::read_unit_enum<ChannelColor>(node, kChannelColorNames);
}

// Differs from read_json in also taking an unsigned number as the variant's index.
core::Result<ChannelColor> read_json_buffered(const json::Node& node, json::Tag<ChannelColor>) {
  return read_name_or_index<ChannelColor>(node, kChannelColorNames);
}

void write_json(json::Writer& out, ChannelColor color) {
  json::write_unit_enum(out, color, kChannelColorNames);
}

core::Result<SyncMultiple> read_json(const json::Node& node, json::Tag<SyncMultiple>) {
  return json::read_unit_enum<SyncMultiple>(node, kSyncMultipleNames);
}

core::Result<SyncMultiple> read_json_buffered(const json::Node& node, json::Tag<SyncMultiple>) {
  return read_name_or_index<SyncMultiple>(node, kSyncMultipleNames);
}

void write_json(json::Writer& out, SyncMultiple sync) {
  json::write_unit_enum(out, sync, kSyncMultipleNames);
}

ChannelDetailControl next_down(ChannelDetailControl control) {
  return kNextDown[static_cast<std::size_t>(control)];
}

ChannelDetailControl next_up(ChannelDetailControl control) {
  return kNextUp[static_cast<std::size_t>(control)];
}

// The event carries the channel as passed, while the state holds it capped at 9: open(12) reports
// 12 and selects 9. The state starts on the File control with name editing off.
ChannelDetailState ChannelDetailState::open(std::size_t channel) {
  analytics::service::track(analytics::event::AnalyticsEvent("channel_detail_opened")
                                .prop("channel", static_cast<std::uint64_t>(channel)));
  return ChannelDetailState{.channel = std::min<std::size_t>(channel, 9),
                            .selected = ChannelDetailControl::File,
                            .editing_name = false};
}

}  // namespace mixer
