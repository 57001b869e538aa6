/*
 * Generates a small set of audio files and the JSON search reply that lists them. For each sample
 * a tone is synthesised and written as WAV, converted with ffmpeg unless WAV is the wanted format,
 * and then added to both the reply and the returned rows. The first failure ends the run, and
 * reply.json is written last, so a run that fails on a sample does not write it.
 */
#include "support/catalogue_fixture.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include <nlohmann/json.hpp>

#include "audio/capture/wav.hpp"
#include "core/sha256.hpp"
#include "platform/process.hpp"

namespace test_support {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t kRate = 44100;

// Builds interleaved stereo: 0.5 s at 44,100 Hz gives 22,050 frames, hence 44,100 floats. Silence
// takes part of that length and does not add to it: with 0.1 s, frames 0 to 4,409 stay zero and
// 17,640 frames of tone follow.
std::vector<float> tone(double silent_seconds) {
  const auto frames = static_cast<std::size_t>(kFixtureSeconds * kRate);
  const auto silent = static_cast<std::size_t>(silent_seconds * kRate);
  std::vector<float> samples(frames * 2, 0.0f);
  for (std::size_t i = silent; i < frames; ++i) {
    // Time counts from the end of the silence, so the sine starts at phase zero and rises without
    // a jump.
    const double t = static_cast<double>(i - silent) / kRate;
    const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    samples[i * 2] = value;
    samples[i * 2 + 1] = value;
  }
  return samples;
}

core::Result<void> convert(const stdfs::path& wav, const stdfs::path& out, std::vector<std::string> codec) {
  platform::Command command;
  command.program = "ffmpeg";
  // ffmpeg applies options to the file that follows them: the codec arguments must come after the
  // input and before the output. "-y" overwrites an existing output, without which a second run
  // into the same folder would stop.
  command.arguments = {"-hide_banner", "-loglevel", "error", "-y", "-i", wav.string()};
  for (std::string& argument : codec) command.arguments.push_back(std::move(argument));
  command.arguments.push_back(out.string());
  core::Result<platform::ProcessOutput> ran = platform::run_process(command);
  if (!ran) return core::fail(ran.error());
  if (!ran->succeeded()) return core::fail(fmt::format("ffmpeg failed: {}", ran->standard_error));
  return {};
}

// An empty optional leaves its field out of the reply altogether. codec is empty for the WAV
// sample, which is never converted.
struct CatalogueSample {
  std::string uuid;
  std::string name;
  std::string slug;
  std::string extension;
  std::vector<std::string> codec;
  double silence = 0.0;
  std::optional<int> bpm;
  std::optional<std::string> key;
  std::optional<std::string> pack;
};

}  // namespace

core::Result<std::vector<CatalogueFixtureRow>> write_catalogue_fixture(const stdfs::path& dir) {
  const std::vector<CatalogueSample> samples = {
      {"0b8e3f4a-1111-4c3d-9e55-000000000001", "Kick 1", "kick-1", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0.0,
       120, "C", "Drums Vol 1"},
      {"0b8e3f4a-2222-4c3d-9e55-000000000002", "Loop: 120/4", "loop-120-4", "ogg", {"-c:a", "libvorbis"}, 0.0,
       std::nullopt, std::nullopt, "Loops Vol 2"},
      {"0b8e3f4a-3333-4c3d-9e55-000000000003", "Pad.WAV", "pad", "flac", {"-c:a", "flac"}, 0.0, std::nullopt,
       std::nullopt, std::nullopt},
      {"0b8e3f4a-4444-4c3d-9e55-000000000004", "Lead", "lead", "wav", {}, kFixtureLeadSilenceSeconds, 128, "A min",
       "Synth Vol 3"},
  };
  std::error_code error;
  stdfs::create_directories(dir / "audio_samples", error);
  if (error) return core::fail(core::Error::os(error));
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::vector<CatalogueFixtureRow> rows;
  for (const CatalogueSample& sample : samples) {
    // The hash is taken from the sample's name, not from its audio, so file names stay the same
    // from run to run.
    const std::string file =
        fmt::format("audio_samples/{}-{}.{}", core::sha256_hex(sample.name), sample.slug, sample.extension);
    // A WAV sample is written straight to its final place; the others go through a temporary file
    // next to it, such as one ending in ".mp3.source.wav".
    const stdfs::path wav = sample.extension == "wav" ? dir / file : dir / (file + ".source.wav");
    if (core::Result<void> written = audio::capture::write_wav(wav, tone(sample.silence), kRate); !written) {
      return core::fail(written.error());
    }
    if (sample.extension != "wav") {
      core::Result<void> converted = convert(wav, dir / file, sample.codec);
      // Removed before the result is checked, so a failed conversion does not leave the source
      // behind.
      stdfs::remove(wav, error);
      if (!converted) return core::fail(converted.error());
    }
    // The braces around BASE are literal here, because this string does not pass through
    // fmt::format, where doubled braces would shrink to single ones.
    nlohmann::ordered_json item = {{"uuid", sample.uuid},
                                   {"name", sample.name},
                                   {"files", {{{"url", "{{BASE}}/" + file}, {"asset_file_type_slug", sample.extension}}}}};
    if (sample.pack) item["parents"] = {{"items", {{{"name", *sample.pack}}}}};
    if (sample.bpm) item["bpm"] = *sample.bpm;
    if (sample.key) item["key"] = *sample.key;
    items.push_back(std::move(item));
    rows.push_back({sample.name, file});
  }
  const nlohmann::ordered_json reply = {{"data", {{"assetsSearch", {{"items", items}}}}}};
  std::ofstream out(dir / "reply.json", std::ios::binary | std::ios::trunc);
  out << reply.dump(2) << '\n';
  // A stream that failed to open stays failed through the write, so this check covers that case
  // too.
  if (!out) return core::fail(fmt::format("Failed to write {}", (dir / "reply.json").string()));
  return rows;
}

}  // namespace test_support
