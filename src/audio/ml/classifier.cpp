#include "audio/ml/classifier.hpp"

#include <onnxruntime_cxx_api.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

#include "audio/ml/embedded_model.hpp"
#include "json/number_format.hpp"
#include "logging/log.hpp"

namespace audio::ml {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::ml::classifier"};
constexpr const char* kInputName = "mel_spectrogram";
constexpr const char* kOutputName = "logits";

void forward_runtime_log(void*, OrtLoggingLevel severity, const char* category, const char*,
                         const char* code_location, const char* message) {
  const std::string_view where = code_location != nullptr ? code_location : "";
  const std::string_view what = message != nullptr ? message : "";
  const std::string_view kind = category != nullptr ? category : "";
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE: kLog.trace("[{}] {} {}", kind, where, what); break;
    case ORT_LOGGING_LEVEL_INFO: kLog.debug("[{}] {} {}", kind, where, what); break;
    case ORT_LOGGING_LEVEL_WARNING: kLog.warn("[{}] {} {}", kind, where, what); break;
    default: kLog.error("[{}] {} {}", kind, where, what); break;
  }
}

// ONNX Runtime's one environment per process, with its log forwarded to ours
// (its default writes to stderr, under the terminal interface), and its
// telemetry off before it exists: the API's own switch comes after the
// telemetry folder is made. Never destroyed, like the shared classifier whose
// sessions depend on it.
Ort::Env* new_runtime_environment() {
  keep_runtime_telemetry_off();
  return new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "velko", forward_runtime_log, nullptr);
}

Ort::Env& runtime_environment() {
  static Ort::Env* env = new_runtime_environment();
  return *env;
}

// The model runs on the calling thread alone: one intra-op and one inter-op
// thread in sequential mode make a session start no pool of its own, so no
// model run can be under way while the process exits (the leaked
// environment and sessions are then never touched again). Every other option keeps the
// runtime's default, and no execution provider is asked for, so the CPU
// provider runs the model.
Ort::SessionOptions session_options() {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  return options;
}

bool file_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

features::MelFilterBank shipping_filters() {
  const features::FeatureConstants& c = features::kConstants;
  return features::build_mel_filterbank(c.n_fft, c.n_mels, c.sample_rate, c.f_min, c.f_max);
}

}  // namespace

ClassifierSetup shipping_setup() {
  return ClassifierSetup{
      .embedded_model = embedded_model(),
      .candidate_models = {"models/drum_classifier.onnx", "drum_classifier.onnx"},
      .log_path = "velko_ml.log",
      .null_device = "/dev/null",
  };
}

std::unique_ptr<MlClassifier> MlClassifier::init(const ClassifierSetup& setup, MlLog& log) {
  log.open(setup.log_path, setup.null_device);
  log.write("[ML] Trying embedded model...");

  std::unique_ptr<Ort::Session> session;
  try {
    Ort::Env& env = runtime_environment();
    Ort::SessionOptions options = session_options();
    try {
      session = std::make_unique<Ort::Session>(env, setup.embedded_model.data(),
                                               setup.embedded_model.size(), options);
      log.write("[ML] Embedded model loaded successfully");
    } catch (const std::exception& error) {
      log.write(std::string("[ML] Failed to load embedded model: ") + error.what());
    }
  } catch (const std::exception& error) {
    // Without an environment or session options nothing can be loaded at all.
    kLog.warn("ONNX Runtime cannot create session options: {}", error.what());
    return nullptr;
  }

  for (const std::filesystem::path& candidate : setup.candidate_models) {
    if (session) break;
    if (!file_exists(candidate)) continue;
    log.write("[ML] Found model at: " + candidate.string());
    try {
      Ort::SessionOptions options = session_options();
      session = std::make_unique<Ort::Session>(runtime_environment(), candidate.c_str(), options);
      log.write("[ML] External model loaded successfully");
    } catch (const std::exception&) {
      log.write("[ML] Failed to load external model");
    }
  }
  if (!session) {
    log.write("[ML] No model found, using heuristics");
    return nullptr;
  }
  return std::make_unique<MlClassifier>(std::move(session), shipping_filters());
}

