// The classifier's model loading, log and fallbacks, with purpose-built
// models whose answers are fixed (tests/support/make_test_models.py), and the
// shipping model's interface.

#include "audio/ml/classifier.hpp"

#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/analyze/one_shot.hpp"
#include "audio/decode/audio_fixtures.hpp"
#include "audio/decode/classify.hpp"
#include "audio/ml/embedded_model.hpp"

namespace {

using audio::decode::classify_sample;
using audio::ml::Classifier;
using audio::ml::ClassifierSetup;
using audio_fixtures::ScratchFolder;
using types::SampleType;

// The build passes this folder in as a macro. The tests pick the .onnx files in it by name.
const std::filesystem::path kModels = VELKO_TEST_MODELS_DIR;

// setup() takes the model as a span, so the tests keep this vector in a variable declared before
// the classifier, which then outlives it.
std::vector<std::uint8_t> model_bytes(const std::string& name) {
  return audio_fixtures::read_bytes(kModels / name);
}

// A file that cannot be opened gives no lines, so a missing log reads like an empty one.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Half a second of a 60 Hz sine, which the rules call a Kick. They call silence a OneShot, so the
// choice of signal shows whether the rules or a model with fixed answers decided.
std::vector<float> low_sine() {
  std::vector<float> out(22050);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = 0.8f * static_cast<float>(std::sin(2.0 * M_PI * 60.0 * static_cast<double>(i) / 44100));
  }
  return out;
}

// Gives each test a scratch folder and a log path inside it. A test that runs several models
// removes the log between them, because they share this one path.
class MlClassifierTest : public ::testing::Test {
 protected:
  // The last value is the null device, which takes the log lines when the log file cannot be
  // opened.
  ClassifierSetup setup(std::span<const std::uint8_t> embedded,
                        std::vector<std::filesystem::path> candidates = {}) {
    return {embedded, std::move(candidates), log_path_, "/dev/null"};
  }
  std::vector<std::string> log() const { return lines_of(log_path_); }

  // Must stay declared before log_path_, which is built from it: members are initialized in the
  // order of their declaration.
  ScratchFolder folder_;
  std::filesystem::path log_path_ = folder_ / "velko_ml.log";
  const std::vector<float> silence_ = std::vector<float>(4410, 0.0f);
};

TEST_F(MlClassifierTest, EmbeddedModelLoadsOnceAndEachSampleWritesFourLines) {
  const auto bytes = model_bytes("kick_80.onnx");
  // The candidate file does not exist and the log never mentions it: once the embedded model has
  // loaded, no files are looked for.
  Classifier classifier(setup(bytes, {folder_ / "never_looked_at.onnx"}));

  const auto first = classify_sample(classifier, silence_, 1, 44100, "/s/tone.wav");
  EXPECT_EQ(first.sample_type, SampleType::Kick);
  EXPECT_NEAR(first.confidence, 0.8f, 1e-5f);
  EXPECT_NEAR(first.prob_snare, 0.1f, 1e-5f);
  // The path "/" has no file name, so the log calls this sample unknown.
  const auto second = classify_sample(classifier, silence_, 1, 44100, "/");

  // The model's logits are the logarithms of 0.8, 0.1, 0.05 and 0.05. These sum to 1, so softmax
  // gives the same four numbers back.
  const std::string logits = audio::ml::format_logits(std::vector<float>{
      static_cast<float>(std::log(0.8)), static_cast<float>(std::log(0.1)),
      static_cast<float>(std::log(0.05)), static_cast<float>(std::log(0.05))});
  const std::vector<std::string> sample_lines = {
      "[ML] Raw logits: " + logits,
      "[ML] Probabilities: kick=0.800, snare=0.100, hihat=0.050, oneshot=0.050",
      "[ML] Classification: Kick (confidence: 0.800)",
  };
  // The two loading lines appear once, ahead of both samples, because the second sample uses the
  // model that is already loaded.
  std::vector<std::string> expected = {"[ML] Trying embedded model...",
                                       "[ML] Embedded model loaded successfully",
                                       "[ML] Classifying: tone.wav"};
  expected.insert(expected.end(), sample_lines.begin(), sample_lines.end());
  expected.push_back("[ML] Classifying: unknown");
  expected.insert(expected.end(), sample_lines.begin(), sample_lines.end());
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(second, first);
}

