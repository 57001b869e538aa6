// The persistence work that runs on the main thread inside a 33 ms frame:
//
//   BM_SettingsSave          SettingsConfig::save of a full configuration (four
//                            profiles with bindings and custom presets, 50 MIDI
//                            mappings) to a real file, fsync included;
//   BM_SettingsSaveNoFsync   the same with the flush to the device left out,
//                            so the fsync's share shows apart;
//   BM_SettingsToJson        the text alone;
//   BM_SettingsFromJson      reading it back (the save reads the old file
//                            once, to decide whether it is worth keeping);
//   BM_GetUnknownPaths       1,000 SampleTypeManager::get calls on files without
//                            an entry (each runs the name classifier).
//
// Targets (Release): a save under 1 ms (3 % of the frame) without the fsync,
// 1,000 lookups under 3.3 ms (a tenth of the frame). The counter
// "frame_percent" is the share of the 33 ms frame one iteration takes.
// The settings go to a temporary HOME, removed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs/file_system.hpp"
#include "json/document.hpp"
#include "sample_type/state.hpp"
#include "settings/config.hpp"
#include "support/frame_share.hpp"

namespace {

settings::SettingsConfig full_settings() {
  settings::SettingsConfig config;
  for (int p = 0; p < 4; ++p) {
    perform_fx::PerformFxProfile profile;
    profile.id = fmt::format("profile_{}", p);
    profile.name = fmt::format("Profile {}", p);
    for (char key = 'a'; key < 'a' + 12; ++key) {
      perform_fx::KeyBinding binding;
      binding.key = std::string(1, key);
      binding.preset_id = "stutter";
      binding.wet_override = 0.5f;
      profile.bank_a.push_back(binding);
      binding.preset_id = "dub_echo";
      profile.bank_b.push_back(binding);
    }
    for (int c = 0; c < 3; ++c) {
      perform_fx::CustomPreset preset;
      preset.id = fmt::format("custom_stutter_{}", c);
      preset.name = fmt::format("Stutter {}", c);
      preset.base_preset_id = "stutter";
      profile.custom_presets.push_back(preset);
    }
    config.perform_fx.profiles.push_back(profile);
  }
  config.perform_fx.active_profile_id = "profile_0";
  for (std::uint8_t n = 0; n < 50; ++n) {
    const midi::MidiControl control{static_cast<std::uint8_t>(n % 16), midi::MidiMessageType::NoteOn,
                                    static_cast<std::uint8_t>(36 + n)};
    config.midi.mappings.set(control, midi::PadChopAction{static_cast<std::uint8_t>(n / 10),
                                                          static_cast<std::uint8_t>(n % 10)});
  }
  for (int step = 0; step < 12; ++step) {
    config.onboarding.completed_steps.insert(static_cast<settings::OnboardingStep>(step));
  }
  return config;
}

using bench_support::BenchHome;
using bench_support::NoFsyncFileSystem;
using bench_support::report_frame_share;

void save_loop(benchmark::State& state, const fs::FileSystem& files) {
  const BenchHome home;
  const settings::SettingsConfig config = full_settings();
  for (auto _ : state) {
    const core::Result<void> saved = config.save(files);
    if (!saved) {
      state.SkipWithError(saved.error().full_message().c_str());
      break;
    }
  }
  report_frame_share(state);
}

void BM_SettingsSave(benchmark::State& state) { save_loop(state, fs::os_file_system()); }

void BM_SettingsSaveNoFsync(benchmark::State& state) {
  const NoFsyncFileSystem files;
  save_loop(state, files);
}

void BM_SettingsToJson(benchmark::State& state) {
  const settings::SettingsConfig config = full_settings();
  for (auto _ : state) benchmark::DoNotOptimize(settings::settings_to_json_pretty(config));
  report_frame_share(state);
}

void BM_SettingsFromJson(benchmark::State& state) {
  const std::string text = settings::settings_to_json_pretty(full_settings()).value();
  state::ReadNotes notes;
  for (auto _ : state) benchmark::DoNotOptimize(settings::settings_from_json(text, notes));
  state.counters["bytes"] = static_cast<double>(text.size());
  report_frame_share(state);
}

// The strict parse alone, which the reading above builds on.
void BM_SettingsParseOnly(benchmark::State& state) {
  const std::string text = settings::settings_to_json_pretty(full_settings()).value();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  report_frame_share(state);
}

void BM_GetUnknownPaths(benchmark::State& state) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 1000; ++i) paths.emplace_back(fmt::format("/Samples/Drums/Kit {}/Snare Hit {:03}.wav", i / 50, i));
  sample_type::SampleTypeManager manager;
  for (int i = 0; i < 1000; ++i) manager.ensure_entry(fmt::format("/Other/Known {}.wav", i));
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(manager.get(path));
  }
  report_frame_share(state);
}

BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsSaveNoFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsToJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsFromJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetUnknownPaths)->Unit(benchmark::kMicrosecond);

}  // namespace
