/*
 * Converts MixerState to and from JSON as parallel arrays, one per setting, although most settings
 * live together in one ChannelMix per channel. Two tables pair a key with a float member and its
 * default, and both directions loop over the same tables, so the two sides agree on each key.
 * Settings of other types go through write_channels and read_channels with a lambda. The
 * standalone read_json and write_json wrap the same field functions in an object of their own.
 */
#include "mixer/state.hpp"

#include <algorithm>
#include <vector>

namespace mixer {
namespace {

namespace fx = audio::effects;

// A channel setting stored as one float per channel.
struct FloatField {
  std::string_view key;
  // A pointer to member lets one reader and one writer serve every row: with the first row of
  // kSoundFields, channels[3].*member is channel 3's gain.
  float ChannelMix::*member;
  float default_value;
};

// Row order is the order in which the keys are written. The duck sources go between this table and
// kDuckFields, so merging the two would change the key order.
constexpr FloatField kSoundFields[] = {
    {"channel_gains", &ChannelMix::gain, fx::kGainRange.default_value},
    {"channel_sats", &ChannelMix::sat, fx::kSatRange.default_value},
    {"channel_pans", &ChannelMix::pan, fx::kPanRange.default_value},
    {"channel_widths", &ChannelMix::width, fx::kWidthRange.default_value},
    {"channel_pitches", &ChannelMix::pitch, fx::kPitchRange.default_value},
    {"channel_hpfs", &ChannelMix::hpf, fx::kHpfRange.default_value},
    {"channel_lpfs", &ChannelMix::lpf, fx::kLpfRange.default_value},
    {"channel_reverbs", &ChannelMix::reverb, fx::kReverbRange.default_value},
};

constexpr FloatField kDuckFields[] = {
    {"channel_duck_amounts", &ChannelMix::duck_amount, fx::kDuckAmountRange.default_value},
    {"channel_duck_ratios", &ChannelMix::duck_ratio, fx::kDuckRatioRange.default_value},
    {"channel_duck_thresholds", &ChannelMix::duck_threshold, fx::kDuckThresholdRange.default_value},
    {"channel_duck_attacks", &ChannelMix::duck_attack, fx::kDuckAttackRange.default_value},
    {"channel_duck_releases", &ChannelMix::duck_release, fx::kDuckReleaseRange.default_value},
};

// Writes `key` and an array of ten elements, `write_one` writing each.
template <typename WriteOne>
void write_channels(json::Writer& out, std::string_view key, WriteOne&& write_one) {
  out.key(key).begin_array();
  for (std::size_t channel = 0; channel < kChannelCount; ++channel) write_one(out, channel);
  out.end_array();
}

void write_float_field(json::Writer& out, const MixerState& mixer, const FloatField& field) {
  write_channels(out, field.key, [&](json::Writer& w, std::size_t channel) {
    w.f32(mixer.channels[channel].*field.member, field.default_value);
  });
}

// Reads a list of any length and hands its first ten elements to `apply`.
template <typename T, typename Apply>
void read_channels(json::Record& record, std::string_view key, Apply&& apply) {
  // A missing key leaves this list empty, so the loop below does nothing and the channels keep
  // what they hold.
  std::vector<T> values;
  record.optional(key, values);
  // Both bounds are needed: a list of 12 sets channels 0 to 9, and a list of 3 sets only channels
  // 0 to 2.
  for (std::size_t channel = 0; channel < kChannelCount && channel < values.size(); ++channel) {
    // For bool the list is the packed std::vector<bool>, so the element is a proxy object that
    // converts to the handler's bool parameter.
    apply(channel, std::move(values[channel]));
  }
}

void read_float_field(json::Record& record, MixerState& mixer, const FloatField& field) {
  read_channels<float>(record, field.key, [&](std::size_t channel, float value) {
    mixer.channels[channel].*field.member = value;
  });
}

}  // namespace

std::optional<std::size_t> duck_source_from_index(std::optional<std::uint64_t> index) {
  // Index 9 passes and 10 gives none. The test is made on the 64-bit value before the cast, so a
  // huge number cannot be narrowed into range.
  if (!index || *index >= kChannelCount) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

bool MixerState::effective_mute(std::size_t channel) const {
  // A channel's own mute wins over its solo. With only channel 2 soloed, the other nine come out
  // muted; with no solo set, only the mutes count.
  if (mutes[channel]) return true;
  const bool any_solo = std::ranges::any_of(solos, [](bool solo) { return solo; });
  return any_solo && !solos[channel];
}

void write_session_fields(json::Writer& out, const MixerState& mixer) {
  out.key("mixer_volumes").f32_array(mixer.volumes, kDefaultVolume);
  for (const FloatField& field : kSoundFields) write_float_field(out, mixer, field);
  write_channels(out, "channel_duck_sources", [&](json::Writer& w, std::size_t c) {
    const std::optional<std::size_t> source = mixer.channels[c].duck_source;
    if (source) {
      w.integer(static_cast<std::uint64_t>(*source));
    } else {
      // The null holds the channel's place: an element belongs to a channel only by its position,
      // so leaving it out would shift the later ones.
      w.null();
    }
  });
  for (const FloatField& field : kDuckFields) write_float_field(out, mixer, field);
  write_channels(out, "channel_syncs", [&](json::Writer& w, std::size_t c) {
    w.value(mixer.channels[c].sync);
  });
  write_channels(out, "channel_stems", [&](json::Writer& w, std::size_t c) {
    w.value(mixer.channels[c].stem);
  });
  out.field("channel_mutes", mixer.mutes);
  out.field("channel_solos", mixer.solos);
  out.field("channel_names", mixer.names);
  out.field("channel_colors", mixer.colors);
}

void read_session_fields(json::Record& record, MixerState& mixer) {
  read_channels<float>(record, "mixer_volumes",
                       [&](std::size_t c, float volume) { mixer.volumes[c] = volume; });
  for (const FloatField& field : kSoundFields) read_float_field(record, mixer, field);
  read_channels<std::optional<std::uint64_t>>(
      record, "channel_duck_sources", [&](std::size_t c, std::optional<std::uint64_t> source) {
        mixer.channels[c].duck_source = duck_source_from_index(source);
      });
  for (const FloatField& field : kDuckFields) read_float_field(record, mixer, field);
  read_channels<SyncMultiple>(record, "channel_syncs",
                              [&](std::size_t c, SyncMultiple sync) { mixer.channels[c].sync = sync; });
  read_channels<audio::stems::StemType>(
      record, "channel_stems",
      [&](std::size_t c, audio::stems::StemType stem) { mixer.channels[c].stem = stem; });
  read_channels<bool>(record, "channel_mutes", [&](std::size_t c, bool muted) { mixer.mutes[c] = muted; });
  read_channels<bool>(record, "channel_solos", [&](std::size_t c, bool solo) { mixer.solos[c] = solo; });
  read_channels<std::optional<std::string>>(
      record, "channel_names",
      [&](std::size_t c, std::optional<std::string> name) { mixer.names[c] = std::move(name); });
  read_channels<std::optional<ChannelColor>>(
      record, "channel_colors",
      [&](std::size_t c, std::optional<ChannelColor> color) { mixer.colors[c] = color; });
}

core::Result<MixerState> read_json(const json::Node& node, json::Tag<MixerState>) {
  // Starts from the defaults, so keys that the object lacks need no handling here.
  MixerState mixer;
  json::Record record(node, "struct MixerState");
  read_session_fields(record, mixer);
  return record.finish(std::move(mixer));
}

void write_json(json::Writer& out, const MixerState& mixer) {
  out.begin_object();
  write_session_fields(out, mixer);
  out.end_object();
}

}  // namespace mixer