MlClassifier::MlClassifier(std::unique_ptr<Ort::Session> session, features::MelFilterBank filters)
    : session_(std::move(session)), mel_filters_(std::move(filters)) {}

MlClassifier::~MlClassifier() = default;

core::Result<std::vector<float>> MlClassifier::classify(std::span<const float> features,
                                                        MlLog& log) {
  const features::FeatureConstants& c = features::kConstants;
  if (features.size() != c.n_mels * c.n_frames) {
    return core::fail(fmt::format("expected {} feature values, got {}", c.n_mels * c.n_frames,
                                  features.size()));
  }
  std::vector<float> input_values(features.begin(), features.end());
  const std::array<std::int64_t, 4> shape = {1, 1, static_cast<std::int64_t>(c.n_mels),
                                             static_cast<std::int64_t>(c.n_frames)};
  try {
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value input = Ort::Value::CreateTensor<float>(memory, input_values.data(),
                                                       input_values.size(), shape.data(),
                                                       shape.size());

    const std::lock_guard lock(session_mutex_);
    std::vector<Ort::Value> outputs =
        session_->Run(Ort::RunOptions{nullptr}, &kInputName, &input, 1, &kOutputName, 1);
    if (outputs.empty() || !outputs.front().IsTensor()) return core::fail("no tensor output");
    const Ort::TensorTypeAndShapeInfo info = outputs.front().GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return core::fail("output is not float32");
    }
    const std::size_t count = info.GetElementCount();
    if (count == 0) return core::fail("output has no values");
    const float* data = outputs.front().GetTensorData<float>();
    const std::span<const float> logits(data, count);
    log.write("[ML] Raw logits: " + format_logits(logits));
    return softmax(logits);
  } catch (const std::exception& error) {
    return core::fail(std::string("model run failed: ") + error.what());
  }
}

std::vector<float> softmax(std::span<const float> logits) {
  float largest = -std::numeric_limits<float>::infinity();
  for (const float v : logits) {
    if (!std::isnan(v) && v > largest) largest = v;
  }
  std::vector<float> out(logits.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    out[i] = std::exp(logits[i] - largest);
    sum += out[i];
  }
  if (sum > 0.0f) {
    for (float& v : out) v /= sum;
  } else {
    for (float& v : out) v = 1.0f / static_cast<float>(out.size());
  }
  return out;
}

std::string format_logits(std::span<const float> logits) {
  std::string text = "[";
  for (std::size_t i = 0; i < logits.size(); ++i) {
    if (i > 0) text += ", ";
    const float v = logits[i];
    if (std::isnan(v)) {
      text += "NaN";
    } else if (std::isinf(v)) {
      text += v > 0 ? "inf" : "-inf";
    } else {
      json::append_f32(text, v);
    }
  }
  text += "]";
  return text;
}

Classifier::Classifier(ClassifierSetup setup) : setup_(std::move(setup)) {}

Classifier::~Classifier() = default;

MlClassifier* Classifier::model() {
  std::call_once(init_once_, [this] { model_ = MlClassifier::init(setup_, log_); });
  return model_.get();
}

Classifier& shared_classifier() {
  static Classifier* classifier = new Classifier(shipping_setup());
  return *classifier;
}

void keep_runtime_telemetry_off() {
  // Only a value of 1 turns it off; written only when missing or other, so
  // that a call after threads have started changes nothing.
  constexpr const char* kVariable = "ORT_DISABLE_TELEMETRY";
  const char* value = std::getenv(kVariable);
  if (value == nullptr || std::string_view(value) != "1") ::setenv(kVariable, "1", 1);
}

}  // namespace audio::ml

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime leaks a few bytes while it creates its environment, whether or
// not the environment is destroyed later. In sanitizer builds of every program
// that uses the classifier, the leak checker is told to ignore the runtime's
// own allocations (and to keep quiet about having done so), so it still
// reports ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
