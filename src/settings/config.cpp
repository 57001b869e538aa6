/*
 * Reads the settings from JSON, writes them back, and turns stored choices into labels and
 * numbers. Loading runs from the config path through the backup-aware loader to
 * settings_from_json, which parses the text and gives each section to its own reader; these start
 * from default-constructed structs and fill in fields. Saving builds the whole text first and then
 * hands it to the atomic writer. One ReadNotes travels by reference through the readers that need
 * it, and the caller decides whether its contents are logged.
 */
#include "settings/config.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fs/atomic.hpp"
#include "fs/load.hpp"
#include "json/document.hpp"
#include "json/read.hpp"
#include "json/variant.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace settings {
namespace {

constexpr logging::Logger kLog{"velko_sampler::settings::config"};

// These four tables are indexed by the numeric value of the enumerator, so their order must follow
// the enum's. A new choice needs an entry in each table for its enum, at the same place.
constexpr std::array<std::string_view, 3> kAudioHostLabels{"Auto", "ALSA", "JACK"};
constexpr std::array<std::string_view, 3> kAudioHostDisplayNames{"Auto", "Alsa", "Jack"};
constexpr std::array<std::uint32_t, 5> kBufferFrames{64, 128, 256, 512, 1024};
constexpr std::array<std::uint32_t, 4> kSampleRates{44100, 48000, 88200, 96000};

// Makes a field reader for Record::optional out of a list of names and a fallback. The notes are
// captured by reference and the span still points at the caller's array, so both must outlive the
// returned callable.
template <typename E>
auto enum_or(std::span<const std::string_view> names, E fallback, state::ReadNotes& notes) {
  return [names, fallback, &notes](const json::Node& node) {
    return state::read_unit_enum_or(node, names, fallback, notes);
  };
}

// The optional calls are not checked one by one: the section's value or its error comes out of
// finish. The other section readers follow the same pattern.
core::Result<AudioConfig> read_audio(const json::Node& node, state::ReadNotes& notes) {
  AudioConfig audio;
  json::Record record(node, "struct AudioConfig");
  // The fallbacks named in this chain are separate from the defaults in AudioConfig, so changing
  // one does not change the other.
  record.optional("audio_host", audio.audio_host, enum_or(std::span(kAudioHostChoiceNames), AudioHostChoice::Auto, notes))
      .optional("output_device", audio.output_device)
      .optional("buffer_size", audio.buffer_size,
                enum_or(std::span(kBufferSizeChoiceNames), BufferSizeChoice::Samples256, notes))
      .optional("sample_rate", audio.sample_rate,
                enum_or(std::span(kSampleRateChoiceNames), SampleRateChoice::Hz44100, notes))
      .optional("input_device", audio.input_device)
      .optional("input_channel", audio.input_channel,
                [&](const json::Node& n) { return audio::input::read_channel_selection(n, notes); });
  return record.finish(std::move(audio));
}

core::Result<QuantizationConfig> read_quantization(const json::Node& node, state::ReadNotes& notes) {
  QuantizationConfig quantization;
  json::Record record(node, "struct QuantizationConfig");
  record.optional("default_amount", quantization.default_amount)
      .optional("default_grid", quantization.default_grid,
                [&](const json::Node& n) { return loops::read_note_value(n, notes); });
  return record.finish(quantization);
}

// Without a notes parameter this can be passed to Record::optional by name; the readers that take
// notes need a lambda to carry them.
core::Result<UiConfig> read_ui(const json::Node& node) {
  UiConfig ui;
  json::Record record(node, "struct UiConfig");
  record.optional("show_hints", ui.show_hints);
  return record.finish(ui);
}

core::Result<UpdateConfig> read_updates(const json::Node& node) {
  UpdateConfig updates;
  json::Record record(node, "struct UpdateConfig");
  record.optional("check_for_updates", updates.check_for_updates);
  return record.finish(updates);
}

core::Result<AnalyticsConfig> read_analytics(const json::Node& node) {
  AnalyticsConfig analytics;
  json::Record record(node, "struct AnalyticsConfig");
  record.optional("enabled", analytics.enabled)
      .optional("first_loop_completed", analytics.first_loop_completed)
      .optional("first_export_completed", analytics.first_export_completed)
      .optional("first_recording_completed", analytics.first_recording_completed);
  return record.finish(analytics);
}

core::Result<MidiConfig> read_midi(const json::Node& node, state::ReadNotes& notes) {
  MidiConfig midi;
  json::Record record(node, "struct MidiConfig");
  record.optional("mappings", midi.mappings, [&](const json::Node& n) { return midi::read_mapping_table(n, notes); })
      .optional("transport_enabled", midi.transport_enabled);
  return record.finish(std::move(midi));
}

core::Result<BounceConfig> read_bounce(const json::Node& node) {
  BounceConfig bounce;
  json::Record record(node, "struct BounceConfig");
  record.optional("export_master", bounce.export_master)
      .optional("export_channels", bounce.export_channels)
      .optional("export_wav", bounce.export_wav)
      .optional("generate_video", bounce.generate_video)
      .optional("open_folder_after", bounce.open_folder_after);
  return record.finish(bounce);
}

core::Result<SettingsConfig> read_settings(const json::Node& node, state::ReadNotes& notes) {
  // The file's top level must be the record itself: an array would otherwise
  // read by position and give all defaults, hiding a corrupt file from the
  // backup ladder.
  if (!node.value().is_object()) return core::fail(node.invalid_type("struct SettingsConfig"));
  // The sections' lambdas capture the same notes, so remarks from all of them end up in one list.
  // A section's failure is not tested here and can only come out through finish.
  SettingsConfig config;
  json::Record record(node, "struct SettingsConfig");
  record.optional("audio", config.audio, [&](const json::Node& n) { return read_audio(n, notes); })
      .optional("quantization", config.quantization, [&](const json::Node& n) { return read_quantization(n, notes); })
      .optional("ui", config.ui, read_ui)
      .optional("updates", config.updates, read_updates)
      .optional("analytics", config.analytics, read_analytics)
      .optional("onboarding", config.onboarding,
                [&](const json::Node& n) { return read_onboarding_config(n, notes); })
      .optional("midi", config.midi, [&](const json::Node& n) { return read_midi(n, notes); })
      .optional("perform_fx", config.perform_fx,
                [&](const json::Node& n) { return perform_fx::read_perform_fx_config(n, notes); })
      .optional("bounce", config.bounce, read_bounce);
  return record.finish(std::move(config));
}

// Writes only the object, so the caller must have written its key first. The enums use the same
// name arrays as read_audio, which is what lets a saved choice be read back.
void write_audio(json::Writer& out, const AudioConfig& audio) {
  out.begin_object();
  out.key("audio_host");
  json::write_unit_enum(out, audio.audio_host, kAudioHostChoiceNames);
  out.field("output_device", audio.output_device);
  out.key("buffer_size");
  json::write_unit_enum(out, audio.buffer_size, kBufferSizeChoiceNames);
  out.key("sample_rate");
  json::write_unit_enum(out, audio.sample_rate, kSampleRateChoiceNames);
  out.field("input_device", audio.input_device);
  out.field("input_channel", audio.input_channel);
  out.end_object();
}

// The keys here must stay equal to those in the readers above: a key renamed on one side only
// would no longer carry its value from a save to the next load. Each begin_object needs its
// end_object, including the outer one closed last.
void write_settings(json::Writer& out, const SettingsConfig& config) {
  out.begin_object();
  out.key("audio");
  write_audio(out, config.audio);

  out.key("quantization").begin_object();
  out.field("default_amount", config.quantization.default_amount);
  out.field("default_grid", config.quantization.default_grid);
  out.end_object();

  out.key("ui").begin_object().field("show_hints", config.ui.show_hints).end_object();
  out.key("updates").begin_object().field("check_for_updates", config.updates.check_for_updates).end_object();

  out.key("analytics").begin_object();
  out.field("enabled", config.analytics.enabled);
  out.field("first_loop_completed", config.analytics.first_loop_completed);
  out.field("first_export_completed", config.analytics.first_export_completed);
  out.field("first_recording_completed", config.analytics.first_recording_completed);
  out.end_object();

  out.field("onboarding", config.onboarding);

  out.key("midi").begin_object();
  out.field("mappings", config.midi.mappings);
  out.field("transport_enabled", config.midi.transport_enabled);
  out.end_object();

  out.field("perform_fx", config.perform_fx);

  const BounceConfig& bounce = config.bounce;
  out.key("bounce").begin_object();
  out.field("export_master", bounce.export_master);
  out.field("export_channels", bounce.export_channels);
  out.field("export_wav", bounce.export_wav);
  out.field("generate_video", bounce.generate_video);
  out.field("open_folder_after", bounce.open_folder_after);
  out.end_object();
  out.end_object();
}

// The settings' own reader decides whether the file on disk is worth keeping
// as the backup; it stays quiet, the file's warnings were logged when it was
// loaded.
core::Result<void> accepts_settings(std::string_view text) {
  // Calls the overload that takes notes, because the other one would log them. The notes and the
  // config are dropped; only success or the error is passed on.
  state::ReadNotes ignored;
  core::Result<SettingsConfig> config = settings_from_json(text, ignored);
  if (!config) return core::fail(std::move(config).error());
  return {};
}

}  // namespace

