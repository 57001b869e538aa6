#pragma once
// The demo kit as files: which sounds it holds, under which names, and
// writing them into a folder as 16-bit 44.1 kHz WAV files. The names carry
// the words the program's file-name classifier looks for ("kick", "snare",
// "hihat") and the loops carry their tempo ("120bpm"); each loop lasts an
// exact whole number of bars so its tempo also follows from its length.
// Called by the make_demo_kit tool's entry; single-threaded.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "demo_kit/dsp.hpp"

namespace demo_kit {

struct KitFile {
  std::string name;  // file name, e.g. "kick_01.wav"
  Buffer audio;
};

// Every file of the kit, in the order they are written.
[[nodiscard]] core::Result<std::vector<KitFile>> make_kit();

struct WrittenFile {
  std::filesystem::path path;
  std::uint16_t channels;
  double seconds;
};

// Synthesises the kit and writes it into `out_dir`, creating the folder and
// its parents when missing. Calls `on_written` after each file; stops at the
// first failure.
[[nodiscard]] core::Result<void> write_kit(
    const std::filesystem::path& out_dir,
    const std::function<void(const WrittenFile&)>& on_written);

}  // namespace demo_kit