// Linux lists each thread of the process as an entry in this folder, the calling thread included.
std::size_t threads_of_this_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The sessions are set up so that loading and running a model starts no
// thread pool: nothing of a model run can still be going on when the
// process exits. (The runtime's environment, made once by the first load,
// keeps one idle thread of the runtime's own for the process's life.)
TEST_F(MlClassifierTest, TheModelLoadsAndRunsWithoutThreadsOfItsOwn) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc";
  // Loading this first model sets up the runtime's environment, so its idle thread is already part
  // of the count taken below. What the second classifier adds would then stand out.
  Classifier first(setup(audio::ml::embedded_model()));
  ASSERT_NE(first.model(), nullptr);
  const std::size_t before = threads_of_this_process();
  Classifier classifier(setup(audio::ml::embedded_model()));
  ASSERT_NE(classifier.model(), nullptr);
  (void)classify_sample(classifier, low_sine(), 1, 44100, "/s/kick.wav");
  // Counted while both classifiers are still alive, so a thread belonging to either session could
  // not have ended with it unseen.
  EXPECT_EQ(threads_of_this_process(), before);
}

TEST_F(MlClassifierTest, UnusableEmbeddedModelFallsBackToTheFirstCandidateFileThatLoads) {
  const auto garbage = model_bytes("garbage.onnx");
  const auto external = folder_ / "drum_classifier.onnx";
  std::filesystem::copy_file(kModels / "kick_80.onnx", external);
  // The first candidate does not exist and is skipped without a log line, so the "Found model"
  // line names the second one.
  Classifier classifier(setup(garbage, {folder_ / "models" / "drum_classifier.onnx", external}));

  const auto result = classify_sample(classifier, silence_, 1, 44100, "k.wav");
  EXPECT_EQ(result.sample_type, SampleType::Kick);
  const auto lines = log();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[ML] Trying embedded model...");
  EXPECT_TRUE(lines[1].starts_with("[ML] Failed to load embedded model: ")) << lines[1];
  // The text after the prefix comes from the runtime, so the test asks only that there is some.
  EXPECT_GT(lines[1].size(), std::string("[ML] Failed to load embedded model: ").size());
  EXPECT_EQ(lines[2], "[ML] Found model at: " + external.string());
  EXPECT_EQ(lines[3], "[ML] External model loaded successfully");
}

TEST_F(MlClassifierTest, WithoutAnyModelTheRulesDecideWithFullConfidence) {
  const auto garbage = model_bytes("garbage.onnx");
  const auto broken = folder_ / "drum_classifier.onnx";
  std::filesystem::copy_file(kModels / "garbage.onnx", broken);
  Classifier classifier(setup(garbage, {broken}));

  const std::vector<float> kick = low_sine();
  const auto result = classify_sample(classifier, kick, 1, 44100, "k.wav");
  EXPECT_EQ(result, audio::decode::heuristic_only(SampleType::Kick));
  classify_sample(classifier, silence_, 1, 44100, "s.wav");
  EXPECT_EQ(classifier.model(), nullptr);

  const auto lines = log();
  // Two lines for the embedded model, two for the file and one for the fallback. The second sample
  // adds none: the failed load is not tried again, and without a model no lines are written for a
  // sample.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "[ML] Found model at: " + broken.string());
  EXPECT_EQ(lines[3], "[ML] Failed to load external model");
  EXPECT_EQ(lines[4], "[ML] No model found, using heuristics");
}