// The index is not checked, so the choice must be one of the declared enumerators. The view points
// at a string literal and stays valid for the whole run.
std::string_view label(AudioHostChoice choice) { return kAudioHostLabels[static_cast<std::size_t>(choice)]; }

std::string_view display_name(AudioHostChoice choice) {
  return kAudioHostDisplayNames[static_cast<std::size_t>(choice)];
}

// Auto is returned before the search, so it needs no entry in the list and causes no warning. With
// an empty list, every other choice becomes Auto. Only the return value changes; the stored
// setting is left as it was.
AudioHostChoice platform_host(AudioHostChoice choice, std::span<const AudioHostChoice> present_hosts) {
  if (choice == AudioHostChoice::Auto) return choice;
  if (std::ranges::find(present_hosts, choice) != present_hosts.end()) return choice;
  kLog.warn("Audio host {} not available on this platform, using default", display_name(choice));
  return AudioHostChoice::Auto;
}

std::uint32_t frames(BufferSizeChoice choice) { return kBufferFrames[static_cast<std::size_t>(choice)]; }
// Built afresh from the table, hence a string by value and not a view: index 2 gives 256 and "256
// samples". The sample rate label works alike, index 1 giving "48000 Hz".
std::string label(BufferSizeChoice choice) { return fmt::format("{} samples", frames(choice)); }
std::uint32_t hertz(SampleRateChoice choice) { return kSampleRates[static_cast<std::size_t>(choice)]; }
std::string label(SampleRateChoice choice) { return fmt::format("{} Hz", hertz(choice)); }

