#pragma once
// The full classification of a decoded sample: the network's answer on the
// mel features of its loudest stretch, checked against the rule-based
// classifier (audio::analyze) when the network is unsure, and the rule-based
// answer alone when no model is loaded or a run fails. Called by the full-mode
// decode on background threads, several at once; it never fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "audio/ml/classifier.hpp"
#include "types/sample_type.hpp"

namespace audio::decode {

struct SampleClassification {
  types::SampleType sample_type = types::SampleType::OneShot;
  // The network's probability for its own top class; 1.0 when the rule-based
  // classifier decided alone.
  float confidence = 1.0f;
  float prob_kick = 0.0f;
  float prob_snare = 0.0f;
  float prob_hihat = 0.0f;
  float prob_oneshot = 0.0f;

  friend bool operator==(const SampleClassification&, const SampleClassification&) = default;
};

// The result when the rule-based classifier decided alone: confidence 1.0
// and one-hot probabilities.
SampleClassification heuristic_only(types::SampleType type);

// The network's class and its confidence: the largest probability by the
// floats' total order (a tie goes to the later index; an index above 3 counts
// as OneShot).
struct NetworkChoice {
  types::SampleType sample_type = types::SampleType::OneShot;
  float confidence = 0.0f;
};
NetworkChoice network_choice(std::span<const float> probabilities);

// The decision over the network's probabilities. `heuristic` is called only
// when the confidence is not above 0.7: the same answer stands; otherwise the
// network's class when its confidence is above 0.5, else the rule-based type.
// A NaN confidence passes neither test. The result carries the network's
// confidence and its first four probabilities (0.0 for missing ones).
// REQUIRES: !probabilities.empty().
SampleClassification decide_classification(std::span<const float> probabilities,
                                           const std::function<types::SampleType()>& heuristic);

// Classifies with `classifier`, writing its "[ML] " lines; `path` is used
// only for the log. REQUIRES: channels >= 1.
SampleClassification classify_sample(ml::Classifier& classifier, std::span<const float> samples,
                                     std::uint16_t channels, std::uint32_t sample_rate,
                                     const std::filesystem::path& path);

// classify_sample with the program's shared classifier.
SampleClassification classify_sample_full(std::span<const float> samples, std::uint16_t channels,
                                          std::uint32_t sample_rate,
                                          const std::filesystem::path& path);

}  // namespace audio::decode
