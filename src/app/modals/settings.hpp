#pragma once
// The settings dialog's controller: its sixteen rows in nine sections, what
// Left/Right and Enter do on each, and the actions themselves. Audio and
// quantization values change in memory and are written by Close (Esc); the
// MIDI transport and analytics switches are written at once; the tutorial
// restarts, the stem tool is removed, the factory reset asks first. The key
// handler (app/handlers/modals/settings) moves the cursor and calls
// handle_settings_action; drawing (ui/settings_modal) shows the same rows.
//
// Rows completed with later parts of the program (the stem-tool installer,
// the factory-pack browser, sign-out, the update jobs) say "Not available in
// this build" from one place and keep the dialog open.
//
// Log records carry the target "velko_sampler::app::modals::settings".
// Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "audio/engine/backend.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "platform/process.hpp"
#include "settings/config.hpp"

namespace app::modals::settings {

// The row codes, numbered as drawing and the key tables know them. The
// dialog lists them in section order, which puts Transport (8) before
// Progress (5).
enum class SettingsRow : std::uint8_t {
  OutputDevice = 0,
  BufferSize = 1,
  SampleRate = 2,
  DefaultAmount = 3,
  DefaultGrid = 4,
  Progress = 5,
  Stems = 6,
  FactoryPacks = 7,
  Transport = 8,
  Account = 9,
  Analytics = 10,
  Encoder = 11,
  Version = 12,
  Keyboard = 13,
  Updates = 14,
  FactoryReset = 15,
};

inline constexpr std::size_t kSectionCount = 9;
inline constexpr std::size_t kRowCount = 16;
inline constexpr std::array<std::size_t, kSectionCount> kRowsPerSection{3, 2, 1, 1, 2, 2, 1, 3, 1};
inline constexpr std::array<std::string_view, kSectionCount> kSectionNames{
    "AUDIO", "QUANTIZATION", "MIDI", "TUTORIAL", "ADDONS", "ACCOUNT", "VIDEO", "ABOUT", "ADVANCED"};
// Every row in the order the dialog lists them.
inline constexpr std::array<SettingsRow, kRowCount> kRowOrder{
    SettingsRow::OutputDevice, SettingsRow::BufferSize,   SettingsRow::SampleRate, SettingsRow::DefaultAmount,
    SettingsRow::DefaultGrid,  SettingsRow::Transport,    SettingsRow::Progress,   SettingsRow::Stems,
    SettingsRow::FactoryPacks, SettingsRow::Account,      SettingsRow::Analytics,  SettingsRow::Encoder,
    SettingsRow::Version,      SettingsRow::Keyboard,     SettingsRow::Updates,    SettingsRow::FactoryReset};

enum class SettingsAction : std::uint8_t {
  None,
  Close,
  OutputDevice,
  BufferSize,
  SampleRate,
  DefaultAmount,
  DefaultGrid,
  SignOut,
  Updates,
  StemsAddon,
  FactoryPacks,
  RestartTutorial,
  Analytics,
  MidiTransport,
  FactoryReset,
};

// The row at a cursor position; REQUIRES section < 9 and row below its
// section's row count.
SettingsRow row_at(std::size_t section, std::size_t row);
// What Enter, and what Left/Right, does on a row; None where nothing.
SettingsAction enter_action(SettingsRow row);
SettingsAction adjust_action(SettingsRow row);
// The cursor one row on (+1) or back (-1), wrapping over the sections.
SettingsModalState step_cursor(SettingsModalState cursor, int direction);

// What the dialog reaches besides the state; tests put fakes here.
struct SettingsSeams {
  // Where settings saves and the stem tool's removal go.
  const fs::FileSystem* files = &fs::os_file_system();
  // The audio system whose output devices the Output Device row lists,
  // opened on each press. Empty: PortAudio.
  std::function<core::Result<std::unique_ptr<audio::engine::AudioBackend>>()> open_audio_backend{};
  // Empty: update::is_running_in_app_bundle.
  std::function<bool()> in_app_bundle{};
  // Whether the stem tool is installed, asked again after its removal.
  // Empty: its folder in the cache folder exists.
  std::function<bool()> detect_stem_tool{};
  // Runs the video encoder's probe. Null: the system's runner.
  std::shared_ptr<platform::ProcessRunner> runner{};
};

// Opens the dialog on its first row: status "Settings", analytics
// "settings_opened"; an update check starts when a starter is installed and
// the update status allows one; the video encoder's detection starts on the
// first opening of the run. Does not navigate.
void open_settings(AppState& state, const SettingsSeams& seams = {});

// The dialog's state as open_settings leaves it, without the status text,
// the analytics event or the update check: how the dialog comes back after
// another dialog it opened has done its work.
void reset_settings_to_opening_state(AppState& state);

// Runs one action with step -1 or +1 (Left or Right; ignored by the others).
// Actions that end the dialog drop its state; the key handler then moves to
// the dialog they asked for.
void handle_settings_action(SettingsAction action, int step, AppState& state, const SettingsSeams& seams = {});

// The factory reset's question: pending action FactoryReset (replacing any
// other) and the dialog's texts, cancel selected. Does not navigate.
void ask_factory_reset(AppState& state);

// Removes the stem tool from the cache folder: only `<cache>/demucs`, never
// following links inside it (a link named demucs goes as a link). Fails with
// "Cache error: Could not find cache dir" without a cache folder, or "Cache
// error: Failed to remove demucs: {}".
[[nodiscard]] core::Result<void> remove_stem_tool(const fs::FileSystem& files);

// The status text of a row whose part of the program is not in this build.
inline constexpr std::string_view kNotAvailable = "Not available in this build";

}  // namespace app::modals::settings
