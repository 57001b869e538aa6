#pragma once
// The bounce dialog's record: the options of a bounce collected before it
// starts (the output folder, the scenes it renders, their total length, the
// five export options and the option row under the cursor), and the scene
// entries that a running bounce renders in order. The bounce dialog's
// opener fills it; its key handler moves the row and toggles options;
// drawing reads it. Plain values; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/config.hpp"

namespace app {

// The output rate assumed when there is no output player.
inline constexpr std::uint32_t kFallbackSampleRate = 44'100;

// One scene of a bounce: which, how long (its longest loop cycle times its
// repeat count), and how many times it repeats.
struct BounceSceneEntry {
  std::size_t scene = 0;
  std::uint64_t length_samples = 0;
  std::uint8_t repeats = 1;

  friend bool operator==(const BounceSceneEntry&, const BounceSceneEntry&) = default;
};

struct BounceModalState {
  std::string folder;  // the output folder, as text
  std::vector<BounceSceneEntry> scenes;
  std::string duration_text;  // "m:ss"
  std::size_t start_scene = 0;
  std::size_t selected_row = 0;  // 0 to 4: the option rows below
  bool export_master = true;
  bool export_channels = false;
  bool export_wav = true;
  bool generate_video = false;
  bool open_folder_after = true;

  // The five options take the values of the settings' bounce section.
  void copy_options_from(const settings::BounceConfig& bounce);

  friend bool operator==(const BounceModalState&, const BounceModalState&) = default;
};

// The total length of `scenes` as "{}:{:02}": whole minutes, then the
// remaining whole seconds as two digits, at `sample_rate` (44,100 when
// there is none or it is 0).
std::string duration_text(std::span<const BounceSceneEntry> scenes, std::optional<std::uint32_t> sample_rate);

}  // namespace app
