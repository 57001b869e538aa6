#pragma once
// The bounce dialog's record: the options of a bounce collected before it
// starts (the master file's path, the scenes it renders, their total length,
// the five export options and the option row under the cursor), and the
// plan entries that a running bounce renders in order. The bounce dialog's
// opener fills it; its key handler moves the row and toggles options;
// drawing reads it. Plain values; main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/config.hpp"

namespace app {

// The output rate assumed when there is no output player.
inline constexpr std::uint32_t kFallbackSampleRate = 44'100;

// One scene of a bounce: which, how long in frames (its longest loop cycle
// times its repeat count), and how many times it repeats.
struct BouncePlanEntry {
  std::size_t scene = 0;
  std::uint64_t frames = 0;
  std::uint8_t repeats = 1;

  friend bool operator==(const BouncePlanEntry&, const BouncePlanEntry&) = default;
};

struct BounceModalState {
  // The master file's path, kept native: a folder whose name is not valid
  // text must still be written to (display_path makes text of it).
  std::filesystem::path output_path;
  std::vector<BouncePlanEntry> plan;
  std::string duration_text;  // "m:ss"
  std::size_t start_scene = 0;
  std::size_t selected_row = 0;  // 0 to 4: the option rows below
  bool export_master = true;
  bool export_channels = false;
  bool export_wav = true;
  bool generate_video = false;
  bool open_folder_after = true;
  // The rate the plan's frames count at: the output's, 44,100 without one.
  std::uint32_t sample_rate = kFallbackSampleRate;

  // The five options take the values of the settings' bounce section.
  void copy_options_from(const settings::BounceConfig& bounce);

  friend bool operator==(const BounceModalState&, const BounceModalState&) = default;
};

// The frames of the whole plan (saturating).
std::uint64_t total_frames(std::span<const BouncePlanEntry> plan);

// The total length of `plan` as "{}:{:02}": whole minutes, then the
// remaining whole seconds as two digits, at `sample_rate` (44,100 when
// there is none or it is 0).
std::string duration_text(std::span<const BouncePlanEntry> plan, std::optional<std::uint32_t> sample_rate);
// The same for a length in frames.
std::string duration_text(std::uint64_t frames, std::optional<std::uint32_t> sample_rate);

}  // namespace app
