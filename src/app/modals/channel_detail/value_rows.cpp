/*
 * Applies one key press, a step or a reset, to a value row of the channel editor. change_value_row
 * first looks the row up in a table of continuous parameters and otherwise switches to the handler
 * of a discrete row. The handlers write straight into the mixer state through references, so those
 * that compare old and new values copy the old one first. Continuous values and the ducking source
 * are also passed to the player when there is one, while color, sync and stems change only the
 * state here. Analytics are sent after the new value is stored.
 */
#include "app/modals/channel_detail/value_rows.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/modals/channel_detail/channel_facts.hpp"
#include "app/pads.hpp"
#include "app/state.hpp"
#include "audio/effects/param_ranges.hpp"

namespace app::modals::channel_detail {
namespace {

using analytics::event::AnalyticsEvent;
using audio::effects::FloatParamRange;
using audio::player::AudioPlayer;
using mixer::ChannelDetailControl;

// One continuous row: where its value lives, its range and default, how a
// key steps it, and the player setter that takes it.
struct FloatRow {
  ChannelDetailControl row;
  // The member pointers let change_float serve each row with the same code: `field` picks the
  // value inside the channel's mix, `setter` the matching player call.
  float mixer::ChannelMix::*field;
  const FloatParamRange* range;
  float step;          // additive step; 0 for the multiplicative rows
  void (AudioPlayer::*setter)(std::size_t, float);
};

// The two factors are not exact inverses: 1000 stepped up gives 1120, and stepped down again about
// 996.8. A value moved back and forth therefore drifts slightly.
constexpr float kUpFactor = 1.12f;
constexpr float kDownFactor = 0.89f;

// A step of 0.0f selects multiplicative stepping, used for the filter frequencies, the ratio, and
// the attack and release times. Each control appears once, as float_row returns the first match.
// The array size must match the number of entries: missing ones would be zero-filled, with null
// pointers.
constexpr std::array<FloatRow, 13> kFloatRows{{
    {ChannelDetailControl::Gain, &mixer::ChannelMix::gain, &audio::effects::kGainRange, 0.1f, &AudioPlayer::set_pad_gain},
    {ChannelDetailControl::Sat, &mixer::ChannelMix::sat, &audio::effects::kSatRange, 0.05f, &AudioPlayer::set_pad_sat},
    {ChannelDetailControl::Pan, &mixer::ChannelMix::pan, &audio::effects::kPanRange, 0.1f, &AudioPlayer::set_pad_pan},
    {ChannelDetailControl::Width, &mixer::ChannelMix::width, &audio::effects::kWidthRange, 0.1f,
     &AudioPlayer::set_pad_width},
    {ChannelDetailControl::Pitch, &mixer::ChannelMix::pitch, &audio::effects::kPitchRange, 0.005f,
     &AudioPlayer::set_pad_pitch},
    {ChannelDetailControl::Hpf, &mixer::ChannelMix::hpf, &audio::effects::kHpfRange, 0.0f, &AudioPlayer::set_pad_hpf},
    {ChannelDetailControl::Lpf, &mixer::ChannelMix::lpf, &audio::effects::kLpfRange, 0.0f, &AudioPlayer::set_pad_lpf},
    {ChannelDetailControl::Reverb, &mixer::ChannelMix::reverb, &audio::effects::kReverbRange, 0.05f,
     &AudioPlayer::set_pad_reverb},
    {ChannelDetailControl::Amount, &mixer::ChannelMix::duck_amount, &audio::effects::kDuckAmountRange, 0.1f,
     &AudioPlayer::set_pad_duck_amount},
    {ChannelDetailControl::Ratio, &mixer::ChannelMix::duck_ratio, &audio::effects::kDuckRatioRange, 0.0f,
     &AudioPlayer::set_pad_duck_ratio},
    {ChannelDetailControl::Thresh, &mixer::ChannelMix::duck_threshold, &audio::effects::kDuckThresholdRange, 0.05f,
     &AudioPlayer::set_pad_duck_threshold},
    {ChannelDetailControl::Attack, &mixer::ChannelMix::duck_attack, &audio::effects::kDuckAttackRange, 0.0f,
     &AudioPlayer::set_pad_duck_attack},
    {ChannelDetailControl::Release, &mixer::ChannelMix::duck_release, &audio::effects::kDuckReleaseRange, 0.0f,
     &AudioPlayer::set_pad_duck_release},
}};

// Null means that the row is not continuous, which change_value_row uses to fall through to its
// switch. The pointer refers to the static table and stays valid.
const FloatRow* float_row(ChannelDetailControl row) {
  for (const FloatRow& entry : kFloatRows) {
    if (entry.row == row) return &entry;
  }
  return nullptr;
}

AnalyticsEvent channel_event(std::string_view name, std::size_t channel) {
  return AnalyticsEvent(name).prop("channel", static_cast<std::uint64_t>(channel));
}

// The events of a value that crossed the point where its effect becomes
// audible.
void track_threshold(ChannelDetailControl row, float before, float after, std::size_t channel) {
  using analytics::service::track;
  // Comparing both sides of the limit reports a crossing once: saturation going from 0.1 to 0.15
  // sends an event, from 0.15 to 0.2 none. Crossing back is silent but arms the event again.
  switch (row) {
    case ChannelDetailControl::Sat:
      if (before <= 0.1f && after > 0.1f) track(channel_event("saturation_enabled", channel).prop("amount", after));
      break;
    case ChannelDetailControl::Pitch:
      // The absolute values make shifts up and down count alike; a jump from one side straight to
      // the other, both beyond 0.03, is no crossing.
      if (std::abs(before) <= 0.03f && std::abs(after) > 0.03f) {
        AnalyticsEvent event = channel_event("pitch_shift_applied", channel);
        // The fraction is sent as a whole percentage, so 0.05 becomes 5 and -0.05 becomes -5.
        event.properties()["pitch_percent"] = static_cast<std::int64_t>(std::round(after * 100.0f));
        track(std::move(event));
      }
      break;
    case ChannelDetailControl::Hpf:
      if (before <= 50.0f && after > 50.0f) track(channel_event("filter_enabled", channel).prop("filter_type", "hpf"));
      break;
    case ChannelDetailControl::Lpf:
      // The test is reversed for the low-pass filter, as it becomes audible when its cutoff falls:
      // 16000 stepped down gives 14240 and reports.
      if (before >= 15000.0f && after < 15000.0f) {
        track(channel_event("filter_enabled", channel).prop("filter_type", "lpf"));
      }
      break;
    case ChannelDetailControl::Reverb:
      if (before <= 0.05f && after > 0.05f) track(channel_event("reverb_enabled", channel).prop("wet_level", after));
      break;
    default: break;
  }
}

// Multiplicative rows look only at the sign of the direction, additive ones multiply by it. The
// clamp comes last, so a step beyond a limit lands on the limit.
float stepped(const FloatRow& row, float value, int direction) {
  float next = 0.0f;
  if (row.step == 0.0f) {
    next = value * (direction > 0 ? kUpFactor : kDownFactor);
  } else {
    next = value + row.step * static_cast<float>(direction);
  }
  return audio::effects::clamp_to_range(next, *row.range);
}

void change_float(const FloatRow& row, std::optional<int> direction, std::size_t channel, AppState& state) {
  // `value` refers to the mixer state itself, so `before` has to be copied ahead of the assignment
  // for the crossing test to see a change.
  float& value = state.services.mixer.channels[channel].*row.field;
  const float before = value;
  // A reset takes the default as it is, without stepping or clamping, and still runs the crossing
  // test below.
  value = direction ? stepped(row, before, *direction) : row.range->default_value;
  if (AudioPlayer* player = state.services.playback->player()) (player->*row.setter)(channel, value);
  track_threshold(row.row, before, value, channel);
}

void change_color(std::optional<int> direction, std::size_t channel, AppState& state) {
  std::optional<mixer::ChannelColor>& color = state.services.mixer.colors[channel];
  if (!direction) {
    color.reset();
    return;
  }
  constexpr int kCount = static_cast<int>(mixer::kChannelColorCount);
  int next = 0;
  if (!color) {
    // With no color set, up starts at the first color and down at the last. Once a color is set,
    // stepping only cycles through the colors; the reset is what returns to none.
    next = *direction > 0 ? 0 : kCount - 1;
  } else {
    // Adding kCount keeps the left side of % from going negative: from color 0 downwards, (0 - 1 +
    // kCount) % kCount gives the last color.
    next = (static_cast<int>(*color) + *direction + kCount) % kCount;
  }
  color = static_cast<mixer::ChannelColor>(next);
}

void change_source(std::optional<int> direction, std::size_t channel, AppState& state) {
  std::optional<std::size_t>& source = state.services.mixer.channels[channel].duck_source;
  const std::optional<std::size_t> before = source;
  if (!direction) {
    source.reset();
  } else if (!before) {
    // Down from no source does nothing, so the off state is entered from both ends of the channel
    // list but left only upwards, to channel 0.
    if (*direction > 0) source = 0;
  } else if (*direction > 0) {
    // Stepping past the last channel, or below channel 0 in the branch after this, switches
    // ducking off instead of wrapping around.
    source = *before + 1 < mixer::kChannelCount ? std::optional<std::size_t>(*before + 1) : std::nullopt;
  } else {
    source = *before > 0 ? std::optional<std::size_t>(*before - 1) : std::nullopt;
  }
  // The player is told before the early return, so a reset or an unchanged source reaches it too.
  if (AudioPlayer* player = state.services.playback->player()) player->set_pad_duck_source(channel, source);
  // Resets are not reported. Past this point the two values differ, so an empty `before` means
  // that `source` holds a channel and can be dereferenced.
  if (!direction || before == source) return;
  using analytics::service::track;
  if (!before) {
    track(channel_event("ducking_enabled", channel).prop("source_channel", static_cast<std::uint64_t>(*source)));
  } else if (!source) {
    track(channel_event("ducking_disabled", channel));
  } else {
    track(channel_event("ducking_source_changed", channel).prop("source_channel", static_cast<std::uint64_t>(*source)));
  }
}

void change_sync(std::optional<int> direction, std::size_t channel, AppState& state) {
  mixer::SyncMultiple& sync = state.services.mixer.channels[channel].sync;
  const mixer::SyncMultiple before = sync;
  if (!direction) {
    sync = mixer::SyncMultiple::Off;
    return;
  }
  // Stepping up from Off jumps to the multiple calculated for this channel; any other step moves
  // to the neighboring value and wraps.
  if (before == mixer::SyncMultiple::Off && *direction > 0) {
    sync = pads::calculate_ideal_sync(channel, state);
  } else {
    constexpr int kCount = static_cast<int>(mixer::kSyncMultipleCount);
    sync = static_cast<mixer::SyncMultiple>((static_cast<int>(before) + *direction + kCount) % kCount);
  }
  using analytics::service::track;
  // Both states are tested because the calculated multiple may itself be Off, which is no change
  // to report. Moves between two active multiples are not reported either.
  if (before == mixer::SyncMultiple::Off && sync != mixer::SyncMultiple::Off) {
    track(channel_event("sync_enabled", channel).prop("multiplier", *mixer::label(sync)));
  } else if (before != mixer::SyncMultiple::Off && sync == mixer::SyncMultiple::Off) {
    track(channel_event("sync_disabled", channel));
  }
}

void change_stems(std::optional<int> direction, std::size_t channel, AppState& state, ChannelDetailResult& result) {
  // Set ahead of the early returns, so the caller sees the request after a reset and when the tool
  // is missing as well.
  result.prepare_stems = true;
  audio::stems::StemType& stem = state.services.mixer.channels[channel].stem;
  if (!direction) {
    stem = audio::stems::StemType::All;
    return;
  }
  // The reset above works without the tool. A step without it leaves the stem unchanged and only
  // asks for the installation.
  if (stem_tool_needs_download(state.services)) {
    result.stem_install_requested = true;
    return;
  }
  const audio::stems::StemType before = stem;
  constexpr int kCount = static_cast<int>(audio::stems::kStemTypeCount);
  stem = static_cast<audio::stems::StemType>((static_cast<int>(before) + *direction + kCount) % kCount);
  if (stem != before) {
    analytics::service::track(channel_event("stem_selected", channel).prop("stem_type", audio::stems::label(stem)));
  }
}

}  // namespace

void change_value_row(ChannelDetailControl row, std::optional<int> direction, std::size_t channel, AppState& state,
                      ChannelDetailResult& result) {
  if (const FloatRow* entry = float_row(row)) {
    change_float(*entry, direction, channel, state);
    return;
  }
  switch (row) {
    case ChannelDetailControl::Color: change_color(direction, channel, state); break;
    case ChannelDetailControl::Source: change_source(direction, channel, state); break;
    case ChannelDetailControl::Sync: change_sync(direction, channel, state); break;
    case ChannelDetailControl::Stems: change_stems(direction, channel, state, result); break;
    default: break;  // File, Name, Type, Loop and Loop End take no value here
  }
}

}  // namespace app::modals::channel_detail
