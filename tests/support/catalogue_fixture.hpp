#pragma once
// A small online catalogue made on the spot for the tests and the checks by
// hand: four tones as files under DIR/audio_samples/ (mp3, ogg and flac made
// with ffmpeg, one WAV starting with 100 ms of silence) and DIR/reply.json,
// a search reply whose addresses start with "{{BASE}}" (the fake catalogue
// server puts its own address there).

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace test_support {

struct CatalogueFixtureRow {
  std::string name;
  std::string file;  // relative to the folder: "audio_samples/<64 hex>-....ext"
};

// Writes the four rows "Kick 1" (mp3, 120 BPM, key C, pack "Drums Vol 1"),
// "Loop: 120/4" (ogg), "Pad.WAV" (flac, no pack) and "Lead" (wav, 100 ms of
// silence first), in this order. Fails when ffmpeg cannot convert.
[[nodiscard]] core::Result<std::vector<CatalogueFixtureRow>> write_catalogue_fixture(const std::filesystem::path& dir);

// The tone written for every row: 0.5 s of 440 Hz, stereo, 44.1 kHz, at half
// scale; Lead's first 0.1 s are silent.
inline constexpr double kFixtureSeconds = 0.5;
inline constexpr double kFixtureLeadSilenceSeconds = 0.1;

}  // namespace test_support