TEST_F(MlClassifierTest, AFailedRunFallsBackForThatSampleAndKeepsTheModel) {
  // Both models load, as the log shows, but running them fails. That is a different case from
  // having no model: the model stays set and only the sample falls back to the rules.
  for (const std::string name : {"wrong_name.onnx", "int64.onnx"}) {
    SCOPED_TRACE(name);
    // Leaves only this round's lines for the comparison below.
    std::filesystem::remove(log_path_);
    const auto bytes = model_bytes(name);
    Classifier classifier(setup(bytes));
    const std::vector<float> kick = low_sine();
    EXPECT_EQ(classify_sample(classifier, kick, 1, 44100, "k.wav"),
              audio::decode::heuristic_only(SampleType::Kick));
    EXPECT_NE(classifier.model(), nullptr);
    const std::vector<std::string> expected = {"[ML] Trying embedded model...",
                                               "[ML] Embedded model loaded successfully",
                                               "[ML] Classifying: k.wav"};
    // The log stops at the sample's name, since a failed run has no logits, probabilities or
    // result to write.
    EXPECT_EQ(log(), expected);
  }
}

TEST_F(MlClassifierTest, OutputCountsOtherThanFour) {
  struct Case {
    std::string model;
    std::string probabilities_line;
    std::string classification_line;
    SampleType expected;
  };
  // A class without an output counts as 0, like oneshot in three.onnx. In six.onnx the four named
  // classes have 0.1 each, so the winning 0.5 belongs to an output past the fourth, and those
  // count as OneShot.
  const Case cases[] = {
      // 0.7 is not sure; the rules (OneShot for silence) differ, 0.7 > 0.5 keeps Snare.
      {"three.onnx", "[ML] Probabilities: kick=0.200, snare=0.700, hihat=0.100, oneshot=0.000",
       "[ML] Classification: Snare (confidence: 0.700)", SampleType::Snare},
      {"six.onnx", "[ML] Probabilities: kick=0.100, snare=0.100, hihat=0.100, oneshot=0.100",
       "[ML] Classification: OneShot (confidence: 0.500)", SampleType::OneShot},
      {"equal.onnx", "[ML] Probabilities: kick=0.250, snare=0.250, hihat=0.250, oneshot=0.250",
       "[ML] Classification: OneShot (confidence: 0.250)", SampleType::OneShot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::filesystem::remove(log_path_);
    const auto bytes = model_bytes(c.model);
    Classifier classifier(setup(bytes));
    const auto result = classify_sample(classifier, silence_, 1, 44100, "s.wav");
    EXPECT_EQ(result.sample_type, c.expected);
    const auto lines = log();
    // Two loading lines and the four of the sample, which puts the probabilities at index 4 and
    // the result at index 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], c.probabilities_line);
    EXPECT_EQ(lines[5], c.classification_line);
  }
}

TEST_F(MlClassifierTest, EqualLogitsLetTheRulesDecide) {
  const auto bytes = model_bytes("equal.onnx");
  Classifier classifier(setup(bytes));
  // The same model gives OneShot for silence in the test above, so here the type comes from the
  // rules. The confidence and probabilities are still the model's 0.25, not the full confidence of
  // a run without a model.
  const auto result = classify_sample(classifier, low_sine(), 1, 44100, "k.wav");
  EXPECT_EQ(result.sample_type, SampleType::Kick);
  EXPECT_EQ(result.confidence, 0.25f);
  EXPECT_EQ(result.prob_oneshot, 0.25f);
}

TEST_F(MlClassifierTest, AnUnwritableLogChangesNothingButTheFile) {
  const auto bytes = model_bytes("kick_80.onnx");
  Classifier reference(setup(bytes));
  const auto expected = classify_sample(reference, silence_, 1, 44100, "s.wav");

  struct Case {
    std::string name;
    std::filesystem::path null_device;
  };
  const Case cases[] = {
      {"lines go to the null device", "/dev/null"},
      // Mend: with no null device either, the lines are dropped instead of
      // ending the program from a decode worker.
      {"no null device either", folder_ / "missing" / "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder above the log does not exist, so the file cannot be created. The last check shows
    // that the logger does not make the folder either.
    const auto unwritable = folder_ / "no_such_folder" / "velko_ml.log";
    Classifier classifier({bytes, {}, unwritable, c.null_device});
    EXPECT_EQ(classify_sample(classifier, silence_, 1, 44100, "s.wav"), expected);
    EXPECT_FALSE(std::filesystem::exists(unwritable.parent_path()));
  }
}

TEST_F(MlClassifierTest, ConcurrentFirstCallsLoadOnceAndNeverMixLines) {
  const auto bytes = model_bytes("kick_80.onnx");
  Classifier classifier(setup(bytes));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) classify_sample(classifier, silence_, 1, 44100, "s.wav");
    });
  }
  // The log is complete only after the last thread has finished, so it is read after the joins.
  for (auto& t : threads) t.join();
  const auto lines = log();
  // Four threads with three rounds each classify 12 samples of four lines, and loading adds two:
  // 50 lines.
  ASSERT_EQ(lines.size(), 2u + 12u * 4u);
  int tries = 0;
  int classifications = 0;
  // The order of lines from different threads is left open. A line torn by another would lack the
  // prefix or be missing from the counts below.
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("[ML] ")) << line;
    tries += line == "[ML] Trying embedded model..." ? 1 : 0;
    classifications += line == "[ML] Classification: Kick (confidence: 0.800)" ? 1 : 0;
  }
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(classifications, 12);
}

