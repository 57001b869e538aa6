#pragma once
// The drum-sample network: a small convolutional model, run with ONNX Runtime
// on the classifier's 64 × 64 mel features, that gives the probabilities of
// Kick, Snare, Hihat and OneShot (in that order).
//
// A Classifier is built from a setup: the model bytes built into the program,
// the model files tried only when those bytes cannot be loaded, the log file
// and the null device the log falls back to. Its first use loads the model
// once (MlClassifier::init); callers that arrive meanwhile wait, and the
// outcome (a model, or none) holds for the Classifier's life: a failed load is
// not retried and files placed later are not noticed.
//
// The program has one Classifier with the shipping setup (shared_classifier),
// used by audio::decode::classify_sample_full from the decode workers, the
// batch analyser and the stem service, several at once. Feature extraction
// runs on the callers' threads; one model run at a time holds the session
// lock, under which the "[ML] Raw logits" line is written (the session lock is
// taken before the log's own lock).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio/ml/features.hpp"
#include "audio/ml/ml_log.hpp"
#include "core/error.hpp"

namespace Ort {
struct Session;
}

namespace audio::ml {

struct ClassifierSetup {
  // The model built into the program; must outlive the Classifier.
  std::span<const std::uint8_t> embedded_model;
  // Tried in order, only when the embedded model cannot be loaded.
  std::vector<std::filesystem::path> candidate_models;
  std::filesystem::path log_path;
  std::filesystem::path null_device;
};

// The program's setup: the embedded model, then "models/drum_classifier.onnx"
// and "drum_classifier.onnx" in the working folder, the log "velko_ml.log" in
// the working folder, and "/dev/null". No path of the build machine is used.
ClassifierSetup shipping_setup();

// A loaded model with the mel filter bank its features need.
class MlClassifier {
 public:
  // Opens the log, then loads the embedded model or else the first candidate
  // file that loads, writing the "[ML] " lines of each step. Nothing when no
  // model loads, or when ONNX Runtime cannot even make session options.
  static std::unique_ptr<MlClassifier> init(const ClassifierSetup& setup, MlLog& log);

  MlClassifier(std::unique_ptr<Ort::Session> session, features::MelFilterBank filters);
  ~MlClassifier();
  MlClassifier(const MlClassifier&) = delete;
  MlClassifier& operator=(const MlClassifier&) = delete;

  const features::MelFilterBank& mel_filters() const { return mel_filters_; }

  // The softmax of the model's "logits" for the 4,096 feature values, logging
  // "[ML] Raw logits: [...]". Fails when the values are not 4,096, the run
  // fails, the model has no "logits" output, or it is not float or empty.
  core::Result<std::vector<float>> classify(std::span<const float> features, MlLog& log);

 private:
  std::mutex session_mutex_;
  std::unique_ptr<Ort::Session> session_;  // guarded by session_mutex_ while running
  const features::MelFilterBank mel_filters_;
};

// Softmax over all values: the largest non-NaN value is subtracted first; a
// sum that is not above 0 gives 1/n for every value.
std::vector<float> softmax(std::span<const float> logits);

// "[2.5, -1.0, 0.125, 3.0]": each value in its shortest round-trip form.
std::string format_logits(std::span<const float> logits);

class Classifier {
 public:
  explicit Classifier(ClassifierSetup setup);
  ~Classifier();
  Classifier(const Classifier&) = delete;
  Classifier& operator=(const Classifier&) = delete;

  // The loaded model, loading it on the first call; nullptr when none loads.
  MlClassifier* model();
  MlLog& log() { return log_; }

 private:
  const ClassifierSetup setup_;
  MlLog log_;
  std::once_flag init_once_;
  std::unique_ptr<MlClassifier> model_;  // written once under init_once_
};

// The process-wide Classifier with the shipping setup. It is made on first use
// and deliberately never destroyed, like ONNX Runtime's environment: its
// sessions start no thread pool, and every thread that classifies is joined
// before `main` returns, so nothing uses either while the static destructors
// run.
Classifier& shared_classifier();

// Keeps ONNX Runtime's telemetry off for the whole process (it would write
// into ~/.cache/Microsoft and send usage data). It sets an environment
// variable, so the program calls it first thing in main, before any thread
// starts; the runtime's first use calls it too, for the tools and tests.
void keep_runtime_telemetry_off();

}  // namespace audio::ml
