#pragma once
// The session state: everything of the user's working session that survives
// a restart (the samples on the ten pads, the per-file sample settings, the
// ten mixer channels, the loop slots, the scenes, the quantize setting, the
// browser's folder, two switches and the open project). It is stored as
// state.json in the configuration folder, read once at start-up and written
// at quit and after each finished bounce; the same 37 keys are the body of
// every project file. A SessionState is a plain value, built from the
// running objects for each save and handed to them once on restore.
//
// Reading: the text must be one JSON object; keys match exactly, unknown
// keys are skipped, a missing key takes its default. A repeated key, a value
// of the wrong form, an integer outside its width and trailing text reject
// the whole text. Values that only this entry can get wrong cost only
// themselves (each with a warning):
//   - an unknown enumeration name: the field's default (sync Off, stem All,
//     colour none, loop state Empty, scene after-behaviour PlayNextScene,
//     quantize grid Note1_16); an unknown when-loop-ends value drops its
//     per-file entry;
//   - a number beyond the float range: the key's default;
//   - a duck source or session_loop_source of 10 or more: none;
//   - a loop event naming a pad or chop of 10 or more: the event is dropped;
//     a loop with events and a length of 0: an empty loop.
//
// Writing: all 37 keys in order, pretty-printed, no line feed at the end;
// every channel list and the pads, loops and scenes lists with exactly ten
// elements (the first ten, filled up with defaults); per-file maps ordered
// by path. A path that is not valid UTF-8 cannot be written, but it does not
// stop the save: last_directory or current_project_path become null, such a
// pad is saved empty and such per-file entries are left out, each with a
// warning, and the rest is saved.
//
// Log records carry the target "velko_sampler::state::persistence". Main
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/effects/param_ranges.hpp"
#include "audio/stems/types.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "json/node.hpp"
#include "json/write.hpp"
#include "loops/quantize.hpp"
#include "loops/state.hpp"
#include "mixer/channel_detail.hpp"
#include "mixer/state.hpp"
#include "scenes/manager.hpp"
#include "state/lenient.hpp"
#include "trim/points.hpp"
#include "types/when_loop_ends.hpp"

namespace state {

// Pads, channels, loop slots and scenes.
inline constexpr std::size_t kSlotCount = 10;

// One drum pad.
struct SavedPad {
  std::optional<std::filesystem::path> path;  // none: an empty pad
  std::optional<std::string> name;

  friend bool operator==(const SavedPad&, const SavedPad&) = default;
};

// The saved form of a loop slot's state. A session never starts playing by
// itself: Playing and Cued both come back cued.
enum class SavedLoopState : std::uint8_t { Empty = 0, Stopped = 1, Playing = 2, Cued = 3 };

inline constexpr std::array<std::string_view, 4> kSavedLoopStateNames{"Empty", "Stopped", "Playing", "Cued"};

// One loop slot. Times count session-clock frames.
struct SavedLoop {
  std::vector<loops::LoopEvent> events;
  std::uint64_t duration_samples = 0;  // the cycle length
  SavedLoopState state = SavedLoopState::Empty;
  std::optional<loops::QuantizeParams> loop_quantize_params;  // the slot's own setting
  // One per pad, or empty; none where the pad has no setting of its own.
  std::vector<std::optional<loops::QuantizeParams>> track_quantize_params;
  bool muted = false;
  std::vector<bool> track_muted;  // ten flags, or empty when no pad is muted

