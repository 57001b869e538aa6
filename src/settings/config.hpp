#pragma once
// The user settings, kept in config.json in the configuration folder: nine
// sections (audio, quantization, ui, updates, analytics, onboarding, midi,
// perform_fx, bounce). The running program keeps one copy in the
// application state; whoever changes a value saves the whole copy. Other
// readers (the entry point, the audio input set-up) load a short-lived copy
// of their own. Nothing here applies a setting.
//
// Reading (settings_from_json): keys match exactly, unknown keys are
// skipped, an absent section or key takes its default, the file and each
// section may also be an array of their values in key order (missing
// trailing values default, surplus values are an error). A repeated key, a
// wrong type, a number outside its width or trailing text rejects the whole
// text; an enumeration name this version does not know becomes the field's
// default with a warning "Unknown {} \"{}\", using {}" and the rest is kept.
//
// Writing (settings_to_json_pretty): every key of every section in order,
// pretty-printed, no line feed at the end; the MIDI pairs and the completed
// tutorial steps in a fixed order, so saving unchanged settings writes the
// same bytes.
//
// Log records carry the target "velko_sampler::settings::config". Main
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/input/channel_selection.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "loops/quantize.hpp"
#include "midi/mapping.hpp"
#include "perform_fx/config.hpp"
#include "settings/onboarding.hpp"
#include "state/lenient.hpp"

namespace settings {

// The audio host to open devices on. Auto is the audio library's default
// host; ALSA and JACK are used where present.
enum class AudioHostChoice : std::uint8_t { Auto = 0, Alsa = 1, Jack = 2 };

// As stored ("auto", "alsa", "jack").
inline constexpr std::array<std::string_view, 3> kAudioHostChoiceNames{"auto", "alsa", "jack"};

// "Auto", "ALSA", "JACK": where the host is shown or reported.
std::string_view label(AudioHostChoice choice);
// "Auto", "Alsa", "Jack": the name in the unavailable-host warning.
std::string_view display_name(AudioHostChoice choice);

// The host to open devices on for `choice`, given the hosts this machine's
// audio library offers besides its default: Auto stays Auto (the default
// host); ALSA or JACK is used when present, otherwise the warning "Audio
// host {} not available on this platform, using default" is logged (at
// every resolution) and Auto is returned. The stored choice is not changed.
AudioHostChoice platform_host(AudioHostChoice choice, std::span<const AudioHostChoice> present_hosts);

enum class BufferSizeChoice : std::uint8_t { Samples64 = 0, Samples128, Samples256, Samples512, Samples1024 };
inline constexpr std::array<std::string_view, 5> kBufferSizeChoiceNames{"Samples64", "Samples128", "Samples256",
                                                                        "Samples512", "Samples1024"};
std::uint32_t frames(BufferSizeChoice choice);  // 64 ... 1024
std::string label(BufferSizeChoice choice);     // "256 samples"

enum class SampleRateChoice : std::uint8_t { Hz44100 = 0, Hz48000, Hz88200, Hz96000 };
inline constexpr std::array<std::string_view, 4> kSampleRateChoiceNames{"Hz44100", "Hz48000", "Hz88200", "Hz96000"};
std::uint32_t hertz(SampleRateChoice choice);  // 44100 ... 96000
std::string label(SampleRateChoice choice);    // "44100 Hz"

struct AudioConfig {
  AudioHostChoice audio_host = AudioHostChoice::Auto;
  std::optional<std::string> output_device;  // none: the system's default output
  BufferSizeChoice buffer_size = BufferSizeChoice::Samples256;  // stored, not applied
  SampleRateChoice sample_rate = SampleRateChoice::Hz44100;     // stored, not applied
  std::optional<std::string> input_device;  // none: the default input
  audio::input::ChannelSelection input_channel = audio::input::DefaultChannels{};

  friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

struct QuantizationConfig {
  std::uint8_t default_amount = 80;  // the settings dialog keeps it in 0..100, steps of 5
  loops::NoteValue default_grid = loops::kDefaultNoteValue;

  friend bool operator==(const QuantizationConfig&, const QuantizationConfig&) = default;
};

struct UiConfig {
  bool show_hints = true;  // stored and written back; nothing decides on it

  friend bool operator==(const UiConfig&, const UiConfig&) = default;
};

struct UpdateConfig {
  bool check_for_updates = true;  // look for a newer release at start-up

  friend bool operator==(const UpdateConfig&, const UpdateConfig&) = default;
};

struct AnalyticsConfig {
  bool enabled = true;
  // Each milestone event is sent once per installation.
  bool first_loop_completed = false;
  bool first_export_completed = false;
  bool first_recording_completed = false;

  friend bool operator==(const AnalyticsConfig&, const AnalyticsConfig&) = default;
};

struct MidiConfig {
  midi::MidiMappingTable mappings;
  bool transport_enabled = false;  // MIDI Start, Continue and Stop drive the transport

  friend bool operator==(const MidiConfig&, const MidiConfig&) = default;
};

struct BounceConfig {
  bool export_master = true;
  bool export_channels = false;
  bool export_wav = true;
  bool generate_video = false;
  bool open_folder_after = true;

  friend bool operator==(const BounceConfig&, const BounceConfig&) = default;
};

struct SettingsConfig {
  AudioConfig audio;
  QuantizationConfig quantization;
  UiConfig ui;
  UpdateConfig updates;
  AnalyticsConfig analytics;
  OnboardingConfig onboarding;
  MidiConfig midi;
  perform_fx::PerformFxConfig perform_fx;
  BounceConfig bounce;

  friend bool operator==(const SettingsConfig&, const SettingsConfig&) = default;

  // The configuration folder joined with "config.json"; absent when the home
  // folder is unknown. Touches no file.
  static std::optional<std::filesystem::path> config_path();

  // config.json through fs::load_json_with_backup: the file, else its
  // backup, else the defaults. Never fails, never writes; without a home
  // folder the defaults come back at once.
  static SettingsConfig load();

  // Writes the whole settings through fs::atomic_json_write, whose backup
  // step keeps the old file only when it still reads as settings. Fails with
  // "Could not determine config path" without a home folder, otherwise with
  // the write's error unchanged.
  [[nodiscard]] core::Result<void> save(const fs::FileSystem& files = fs::os_file_system()) const;

  // save(), logging "Failed to save config: {}" on failure.
  void save_or_warn(const fs::FileSystem& files = fs::os_file_system()) const;
};

// Reads a config.json text, logging each replaced value as a warning once
// the text has been read.
[[nodiscard]] core::Result<SettingsConfig> settings_from_json(std::string_view text);
// The same without logging: the replaced values go to `notes`.
[[nodiscard]] core::Result<SettingsConfig> settings_from_json(std::string_view text, state::ReadNotes& notes);

[[nodiscard]] core::Result<std::string> settings_to_json_pretty(const SettingsConfig& config);

}  // namespace settings
