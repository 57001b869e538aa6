/*
 * Pins down how the settings become JSON text and come back, and how the file on disk is loaded,
 * saved, backed up and recovered. The reading tests separate two outcomes: an unknown name costs
 * one value and leaves a note, while a wrong type, range or structure refuses the whole document.
 * The file tests create a TempHome first, because the config path depends on the home folder, then
 * plant main and backup files and look at what load and save leave behind. The remaining tests
 * cover the choice of an audio host and the labels of the choices.
 */
#include "settings/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using settings::AudioHostChoice;
using settings::SettingsConfig;
using state::ReadNotes;
using test_support::TempHome;
using test_support::write_file;

// Used in both directions, as the expected output of the writer and as input for the reader, so a
// changed default needs a change in this file too.
std::string golden_default_config() {
  return test_support::read_file(stdfs::path(VELKO_SOURCE_DIR) / "tests/settings/golden/default_config.json").value();
}

// EXPECT is used because ASSERT cannot return from a function with a result. A failed write gives
// an empty string, so the comparison in the caller fails as well.
std::string write_ok(const SettingsConfig& config) {
  core::Result<std::string> text = settings::settings_to_json_pretty(config);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().full_message());
  return text.value_or("");
}

TEST(SettingsConfigWrite, DefaultsAreTheGoldenText) {
  const std::string text = write_ok(SettingsConfig{});
  EXPECT_EQ(text, golden_default_config());
  // These two checks do not rely on the golden file, so they still catch a changed layout after
  // that file has been saved anew: two-space indents, audio first, no newline at the end.
  EXPECT_TRUE(text.starts_with("{\n  \"audio\": {\n    \"audio_host\": \"auto\",\n"));
  EXPECT_TRUE(text.ends_with("\n}"));
}