  friend bool operator==(const SavedLoop&, const SavedLoop&) = default;
};

// A map from a sample file's path to one per-file setting.
template <typename V>
using PerFileMap = std::map<std::filesystem::path, V>;

// Defaults of the channel lists, each a new list of exactly ten elements.
std::vector<float> default_channel_gains();           // 1.0
std::vector<float> default_channel_pans();            // 0.0
std::vector<float> default_channel_hpfs();            // 20.0
std::vector<float> default_channel_lpfs();            // 20000.0
std::vector<bool> default_channel_mutes();            // false
std::vector<std::optional<mixer::ChannelColor>> default_channel_colors();   // none
std::vector<std::optional<std::uint8_t>> default_channel_duck_sources();    // none
std::vector<float> default_channel_duck_amounts();    // 1.5
std::vector<float> default_channel_duck_ratios();     // 6.0
std::vector<float> default_channel_duck_thresholds(); // 0.05
std::vector<float> default_channel_duck_attacks();    // 0.0025
std::vector<float> default_channel_duck_releases();   // 0.26
std::vector<SavedLoop> default_loops();               // ten empty loops

struct SessionState {
  std::optional<std::filesystem::path> last_directory;  // the file browser's folder
  bool autoplay = true;
  bool pad_jump = true;
  // A default-constructed state (a new project) has ten empty pads; a file
  // without the key reads as an empty list. drum_pads_array makes ten of
  // either.
  std::vector<SavedPad> drum_pads = std::vector<SavedPad>(kSlotCount);
  PerFileMap<std::string> sample_type_overrides;  // stored type names; other names are kept and skipped on restore
  PerFileMap<bool> loop_mode_overrides;
  PerFileMap<trim::TrimPoints> trim_overrides;
  PerFileMap<trim::ChopMarkers> chop_overrides;
  PerFileMap<types::WhenLoopEnds> when_loop_ends_overrides;
  PerFileMap<bool> chop_gate_overrides;
  // Channel lists, indexed by channel 0 to 9; a file may hold any length.
  std::vector<float> mixer_volumes = std::vector<float>(kSlotCount, mixer::kDefaultVolume);
  std::vector<float> channel_gains = default_channel_gains();
  std::vector<float> channel_sats = std::vector<float>(kSlotCount, audio::effects::kSatRange.default_value);
  std::vector<float> channel_pans = default_channel_pans();
  std::vector<float> channel_widths = std::vector<float>(kSlotCount, audio::effects::kWidthRange.default_value);
  std::vector<float> channel_pitches = std::vector<float>(kSlotCount, audio::effects::kPitchRange.default_value);
  std::vector<float> channel_hpfs = default_channel_hpfs();
  std::vector<float> channel_lpfs = default_channel_lpfs();
  std::vector<float> channel_reverbs = std::vector<float>(kSlotCount, audio::effects::kReverbRange.default_value);
  std::vector<std::optional<std::uint8_t>> channel_duck_sources = default_channel_duck_sources();
  std::vector<float> channel_duck_amounts = default_channel_duck_amounts();
  std::vector<float> channel_duck_ratios = default_channel_duck_ratios();
  std::vector<float> channel_duck_thresholds = default_channel_duck_thresholds();
  std::vector<float> channel_duck_attacks = default_channel_duck_attacks();
  std::vector<float> channel_duck_releases = default_channel_duck_releases();
  std::vector<mixer::SyncMultiple> channel_syncs = std::vector<mixer::SyncMultiple>(kSlotCount);
  std::vector<audio::stems::StemType> channel_stems = std::vector<audio::stems::StemType>(kSlotCount);
  std::vector<bool> channel_mutes = default_channel_mutes();
  std::vector<bool> channel_solos = default_channel_mutes();
  std::vector<std::optional<std::string>> channel_names = std::vector<std::optional<std::string>>(kSlotCount);
  std::vector<std::optional<mixer::ChannelColor>> channel_colors = default_channel_colors();
  std::vector<SavedLoop> loops = default_loops();
  std::optional<std::uint8_t> session_loop_source;  // the master loop slot, 0 to 9
  loops::QuantizeParams quantize_params;
  std::vector<scenes::SavedScene> scenes = std::vector<scenes::SavedScene>(kSlotCount);
  std::optional<std::filesystem::path> current_project_path;
  std::optional<std::string> current_project_name;

  friend bool operator==(const SessionState&, const SessionState&) = default;

  // The configuration folder joined with "state.json"; absent when the home
  // folder is unknown. Touches no file.
  static std::optional<std::filesystem::path> config_path();

  // state.json through fs::load_json_with_backup: the file, else its
  // backup, else the default state. Never fails, never writes.
  static SessionState load();

  // Writes state.json through fs::atomic_json_write, keeping the old file as
  // the backup only when it still reads as a session. Fails with "Could not
  // determine config path" without a home folder, otherwise with the write's
  // error; the old file then stays as it was.
  [[nodiscard]] core::Result<void> save(const fs::FileSystem& files = fs::os_file_system()) const;

  // Exactly ten pads: the first ten of `pads`, then empty pads.
  static std::array<SavedPad, kSlotCount> drum_pads_array(const std::vector<SavedPad>& pads);
};

// Exactly ten slots for a channel list: the first ten elements of `list`,
// then `fill` (the key's missing-key default). How every channel list
// reaches the running system.
template <typename T>
std::array<T, kSlotCount> ten_slots(const std::vector<T>& list, const T& fill) {
  std::array<T, kSlotCount> slots;
  slots.fill(fill);
  for (std::size_t i = 0; i < kSlotCount && i < list.size(); ++i) slots[i] = list[i];
  return slots;
}

// Where a session's members are read from. Inside a project file, whose
// header and session share one object, the stem, sync and colour values are
// also accepted as their numbers (0 to 8, 0 to 9, 0 to 15).
enum class SessionSource { StateFile, ProjectFile };

// Reads a state.json text, logging each replaced value as a warning once the
// whole text has been read. The error names the line and column.
[[nodiscard]] core::Result<SessionState> session_state_from_json(std::string_view text);
// The same without logging: the replaced values go to `notes`.
[[nodiscard]] core::Result<SessionState> session_state_from_json(std::string_view text, ReadNotes& notes);

// The session reader as the atomic writer's validator, quiet: whether `text`
// is a state.json worth keeping as the backup.
[[nodiscard]] core::Result<void> accepts_session(std::string_view text);

// The 37 members of an object that holds a session (state.json's root, or a
// project file's root beside its header). Keys it does not know are skipped.
[[nodiscard]] core::Result<SessionState> read_session_members(const json::Node& object, SessionSource source,
                                                              ReadNotes& notes);

// The text of state.json.
[[nodiscard]] core::Result<std::string> session_state_to_json(const SessionState& session);
// Writes the 37 members into the writer's open object.
void write_session_members(json::Writer& out, const SessionState& session);

}  // namespace state
