/*
 * Converts between the session's per-channel lists and the mixer's channel records, and carries
 * the per-file sample settings between a session and their manager. Loading and saving the mixer
 * share one table of float fields; settings outside the table are handled by name in both
 * functions. The two directions must cover the same fields, or a setting would be lost between a
 * save and the next load. Nothing here keeps state between calls.
 */
#include "app/session_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace app::session_parts {
namespace {

using state::SessionState;

// A channel setting kept as one float per channel, in the session and in
// the mixer's channel record.
struct FloatChannelField {
  // Both pointers name a member, not an object, so one entry serves any session and any channel.
  std::vector<float> SessionState::*list;
  float mixer::ChannelMix::*member;
};

// Loading and saving both walk this table, so one new entry carries a float setting in both
// directions. Its 13 entries and the eight lists that write_mixer fills by name make up the 21
// channel lists.
constexpr FloatChannelField kFloatFields[] = {
    {&SessionState::channel_gains, &mixer::ChannelMix::gain},
    {&SessionState::channel_sats, &mixer::ChannelMix::sat},
    {&SessionState::channel_pans, &mixer::ChannelMix::pan},
    {&SessionState::channel_widths, &mixer::ChannelMix::width},
    {&SessionState::channel_pitches, &mixer::ChannelMix::pitch},
    {&SessionState::channel_hpfs, &mixer::ChannelMix::hpf},
    {&SessionState::channel_lpfs, &mixer::ChannelMix::lpf},
    {&SessionState::channel_reverbs, &mixer::ChannelMix::reverb},
    {&SessionState::channel_duck_amounts, &mixer::ChannelMix::duck_amount},
    {&SessionState::channel_duck_ratios, &mixer::ChannelMix::duck_ratio},
    {&SessionState::channel_duck_thresholds, &mixer::ChannelMix::duck_threshold},
    {&SessionState::channel_duck_attacks, &mixer::ChannelMix::duck_attack},
    {&SessionState::channel_duck_releases, &mixer::ChannelMix::duck_release},
};

// The ten values of `array` as a session list.
template <typename T, std::size_t N>
std::vector<T> as_list(const std::array<T, N>& array) {
  return std::vector<T>(array.begin(), array.end());
}

}  // namespace

// A failure to open goes back to the caller in the Result; the signature fits NavigatorOpener.
core::Result<fs::FsNavigator> open_navigator(const std::filesystem::path& folder) {
  return fs::FsNavigator::open(folder);
}

mixer::MixerState mixer_from_session(const SessionState& session) {
  const mixer::ChannelMix defaults{};
  mixer::MixerState mixer;
  for (const FloatChannelField& field : kFloatFields) {
    // ten_slots evens the list out to a fixed length first, so the loop below can index it by
    // channel however short the saved list was.
    const auto values = state::ten_slots(session.*field.list, defaults.*field.member);
    for (std::size_t ch = 0; ch < mixer::kChannelCount; ++ch) mixer.channels[ch].*field.member = values[ch];
  }
  const auto duck_sources = state::ten_slots<std::optional<std::uint8_t>>(session.channel_duck_sources, std::nullopt);
  const auto syncs = state::ten_slots(session.channel_syncs, defaults.sync);
  const auto stems = state::ten_slots(session.channel_stems, defaults.stem);
  for (std::size_t ch = 0; ch < mixer::kChannelCount; ++ch) {
    mixer::ChannelMix& channel = mixer.channels[ch];
    const std::optional<std::uint8_t> source = duck_sources[ch];
    // An absent source is passed on as absent, not as index 0, which would name the first channel.
    channel.duck_source = mixer::duck_source_from_index(source ? std::optional<std::uint64_t>(*source) : std::nullopt);
    channel.sync = syncs[ch];
    channel.stem = stems[ch];
  }
  mixer.volumes = state::ten_slots(session.mixer_volumes, mixer::kDefaultVolume);
  mixer.mutes = state::ten_slots(session.channel_mutes, false);
  mixer.solos = state::ten_slots(session.channel_solos, false);
  mixer.names = state::ten_slots<std::optional<std::string>>(session.channel_names, std::nullopt);
  mixer.colors = state::ten_slots<std::optional<mixer::ChannelColor>>(session.channel_colors, std::nullopt);
  return mixer;
}

void write_mixer(const mixer::MixerState& mixer, SessionState& session) {
  for (const FloatChannelField& field : kFloatFields) {
    std::vector<float>& list = session.*field.list;
    // Emptied first because push_back appends: a session that already holds ten values would
    // otherwise end up with twenty.
    list.clear();
    for (const mixer::ChannelMix& channel : mixer.channels) list.push_back(channel.*field.member);
  }
  session.channel_duck_sources.clear();
  session.channel_syncs.clear();
  session.channel_stems.clear();
  for (const mixer::ChannelMix& channel : mixer.channels) {
    // The range test comes before the narrowing cast, since 256 cast to eight bits would become 0
    // and name the first channel. With ten channels, source 3 is stored as 3, while 10 is stored
    // as no source. An empty element is still pushed, so that element i keeps belonging to channel
    // i.
    const bool usable = channel.duck_source && *channel.duck_source < mixer::kChannelCount;
    session.channel_duck_sources.push_back(usable ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*channel.duck_source))
                                                  : std::nullopt);
    session.channel_syncs.push_back(channel.sync);
    session.channel_stems.push_back(channel.stem);
  }
  session.mixer_volumes = as_list(mixer.volumes);
  session.channel_mutes = std::vector<bool>(mixer.mutes.begin(), mixer.mutes.end());
  session.channel_solos = std::vector<bool>(mixer.solos.begin(), mixer.solos.end());
  session.channel_names = as_list(mixer.names);
  session.channel_colors = as_list(mixer.colors);
}

sample_type::SampleTypeManager sample_types_from_session(const SessionState& session) {
  sample_type::SampleTypeManager manager;
  manager.restore_overrides(session.sample_type_overrides);
  manager.restore_loop_overrides(session.loop_mode_overrides);
  manager.restore_trim_overrides(session.trim_overrides);
  manager.restore_chop_overrides(session.chop_overrides);
  manager.restore_when_loop_ends_overrides(session.when_loop_ends_overrides);
  manager.restore_chop_gate_overrides(session.chop_gate_overrides);
  return manager;
}

void write_sample_types(const sample_type::SampleTypeManager& sample_types, SessionState& session) {
  // The manager is const and its maps arrive in one local value, so the moves below empty that
  // value and not the manager. Each assignment replaces what the session held.
  sample_type::SavedOverrides saved = sample_types.saved_overrides();
  session.sample_type_overrides = std::move(saved.sample_types);
  session.loop_mode_overrides = std::move(saved.loop_modes);
  session.trim_overrides = std::move(saved.trim_points);
  session.chop_overrides = std::move(saved.chop_markers);
  session.when_loop_ends_overrides = std::move(saved.when_loop_ends);
  session.chop_gate_overrides = std::move(saved.chop_gates);
}

}  // namespace app::session_parts