// Each case gives the number of notes expected next to its check, so a value replaced without a
// note fails just as a wrong value does.
TEST(SettingsConfigRead, AcceptedDocuments) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::size_t notes;
    std::function<void(const SettingsConfig&)> check;
  };
  const Case kCases[] = {
      {"empty object", "{}", 0, [](const SettingsConfig& c) { EXPECT_EQ(c, SettingsConfig{}); }},
      {"golden defaults", "", 0, [](const SettingsConfig& c) { EXPECT_EQ(c, SettingsConfig{}); }},
      {"a section with some keys", R"({"audio": {"buffer_size": "Samples1024", "input_device": "Mic"}})", 0,
       [](const SettingsConfig& c) {
         EXPECT_EQ(c.audio.buffer_size, settings::BufferSizeChoice::Samples1024);
         EXPECT_EQ(c.audio.input_device, "Mic");
         // Neither this key nor output_device is in the document, so both show that a partly
         // filled section keeps its defaults.
         EXPECT_EQ(c.audio.sample_rate, settings::SampleRateChoice::Hz44100);
         EXPECT_EQ(c.audio.output_device, std::nullopt);
       }},
      {"an unknown host name costs only the host", R"({"audio": {"audio_host": "ALSA", "buffer_size": "Samples512"},
          "ui": {"show_hints": false}, "bounce": {"generate_video": true}})",
       1,
       [](const SettingsConfig& c) {
         // "ALSA" is the label of a host and not a name the reader knows. Only this key falls
         // back; its neighbour and the later sections are still read.
         EXPECT_EQ(c.audio.audio_host, AudioHostChoice::Auto);
         EXPECT_EQ(c.audio.buffer_size, settings::BufferSizeChoice::Samples512);
         EXPECT_FALSE(c.ui.show_hints);
         EXPECT_TRUE(c.bounce.generate_video);
       }},
      {"jack is a host name", R"({"audio": {"audio_host": "jack"}})", 0,
       [](const SettingsConfig& c) { EXPECT_EQ(c.audio.audio_host, AudioHostChoice::Jack); }},
      {"unknown buffer size, sample rate and grid", R"({"audio": {"buffer_size": "Samples2048", "sample_rate": "Hz22050"},
          "quantization": {"default_amount": 55, "default_grid": {"Note1_64": null}}})",
       3,
       [](const SettingsConfig& c) {
         // Three unknown names make three notes, and each falls back by itself: the amount of 55
         // survives beside the replaced grid.
         EXPECT_EQ(c.audio.buffer_size, settings::BufferSizeChoice::Samples256);
         EXPECT_EQ(c.audio.sample_rate, settings::SampleRateChoice::Hz44100);
         EXPECT_EQ(c.quantization, (settings::QuantizationConfig{55, loops::NoteValue::Note1_16}));
       }},
      {"grid in the one-key object form", R"({"quantization": {"default_grid": {"Triplet1_32": null}}})", 0,
       [](const SettingsConfig& c) { EXPECT_EQ(c.quantization.default_grid, loops::NoteValue::Triplet1_32); }},
      {"unknown keys at every level", R"({"extra": [1, {"x": null}], "audio": {"volume": 3}, "ui": {"theme": "dark"}})", 0,
       [](const SettingsConfig& c) { EXPECT_EQ(c, SettingsConfig{}); }},
      {"null output device", R"({"audio": {"output_device": null}})", 0,
       [](const SettingsConfig& c) { EXPECT_EQ(c.audio.output_device, std::nullopt); }},
      {"input channel forms", R"({"audio": {"input_channel": {"Stereo": [3, 4]}}})", 0,
       [](const SettingsConfig& c) { EXPECT_EQ(c.audio.input_channel, audio::input::ChannelSelection(audio::input::StereoChannels{3, 4})); }},
      {"a section as an array", R"({"analytics": [false, true], "bounce": [false]})", 0,
       [](const SettingsConfig& c) {
         // Array values fill the fields by position, so the second one reaches
         // first_loop_completed. A shorter array is accepted, and the fields beyond its end keep
         // their defaults; a longer one is refused, as the rejected documents show.
         EXPECT_FALSE(c.analytics.enabled);
         EXPECT_TRUE(c.analytics.first_loop_completed);
         EXPECT_FALSE(c.analytics.first_export_completed);
         EXPECT_FALSE(c.bounce.export_master);
         EXPECT_FALSE(c.bounce.export_channels);
       }},
      {"perform-fx defaults of missing binding keys", R"({"perform_fx": {"active_bank": "C", "profiles": [
          {"id": "default", "name": "Default", "bank_a": [{"key": "q", "preset_id": "stutter", "quantize": "NextGrid",
           "engagement": {"AlwaysHold": null}}]}]}})",
       1,
       [](const SettingsConfig& c) {
         // The unknown bank "C" is the source of the single note; keys missing from the binding
         // below cause none.
         EXPECT_EQ(c.perform_fx.active_bank, perform_fx::FxBank::A);
         const perform_fx::KeyBinding& binding = c.perform_fx.profiles.at(0).bank_a.at(0);
         EXPECT_EQ(binding.division, perform_fx::FxDivision::Div1_8);
         EXPECT_EQ(binding.quantize, perform_fx::FxQuantize::NextGrid);
         EXPECT_EQ(binding.engagement, perform_fx::FxEngagement::AlwaysHold);
         // Neither time is in the document, nor is the division, so 50, 80 and Div1_8 are the
         // defaults of a binding.
         EXPECT_EQ(binding.attack_ms, 50u);
         EXPECT_EQ(binding.release_ms, 80u);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, since notes left over from an earlier document would spoil the count.
    ReadNotes notes;
    // An empty text stands for the golden file, which is read at run time and so cannot be a
    // literal in the table.
    const std::string text = c.text.empty() ? golden_default_config() : std::string(c.text);
    const core::Result<SettingsConfig> config = settings::settings_from_json(text, notes);
    ASSERT_TRUE(config.has_value()) << config.error().full_message();
    EXPECT_EQ(notes.size(), c.notes) << (notes.empty() ? "" : notes.front());
    c.check(*config);
  }
}

