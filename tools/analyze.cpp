// velko-analyze: runs the program's decoder and sample analysis on files, for
// checks by hand, the benchmarks and the classifier's trainer.
//
//   velko-analyze decode [--full] [--peaks N] FILE...
//       decodes each file (fast mode unless --full; no library; 2048 peaks)
//       and prints "rate=… channels=… frames=… peaks=… type=… loop=…"
//   velko-analyze loop FILE...
//       prints the loop detector's verdict on each file
//   velko-analyze classify [--embedded-model MODEL] FILE...
//       classifies each file as the program does, with MODEL's bytes in place
//       of the built-in model when given; writes velko_ml.log in the working
//       folder and tries its model files, as the program does
//   velko-analyze features --out OUT FILE...
//       writes the classifier's 4,096 features of each file to OUT, in order,
//       as little-endian 32-bit floats
//
// decode, loop and classify print one line per file on standard output. Exit
// status 0 when every file
// succeeded; 1 with a message on standard error for each one that failed; 2
// for a usage error.

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decode/classify.hpp"
#include "audio/decode/decode.hpp"
#include "audio/loop_detect/detect.hpp"
#include "audio/ml/classifier.hpp"
#include "audio/ml/features.hpp"
#include "core/error.hpp"

namespace {

constexpr std::size_t kDefaultPeaks = 2048;

constexpr std::string_view kUsage =
    "usage: velko-analyze decode [--full] [--peaks N] FILE...\n"
    "       velko-analyze loop FILE...\n"
    "       velko-analyze classify [--embedded-model MODEL] FILE...\n"
    "       velko-analyze features --out OUT FILE...\n";

struct Arguments {
  std::string command;
  bool full = false;
  std::size_t peaks = kDefaultPeaks;
  std::optional<std::filesystem::path> embedded_model;
  std::optional<std::filesystem::path> out;
  std::vector<std::filesystem::path> files;
};

std::optional<std::size_t> parse_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > (SIZE_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

std::optional<Arguments> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Arguments args;
  args.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (args.command == "decode" && arg == "--full") {
      args.full = true;
    } else if (args.command == "decode" && arg == "--peaks" && has_value) {
      const auto count = parse_count(argv[++i]);
      if (!count) return std::nullopt;
      args.peaks = *count;
    } else if (args.command == "classify" && arg == "--embedded-model" && has_value) {
      args.embedded_model = argv[++i];
    } else if (args.command == "features" && arg == "--out" && has_value) {
      args.out = argv[++i];
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      args.files.emplace_back(arg);
    }
  }
  const bool known = args.command == "decode" || args.command == "loop" ||
                     args.command == "classify" || args.command == "features";
  if (!known || args.files.empty() || (args.command == "features" && !args.out)) {
    return std::nullopt;
  }
  return args;
}

// "true confidence=0.85 bpm=100 bars=4 bpm_confidence=0.990"
std::string loop_text(const audio::loop_detect::LoopAnalysis& loop) {
  return fmt::format("{} confidence={:.2f} bpm={} bars={} bpm_confidence={:.3f}", loop.is_loop,
                     loop.confidence, loop.bpm ? fmt::format("{:.0f}", *loop.bpm) : "none",
                     loop.bars ? fmt::to_string(*loop.bars) : "none", loop.bpm_confidence);
}

// The failure in full: "open(nope.wav): No such file or directory (os error 2)".
void report(const core::Error& error) { fmt::print(stderr, "{}\n", error.full_message()); }

core::Result<audio::decode::DecodedAudio> decode_fast(const std::filesystem::path& file) {
  return audio::decode::decode_audio_file_with_mode(file, kDefaultPeaks, nullptr, true);
}

int run_decode(const Arguments& args) {
  int status = 0;
  for (const auto& file : args.files) {
    const auto audio = audio::decode::decode_audio_file_with_mode(file, args.peaks, nullptr, !args.full);
    if (!audio) {
      report(audio.error());
      status = 1;
      continue;
    }
    const std::string loop =
        audio->loop_analysis ? loop_text(*audio->loop_analysis) : std::string("none");
    fmt::print("rate={} channels={} frames={} peaks={} type={} loop={}\n", audio->sample_rate,
               audio->channels, audio->samples->size() / audio->channels, audio->peaks->size(),
               audio->sample_type, loop);
  }
  return status;
}

int run_loop(const Arguments& args) {
  int status = 0;
  for (const auto& file : args.files) {
    const auto audio = decode_fast(file);
    if (!audio) {
      report(audio.error());
      status = 1;
      continue;
    }
    fmt::print("is_loop={}\n", loop_text(audio::loop_detect::detect_loop(
                                   *audio->samples, audio->channels, audio->sample_rate, file)));
  }
  return status;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

int run_classify(const Arguments& args) {
  audio::ml::ClassifierSetup setup = audio::ml::shipping_setup();
  std::vector<std::uint8_t> model;
  if (args.embedded_model) {
    auto bytes = read_file(*args.embedded_model);
    if (!bytes) {
      fmt::print(stderr, "cannot read the model {}\n", args.embedded_model->string());
      return 1;
    }
    model = std::move(*bytes);
    setup.embedded_model = model;
  }
  audio::ml::Classifier classifier(std::move(setup));
  int status = 0;
  for (const auto& file : args.files) {
    const auto audio = decode_fast(file);
    if (!audio) {
      report(audio.error());
      status = 1;
      continue;
    }
    const auto c = audio::decode::classify_sample(classifier, *audio->samples, audio->channels,
                                                  audio->sample_rate, file);
    fmt::print("{} confidence={:.3f} kick={:.3f} snare={:.3f} hihat={:.3f} oneshot={:.3f}\n",
               c.sample_type, c.confidence, c.prob_kick, c.prob_snare, c.prob_hihat,
               c.prob_oneshot);
  }
  return status;
}

void append_little_endian(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
}

int run_features(const Arguments& args) {
  const audio::ml::features::FeatureConstants& c = audio::ml::features::kConstants;
  const auto filters =
      audio::ml::features::build_mel_filterbank(c.n_fft, c.n_mels, c.sample_rate, c.f_min, c.f_max);
  std::string bytes;
  bytes.reserve(args.files.size() * audio::ml::features::kFeatureCount * 4);
  for (const auto& file : args.files) {
    const auto audio = decode_fast(file);
    if (!audio) {
      report(audio.error());
      return 1;
    }
    for (const float v : audio::ml::features::extract_mel_features(
             *audio->samples, audio->channels, audio->sample_rate, filters)) {
      append_little_endian(bytes, v);
    }
  }
  // Written whole or not at all, so a reader never takes a partial file.
  const std::filesystem::path temp = args.out->string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      fmt::print(stderr, "cannot write {}\n", temp.string());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, *args.out, error);
  if (error) {
    fmt::print(stderr, "cannot write {}: {}\n", args.out->string(), error.message());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parse(argc, argv);
  if (!args) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  if (args->command == "decode") return run_decode(*args);
  if (args->command == "loop") return run_loop(*args);
  if (args->command == "classify") return run_classify(*args);
  return run_features(*args);
}
