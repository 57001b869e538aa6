#pragma once
// A small sample folder made in the test, the one the search dialog's
// checks use:
//   Drums/Kick.wav  Drums/Kicks/Kick 01.wav  Drums 2/  Loops/kick loop.wav
//   notes.txt  link -> Loops
// The WAV files are tiny real files (a header and a few silent frames), so
// decoding them works too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav/pcm16.hpp"
#include "support/temp_home.hpp"

namespace test_support {

// A tenth of a second of a quiet tone, mono, 44.1 kHz.
inline void write_short_wav(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<float> frames(4410);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.1f * static_cast<float>((i % 100) < 50 ? 1 : -1);
  const auto written = audio::wav::write_pcm16(path, frames, 1, 44100);
  ASSERT_TRUE(written) << written.error().full_message();
}

inline void make_sample_tree(const std::filesystem::path& root) {
  namespace stdfs = std::filesystem;
  write_short_wav(root / "Drums" / "Kick.wav");
  write_short_wav(root / "Drums" / "Kicks" / "Kick 01.wav");
  stdfs::create_directories(root / "Drums 2");
  write_short_wav(root / "Loops" / "kick loop.wav");
  write_file(root / "notes.txt", "");
  stdfs::create_directory_symlink(root / "Loops", root / "link");
}

}  // namespace test_support
