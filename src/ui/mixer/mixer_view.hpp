#pragma once
// The mixer of the CREATE screen: ten channel strips side by side. Each strip
// is a bordered column with a level meter (VuMeter), the channel's key label
// and name in its two bottom rows, and short texts over the meter's middle
// rows: key hints on the selected strip, mute and solo badges, a missing-file
// mark, and the progress of loading, time-stretching and stem separation.
//
// A silent strip shows a dim, still picture of its sample's loudness: the
// root mean square of every sample of the pad's decoded audio. Computing it
// reads the whole sample, so the view remembers it per sample buffer in a
// small cache (StillLevelMemo) that holds the buffers weakly: a buffer that
// was freed, and whose address a new buffer reuses, is never taken for the
// old one.
//
// Pure drawing from the application state, except that a strip with a stem
// selection asks the stem disk cache (a file-system query) on every frame.
// Main thread (drawing).

#include <cstddef>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"

namespace ui::mixer {

// The still level of a silent strip: min(0.3, 0.3 × RMS) of all samples,
// remembered per sample buffer for at most ten buffers.
class StillLevelMemo {
 public:
  static constexpr std::size_t kCapacity = 10;

  float level(const std::shared_ptr<const std::vector<float>>& samples);
  // How many times a buffer's samples were read (for tests).
  std::size_t computations() const { return computations_; }

 private:
  struct Entry {
    std::weak_ptr<const std::vector<float>> samples;
    float level = 0.0f;
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;  // the entry replaced next once the memo is full
  std::size_t computations_ = 0;
};

// min(0.3, 0.3 × the root mean square of `samples`); 0 for none.
float still_level(const std::vector<float>& samples);

// Whether the separated stems of a sample are on disk.
using StemDiskQuery = std::function<bool(const std::filesystem::path& sample)>;

// What the strips ask outside the application state; the program's own by
// default (the stem disk cache and the module's memo).
struct MixerViewSeams {
  StemDiskQuery stems_on_disk;
  StillLevelMemo* memo = nullptr;
};
const MixerViewSeams& production_seams();

void draw_mixer_channels(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

// One channel's strip; `selected` marks the mixer's selected channel.
// REQUIRES: channel < 10.
void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState& state,
                        bool selected);
void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState& state,
                        bool selected, const MixerViewSeams& seams);

// The text cut to `width` characters, or centred in `width` with spaces
// (floor((width − n) / 2) before it). Counts code points.
std::string center_text(std::string_view text, std::size_t width);

// Writes `text` on the first row of `area`, centred when it is shorter than
// the area, at most area.width characters, one cell each.
void render_centered_text(tui::Buffer& buffer, tui::Rect area, std::string_view text, const tui::Style& style);

}  // namespace ui::mixer
