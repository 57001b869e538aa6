/*
 * Turns a sample's floats into a type with a confidence and four probabilities. classify_sample
 * extracts mel features with the loaded model's own filters and runs the model on them; without a
 * model, or after a failed or empty run, heuristic_only wraps the rule-based answer instead.
 * Otherwise decide_classification weighs the network's choice against the rules, which it receives
 * as a callback so that they run only when asked for. Nothing is kept here between calls: the
 * model and the log come from the classifier passed in.
 */
#include "audio/decode/classify.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "audio/analyze/one_shot.hpp"
#include "audio/loop_detect/path_names.hpp"
#include "audio/ml/features.hpp"

namespace audio::decode {
namespace {

constexpr float kSureConfidence = 0.7f;
constexpr float kLeaningConfidence = 0.5f;

// A float's position in the total order (negative NaN < -inf < ... < -0 < +0
// < ... < +inf < positive NaN), as a signed integer: flipping the magnitude
// bits of negative values makes their integer order follow the float order.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  // The arithmetic shift gives all ones for a negative value, and the unsigned shift then clears
  // the top bit, so the mask is 0x7FFFFFFF and the sign survives; for a positive value the mask is
  // 0. So -0.0 (0x80000000) becomes -1, just below +0.0 at 0.
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

float probability_or_zero(std::span<const float> probabilities, std::size_t index) {
  return index < probabilities.size() ? probabilities[index] : 0.0f;
}

std::string probability_text(std::span<const float> probabilities, std::size_t index) {
  return fmt::format("{:.3f}", probability_or_zero(probabilities, index));
}

}  // namespace

SampleClassification heuristic_only(types::SampleType type) {
  SampleClassification result;
  result.sample_type = type;
  result.confidence = 1.0f;
  result.prob_kick = type == types::SampleType::Kick ? 1.0f : 0.0f;
  result.prob_snare = type == types::SampleType::Snare ? 1.0f : 0.0f;
  result.prob_hihat = type == types::SampleType::Hihat ? 1.0f : 0.0f;
  result.prob_oneshot = type == types::SampleType::OneShot ? 1.0f : 0.0f;
  return result;
}

NetworkChoice network_choice(std::span<const float> probabilities) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < probabilities.size(); ++i) {
    // With {0.4, 0.4, 0.1, 0.1} the second entry wins. A positive NaN beats every number and
    // becomes the confidence, which decide_classification has to cope with.
    if (total_order_key(probabilities[i]) >= total_order_key(probabilities[best])) best = i;
  }
  const auto type = types::sample_type_from_index(best).value_or(types::SampleType::OneShot);
  return {type, probability_or_zero(probabilities, best)};
}

SampleClassification decide_classification(std::span<const float> probabilities,
                                           const std::function<types::SampleType()>& heuristic) {
  const NetworkChoice network = network_choice(probabilities);
  SampleClassification result;
  result.sample_type = network.sample_type;
  result.confidence = network.confidence;
  result.prob_kick = probability_or_zero(probabilities, 0);
  result.prob_snare = probability_or_zero(probabilities, 1);
  result.prob_hihat = probability_or_zero(probabilities, 2);
  result.prob_oneshot = probability_or_zero(probabilities, 3);
  if (network.confidence > kSureConfidence) return result;

  const types::SampleType second_opinion = heuristic();
  // Written as a negated "greater than" so that a NaN confidence lands on the rule-based side;
  // "<=" would keep the network's class. With the network at Kick and the rules at Snare, 0.6
  // stays Kick and 0.4 becomes Snare. Only the type is replaced: the confidence and probabilities
  // remain the network's.
  if (second_opinion != network.sample_type && !(network.confidence > kLeaningConfidence)) {
    result.sample_type = second_opinion;
  }
  return result;
}

SampleClassification classify_sample(ml::Classifier& classifier, std::span<const float> samples,
                                     std::uint16_t channels, std::uint32_t sample_rate,
                                     const std::filesystem::path& path) {
  const auto rule_based = [&] { return analyze::classify_one_shot(samples, channels, sample_rate); };
  ml::MlClassifier* model = classifier.model();
  if (model == nullptr) return heuristic_only(rule_based());

  ml::MlLog& log = classifier.log();
  log.write("[ML] Classifying: " + loop_detect::utf8_name(path).value_or("unknown"));
  const std::vector<float> features =
      ml::features::extract_mel_features(samples, channels, sample_rate, model->mel_filters());
  const core::Result<std::vector<float>> probabilities = model->classify(features, log);
  // Whatever made the run fail, this one sample is classified by the rules;
  // the model stays loaded for the next.
  if (!probabilities || probabilities->empty()) return heuristic_only(rule_based());

  const std::span<const float> p = *probabilities;
  log.write(fmt::format("[ML] Probabilities: kick={}, snare={}, hihat={}, oneshot={}",
                        probability_text(p, 0), probability_text(p, 1), probability_text(p, 2),
                        probability_text(p, 3)));
  // Computed here for the log alone, since decide_classification works it out again. The logged
  // type is the network's, so the returned one can differ when the rules overrule it.
  const NetworkChoice network = network_choice(p);
  log.write(fmt::format("[ML] Classification: {} (confidence: {:.3f})", network.sample_type,
                        network.confidence));
  return decide_classification(p, rule_based);
}

SampleClassification classify_sample_full(std::span<const float> samples, std::uint16_t channels,
                                          std::uint32_t sample_rate,
                                          const std::filesystem::path& path) {
  return classify_sample(ml::shared_classifier(), samples, channels, sample_rate, path);
}

}  // namespace audio::decode