// These documents are refused as a whole, with no fallback for the single value. The line runs
// between an unknown string, which is tolerated, and a value of the wrong kind: a null or a number
// as the host is an error.
TEST(SettingsConfigRead, RejectedDocuments) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view message;
  };
  // Column 40 is the closing quote of the second show_hints, so the position points at the
  // repeated key and not at its value. The range cases sit one above the limit: 256 for u8, 65536
  // for u16 and 4294967296 for u32. Sections may be arrays, but the top level may not, whatever
  // the array holds.
  const Case kCases[] = {
      {"repeated key", R"({"ui": {"show_hints": true, "show_hints": false}})",
       "duplicate field `show_hints` at line 1 column 40"},
      {"repeated section", R"({"ui": {}, "ui": {}})", "duplicate field `ui`"},
      {"trailing characters", "{} {}", "trailing characters"},
      {"amount above u8", R"({"quantization": {"default_amount": 256}})", "invalid value: integer `256`, expected u8"},
      {"negative amount", R"({"quantization": {"default_amount": -1}})", "expected u8"},
      {"string for a flag", R"({"updates": {"check_for_updates": "no"}})", "expected a boolean"},
      {"null host", R"({"audio": {"audio_host": null}})", "expected string or map"},
      {"number for a host", R"({"audio": {"audio_host": 1}})", "expected string or map"},
      {"stereo with one channel", R"({"audio": {"input_channel": {"Stereo": [1]}}})", "invalid length 1"},
      {"bare mono", R"({"audio": {"input_channel": "Mono"}})", "unit variant"},
      {"mask beyond u16", R"({"onboarding": {"pads_loaded_mask": 65536}})", "expected u16"},
      {"control without a number", R"({"midi": {"mappings": [[{"channel": 0, "message_type": "NoteOn"}, "Transport"]]}})",
       "missing field `number`"},
      {"a pair of three", R"({"midi": {"mappings": [[{"channel": 0, "message_type": "NoteOn", "number": 1}, "Transport", 1]]}})",
       "trailing characters"},
      {"surplus values of a section array", R"({"ui": [true, false]})", "trailing characters"},
      {"binding without a preset", R"({"perform_fx": {"profiles": [{"id": "a", "name": "A", "bank_a": [{"key": "q"}]}]}})",
       "missing field `preset_id`"},
      {"attack beyond u32", R"({"perform_fx": {"profiles": [{"id": "a", "name": "A", "bank_b": [
           {"key": "q", "preset_id": "x", "attack_ms": 4294967296}]}]}})",
       "expected u32"},
      {"a binding naming its key twice", R"({"perform_fx": {"profiles": [{"id": "a", "name": "A", "bank_a": [
           {"key": "q", "key": "r", "preset_id": "x"}]}]}})",
       "duplicate field `key`"},
      {"not an object", "true", "invalid type: boolean `true`, expected struct SettingsConfig"},
      {"the whole file as an array of sections", R"([{"audio_host": "jack"}, [40]])",
       "invalid type: sequence, expected struct SettingsConfig at line 1 column 1"},
      {"empty array at the top", "[]", "invalid type: sequence, expected struct SettingsConfig"},
      {"array of an empty section", "[{}]", "invalid type: sequence, expected struct SettingsConfig"},
      {"array of an empty array", "[[]]", "invalid type: sequence, expected struct SettingsConfig"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadNotes notes;
    const core::Result<SettingsConfig> config = settings::settings_from_json(c.text, notes);
    ASSERT_FALSE(config.has_value());
    // A search for a part of the message, because most cases leave out the position or other text
    // around it.
    EXPECT_NE(config.error().full_message().find(c.message), std::string::npos) << config.error().full_message();
  }
}

TEST(SettingsConfigRead, TheUnknownNameWarningNamesTheKeyAndTheValue) {
  // Has to exist before the read, or the warning would be logged with nothing there to catch it.
  // The overload used here takes no notes, so the log is where the fallback shows.
  logging::CaptureSink capture;
  ASSERT_TRUE(settings::settings_from_json(R"({"audio": {"audio_host": "ALSA"}})"));
  EXPECT_TRUE(capture.has(logging::Level::Warn, "Unknown audio.audio_host \"ALSA\", using auto"));
}