TEST(MlClassifierLogits, ShortestRoundTripFormWithTrailingPointZero) {
  EXPECT_EQ(audio::ml::format_logits(std::vector<float>{2.5f, -1.0f, 0.125f, 3.0f}),
            "[2.5, -1.0, 0.125, 3.0]");
  // The float nearest to 0.1 is about 0.1000000015, but 0.1 is the shortest text that reads back
  // as the same float.
  EXPECT_EQ(audio::ml::format_logits(std::vector<float>{0.1f}), "[0.1]");
}

TEST(MlClassifierSoftmax, LargestNumberSubtractedAndUniformWhenTheSumIsNotPositive) {
  // exp(1000) overflows to infinity, and infinity divided by infinity is NaN. With the largest
  // number subtracted first, both terms are exp(0) = 1 and each gets 1 / 2.
  const auto p = audio::ml::softmax(std::vector<float>{1000.0f, 1000.0f});
  EXPECT_EQ(p, (std::vector<float>{0.5f, 0.5f}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One NaN makes the whole sum NaN, which does not compare as greater than 0, so each of the four
  // entries gets 1 / 4.
  const auto with_nan = audio::ml::softmax(std::vector<float>{nan, 1.0f, 2.0f, 3.0f});
  EXPECT_EQ(with_nan, std::vector<float>(4, 0.25f));
}

// The model built into the program: the names, shapes and element types that
// the classifier relies on.
TEST(MlShippingModel, TakesMelSpectrogramAndGivesFourLogits) {
  // Never deleted on purpose: the environment has to outlive the session, and this way it is not
  // torn down among the static objects at exit.
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "model-test");
  const std::span<const std::uint8_t> model = audio::ml::embedded_model();
  ASSERT_FALSE(model.empty());
  Ort::SessionOptions options;
  Ort::Session session(*env, model.data(), model.size(), options);
  Ort::AllocatorWithDefaultOptions allocator;

  ASSERT_EQ(session.GetInputCount(), 1u);
  // The name comes in a smart pointer that frees it at the end of this expression, so it is copied
  // into a string first.
  EXPECT_EQ(std::string(session.GetInputNameAllocated(0, allocator).get()), "mel_spectrogram");
  // The shape information is a view into the type information: keep both.
  const Ort::TypeInfo input_type = session.GetInputTypeInfo(0);
  const auto input = input_type.GetTensorTypeAndShapeInfo();
  EXPECT_EQ(input.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  // The sizes are fixed, 64 × 64 = 4,096 floats in all. The runtime reports a free dimension as
  // -1, which would fail here.
  EXPECT_EQ(input.GetShape(), (std::vector<std::int64_t>{1, 1, 64, 64}));

  ASSERT_EQ(session.GetOutputCount(), 1u);
  EXPECT_EQ(std::string(session.GetOutputNameAllocated(0, allocator).get()), "logits");
  const Ort::TypeInfo output_type = session.GetOutputTypeInfo(0);
  const auto output = output_type.GetTensorTypeAndShapeInfo();
  EXPECT_EQ(output.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  // The classifier also accepts models with three or six outputs, so a change in this count would
  // not stop it from running; this check is what notices it.
  EXPECT_EQ(output.GetShape(), (std::vector<std::int64_t>{1, 4}));
}

}  // namespace
