#pragma once
// The channel-detail editor's state and the two small vocabularies it edits:
// - ChannelColor: the sixteen channel colours (Auto is the absence of one);
// - SyncMultiple: a channel's tempo-sync factor;
// - ChannelDetailControl: the editor's 22 controls and their up/down order;
// - ChannelDetailState: which channel the editor shows and which control is
//   selected.
// The colour and sync names are stored in the session file, so names and
// numbers are file-format contracts. Main thread; the functions are pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "tui/color.hpp"
#include "types/sample_type.hpp"

namespace mixer {

enum class ChannelColor : std::uint8_t {
  Red, Orange, Yellow, Lime, Green, Teal, Cyan, Sky,
  Blue, Indigo, Purple, Magenta, Pink, Rose, White, Gray,
};

inline constexpr std::size_t kChannelColorCount = 16;

// Stored names in value order.
inline constexpr std::array<std::string_view, kChannelColorCount> kChannelColorNames{
    "Red",  "Orange", "Yellow", "Lime",    "Green", "Teal", "Cyan",  "Sky",
    "Blue", "Indigo", "Purple", "Magenta", "Pink",  "Rose", "White", "Gray"};

std::string_view name(ChannelColor color);
tui::Color rgb(ChannelColor color);
// Exactly one of the sixteen names, case-sensitive.
std::optional<ChannelColor> channel_color_from_name(std::string_view name);
std::optional<ChannelColor> channel_color_from_index(std::uint64_t index);

// The colour of an Auto channel whose pad holds a sample of this type.
tui::Color auto_color(types::SampleType type);

// JSON: the name in a string, case-sensitive ("teal" is an error); Auto is
// an absent colour, written as null through std::optional. The _buffered
// reader is for a project file's buffered content, which may also hold the
// colour's number 0 to 15.
core::Result<ChannelColor> read_json(const json::Node& node, json::Tag<ChannelColor>);
core::Result<ChannelColor> read_json_buffered(const json::Node& node, json::Tag<ChannelColor>);
void write_json(json::Writer& out, ChannelColor color);

enum class SyncMultiple : std::uint8_t { Off, X0_0625, X0_125, X0_25, X0_5, X1, X2, X4, X8, X16 };

inline constexpr std::size_t kSyncMultipleCount = 10;

inline constexpr std::array<std::string_view, kSyncMultipleCount> kSyncMultipleNames{
    "Off", "X0_0625", "X0_125", "X0_25", "X0_5", "X1", "X2", "X4", "X8", "X16"};

std::string_view name(SyncMultiple sync);
// The factor, none for Off.
std::optional<float> factor(SyncMultiple sync);
// "1/16x", "⅛x", "¼x", "½x", "1x" ... "16x"; none for Off. The analytics
// event "sync_enabled" reports it as "multiplier".
std::optional<std::string_view> label(SyncMultiple sync);
std::optional<SyncMultiple> sync_multiple_from_name(std::string_view name);
std::optional<SyncMultiple> sync_multiple_from_index(std::uint64_t index);

// JSON: the name in a string, case-sensitive; the _buffered reader also
// takes the number 0 to 9.
core::Result<SyncMultiple> read_json(const json::Node& node, json::Tag<SyncMultiple>);
core::Result<SyncMultiple> read_json_buffered(const json::Node& node, json::Tag<SyncMultiple>);
void write_json(json::Writer& out, SyncMultiple sync);

// The editor's controls, numbered as the overlay numbers its rows.
enum class ChannelDetailControl : std::uint8_t {
  File, Name, Color, Type, Loop, LoopEnd, Gain, Sat, Pan, Width, Pitch,
  Hpf, Lpf, Reverb, Source, Amount, Ratio, Thresh, Attack, Release, Sync, Stems,
};

inline constexpr std::size_t kChannelDetailControlCount = 22;

// Moving the selection down and up. The order down is File, Name, Color,
// Type, Loop, LoopEnd, Gain, Pan, Width, Stems, Pitch, Sat, Lpf, Hpf, Reverb,
// Source, Amount, Thresh, Ratio, Attack, Release, Sync and back to File; up
// is the same cycle backwards. Skipping hidden rows is the key handler's job.
ChannelDetailControl next_down(ChannelDetailControl control);
ChannelDetailControl next_up(ChannelDetailControl control);

struct ChannelDetailState {
  std::size_t channel = 0;  // 0..9
  ChannelDetailControl selected = ChannelDetailControl::File;
  bool editing_name = false;  // the user is typing the channel's name

  // The editor opened on `channel` (capped at 9), File selected. Reports
  // "channel_detail_opened" with the requested index.
  static ChannelDetailState open(std::size_t channel);
};

}  // namespace mixer