TEST(SettingsConfigWrite, ChangedSettingsRoundTripInAStableForm) {
  SettingsConfig config;
  // The quotes inside the name make the round trip depend on correct escaping.
  config.audio.output_device = "Speakers \"2\"";
  config.audio.input_channel = audio::input::MonoChannel{2};
  config.quantization.default_grid = loops::NoteValue::Off;
  config.onboarding.completed_steps = {settings::OnboardingStep::OpenScene1, settings::OnboardingStep::SwitchBetweenPads};
  config.onboarding.current_step.reset();
  // The mappings go in with channel 9 between two of channel 0, and with three kinds of action, so
  // both the order and each action's form have to survive.
  config.midi.mappings.set({0, midi::MidiMessageType::NoteOn, 36}, midi::PadAction{0});
  config.midi.mappings.set({9, midi::MidiMessageType::ControlChange, 1}, midi::TransportAction{});
  config.midi.mappings.set({0, midi::MidiMessageType::NoteOn, 37}, midi::PadChopAction{1, 9});
  perform_fx::PerformFxProfile profile{.id = "default", .name = "Default", .bank_a = {}, .bank_b = {}, .custom_presets = {}};
  perform_fx::KeyBinding binding;
  binding.key = "F1";
  binding.preset_id = "dub_echo";
  // 0.5 is exact in binary, so the equality check below does not hinge on rounding.
  binding.wet_override = 0.5f;
  profile.bank_b.push_back(binding);
  config.perform_fx.profiles.push_back(profile);
  config.perform_fx.active_profile_id = "default";

  const std::string text = write_ok(config);
  ReadNotes notes;
  const core::Result<SettingsConfig> back = settings::settings_from_json(text, notes);
  ASSERT_TRUE(back) << back.error().full_message();
  EXPECT_EQ(*back, config);
  // Equal values alone would not prove a stable form; writing the value read back must also give
  // the same text, byte for byte.
  EXPECT_EQ(write_ok(*back), text);
  // A missing key takes its default when read, so an empty step is written out as null to keep the
  // two apart.
  EXPECT_NE(text.find("\"current_step\": null"), std::string::npos);
}

TEST(SettingsConfigFile, NoFileGivesTheDefaultsAndCreatesNothing) {
  TempHome home;
  EXPECT_EQ(SettingsConfig::config_path(), *platform::config_dir() / "config.json");
  EXPECT_EQ(SettingsConfig::load(), SettingsConfig{});
  // Loading must not leave traces: even the folder is absent afterwards.
  EXPECT_FALSE(stdfs::exists(*platform::config_dir()));
}

TEST(SettingsConfigFile, SaveWritesTheFileAndKeepsTheLastGoodOneAsBackup) {
  TempHome home;
  const stdfs::path path = *SettingsConfig::config_path();
  SettingsConfig config;
  config.ui.show_hints = false;
  ASSERT_TRUE(config.save());
  EXPECT_EQ(test_support::read_file(path), write_ok(config));
  EXPECT_EQ(SettingsConfig::load(), config);

  config.bounce.open_folder_after = false;
  ASSERT_TRUE(config.save());
  // By now config holds the second version, so the first one is built again to compare with the
  // backup. The second save moved the earlier file there before the new text took its place.
  EXPECT_EQ(test_support::read_file(fs::backup_path(path)), write_ok([] {
              SettingsConfig first;
              first.ui.show_hints = false;
              return first;
            }()));
}

// Being valid JSON is not enough to become the backup. The number in place of a flag makes the
// settings reader refuse the file, and copying it would destroy the last good version.
TEST(SettingsConfigFile, AFileTheSettingsReaderRejectsIsNotKeptAsTheBackup) {
  TempHome home;
  const stdfs::path path = *SettingsConfig::config_path();
  write_file(fs::backup_path(path), "{}");
  write_file(path, R"({"ui": {"show_hints": 1}})");

  ASSERT_TRUE(SettingsConfig{}.save());
  EXPECT_EQ(test_support::read_file(fs::backup_path(path)), "{}");
}

TEST(SettingsConfigFile, ARejectedFileFallsBackToTheBackup) {
  TempHome home;
  const stdfs::path path = *SettingsConfig::config_path();
  // The object itself is complete, but the text after it makes the reader refuse the whole file,
  // so load turns to the backup.
  write_file(path, R"({"audio": {"audio_host": "jack"}} trailing)");
  write_file(fs::backup_path(path), R"({"updates": {"check_for_updates": false}})");
  EXPECT_FALSE(SettingsConfig::load().updates.check_for_updates);
}