std::optional<std::filesystem::path> SettingsConfig::config_path() { return platform::config_file("config.json"); }

// Returns a plain config, so a caller gets no error to handle. Without a config path the result is
// the defaults, with no log line from here. The lambda picks the overload that logs its notes, so
// remarks about the loaded file reach the log.
SettingsConfig SettingsConfig::load() {
  const auto path = config_path();
  if (!path) return SettingsConfig{};
  return fs::load_json_with_backup<SettingsConfig>(
      *path, [](std::string_view text) { return settings_from_json(text); });
}

// A missing path is an error here, while load accepts it: settings that cannot be stored must be
// reported to the caller.
core::Result<void> SettingsConfig::save(const fs::FileSystem& files) const {
  const auto path = config_path();
  if (!path) return core::fail("Could not determine config path");
  // The text is complete before the file is touched, so a failure to serialise leaves the disk as
  // it was.
  core::Result<std::string> text = settings_to_json_pretty(*this);
  if (!text) return core::fail(std::move(text).error());
  return fs::atomic_json_write(*path, *text, accepts_settings, files);
}

// For callers that have no use for the error: a failed save is logged and then forgotten, and the
// program goes on with the settings in memory.
void SettingsConfig::save_or_warn(const fs::FileSystem& files) const {
  if (core::Result<void> saved = save(files); !saved) kLog.warn("Failed to save config: {}", saved.error().full_message());
}

core::Result<SettingsConfig> settings_from_json(std::string_view text) {
  state::ReadNotes notes;
  core::Result<SettingsConfig> config = settings_from_json(text, notes);
  // Notes are logged only when the read succeeded. On failure they are dropped and the error alone
  // goes back to the caller.
  if (config) state::log_notes(kLog, notes);
  return config;
}

core::Result<SettingsConfig> settings_from_json(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  // A syntax error returns before any reader runs, so the notes stay exactly as the caller passed
  // them.
  if (!document) return core::fail(std::move(document).error());
  return read_settings(json::Node(*document), notes);
}

core::Result<std::string> settings_to_json_pretty(const SettingsConfig& config) {
  json::Writer out(json::Style::Pretty);
  write_settings(out, config);
  // Since write_settings returns nothing, this is the one place where a writing error can surface.
  // Finishing uses up the writer, hence the move.
  return std::move(out).finish();
}

}  // namespace settings
