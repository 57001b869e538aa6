/*
 * Synthesises the six one-shots once, mixes both loops from that same set and writes the results
 * as WAV files. write_kit creates the folder, then has make_kit build the whole kit in memory, so
 * a loop that cannot be rendered leaves no WAV file behind. Errors travel up as results and gain
 * context on the way.
 */
#include "demo_kit/kit.hpp"

#include <fmt/format.h>

#include <system_error>

#include "audio/wav/pcm16.hpp"
#include "core/quoted.hpp"
#include "demo_kit/grooves.hpp"
#include "demo_kit/sequencer.hpp"
#include "demo_kit/sounds.hpp"

namespace demo_kit {

core::Result<std::vector<KitFile>> make_kit() {
  const Kit kit = Kit::synthesise();
  auto loop_120 = render_loop(house_groove_120(), kit);
  if (!loop_120) return std::unexpected(std::move(loop_120).error().context("loop_120bpm"));
  auto loop_90 = render_loop(boom_bap_groove_90(), kit);
  if (!loop_90) return std::unexpected(std::move(loop_90).error().context("loop_90bpm"));

  // The one-shots are copied because `kit` is const; the loops have no further use here and are
  // moved.
  std::vector<KitFile> files;
  files.push_back({"kick_01.wav", kit.kick});
  files.push_back({"snare_01.wav", kit.snare});
  files.push_back({"hihat_closed_01.wav", kit.closed_hat});
  files.push_back({"hihat_open_01.wav", kit.open_hat});
  files.push_back({"clap_01.wav", kit.clap});
  files.push_back({"stab_01.wav", kit.stab});
  files.push_back({"loop_120bpm.wav", std::move(*loop_120)});
  files.push_back({"loop_90bpm.wav", std::move(*loop_90)});
  return files;
}

core::Result<void> write_kit(const std::filesystem::path& out_dir,
                             const std::function<void(const WrittenFile&)>& on_written) {
  std::error_code error;
  // The error_code overload reports failure instead of throwing, and a folder that already exists
  // is no error.
  std::filesystem::create_directories(out_dir, error);
  if (error) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to create directory {}", core::quoted(out_dir)), error));
  }
  auto files = make_kit();
  if (!files) {
    return core::fail(std::move(files).error().context("Failed to synthesise the demo kit"));
  }

  for (const KitFile& file : *files) {
    const std::filesystem::path path = out_dir / file.name;
    auto written =
        audio::wav::write_pcm16(path, file.audio.samples, file.audio.channels, kSampleRate);
    // Files written before the failure stay on disk.
    if (!written) return written;
    // `on_written` must hold a callable, since calling an empty std::function throws. The length
    // comes from the frames: 176400 of them give 4.0 seconds.
    on_written({path, file.audio.channels,
                static_cast<double>(file.audio.frames()) / static_cast<double>(kSampleRate)});
  }
  return {};
}

}  // namespace demo_kit