// A top level that is not an object is a corrupt file: the backup is used,
// and the next save keeps the refused file as config.json.corrupt.
TEST(SettingsConfigFile, AnArrayAtTheTopTakesTheBackupAndIsKeptAsideAtTheNextSave) {
  TempHome home;
  logging::CaptureSink log;
  const stdfs::path path = *SettingsConfig::config_path();
  write_file(path, "[]\n");
  write_file(fs::backup_path(path), R"({"updates": {"check_for_updates": false}})");

  // Loading only reads: it takes the values from the backup and logs a warning that names the file
  // used.
  const SettingsConfig loaded = SettingsConfig::load();
  EXPECT_FALSE(loaded.updates.check_for_updates);
  EXPECT_TRUE(log.has(logging::Level::Warn, "Recovered data from backup: " + fs::backup_path(path).string()));

  // The save has to put the refused file aside without passing it through the backup, which must
  // still hold the good text. After that, load gives the same settings as the recovery did.
  ASSERT_TRUE(loaded.save());
  EXPECT_EQ(test_support::read_file(fs::corrupt_path(path)), "[]\n");
  EXPECT_EQ(test_support::read_file(fs::backup_path(path)), R"({"updates": {"check_for_updates": false}})");
  EXPECT_EQ(SettingsConfig::load(), loaded);
}

TEST(SettingsConfigFile, SaveOrWarnLogsAFailedSave) {
  TempHome home;
  test_support::FaultyFileSystem files;
  // Saving starts with a temp file, so a failure at this step ends it before the real file is
  // touched.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, test_support::permission_denied());
  logging::CaptureSink capture;
  SettingsConfig{}.save_or_warn(files);
  const auto warnings = capture.at_or_above(logging::Level::Warn);
  // An ASSERT, because the next lines index the first warning. Only the start of its message is
  // compared: the two outer contexts are fixed, and the cause follows them.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with("Failed to save config: Failed to create temp file: "))
      << warnings[0].message;
  EXPECT_EQ(warnings[0].target, "velko_sampler::settings::config");
}

// Without a home folder there is no path to build. Loading treats that like a missing file, while
// saving has to report it, since the settings would otherwise be lost unnoticed.
TEST(SettingsConfigFile, NoHomeFolderGivesTheDefaultsAndASaveError) {
  TempHome home(TempHome::Home::Unset);
  EXPECT_FALSE(SettingsConfig::config_path());
  EXPECT_EQ(SettingsConfig::load(), SettingsConfig{});
  const core::Result<void> saved = SettingsConfig{}.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Could not determine config path");
}

TEST(SettingsConfigAudioHost, ResolvesToAPresentHostOrTheDefault) {
  struct Case {
    std::string_view name;
    AudioHostChoice choice;
    std::vector<AudioHostChoice> present;
    AudioHostChoice expected;
    std::optional<std::string_view> warning;
  };
  // Auto asks for no particular host, so even an empty list gives no warning. A named host that is
  // absent becomes Auto, with a warning that names it.
  const Case kCases[] = {
      {"auto", AudioHostChoice::Auto, {}, AudioHostChoice::Auto, std::nullopt},
      {"jack present", AudioHostChoice::Jack, {AudioHostChoice::Alsa, AudioHostChoice::Jack}, AudioHostChoice::Jack,
       std::nullopt},
      {"jack absent", AudioHostChoice::Jack, {AudioHostChoice::Alsa}, AudioHostChoice::Auto,
       "Audio host Jack not available on this platform, using default"},
      {"alsa absent", AudioHostChoice::Alsa, {}, AudioHostChoice::Auto,
       "Audio host Alsa not available on this platform, using default"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop, so a warning from one case cannot satisfy or break the next.
    logging::CaptureSink capture;
    EXPECT_EQ(settings::platform_host(c.choice, c.present), c.expected);
    if (c.warning) {
      EXPECT_TRUE(capture.has(logging::Level::Warn, *c.warning));
    } else {
      // Stricter than looking for the warning: no record of any level may appear when the choice
      // can be kept.
      EXPECT_TRUE(capture.records().empty());
    }
  }
}

// The label and the display name are separate texts: the label of Alsa is all capitals, while the
// warnings in the host test above write "Alsa".
TEST(SettingsConfigLabels, NumbersAndLabelsOfTheChoices) {
  EXPECT_EQ(settings::frames(settings::BufferSizeChoice::Samples64), 64u);
  EXPECT_EQ(settings::label(settings::BufferSizeChoice::Samples1024), "1024 samples");
  EXPECT_EQ(settings::hertz(settings::SampleRateChoice::Hz88200), 88200u);
  EXPECT_EQ(settings::label(settings::SampleRateChoice::Hz48000), "48000 Hz");
  EXPECT_EQ(settings::label(AudioHostChoice::Alsa), "ALSA");
  EXPECT_EQ(settings::display_name(AudioHostChoice::Jack), "Jack");
}

}  // namespace
