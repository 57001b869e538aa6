/*
 * Tests how a sample's kind is decided from the network's probabilities and a rule-based second
 * opinion, without any audio or model. network_choice picks the strongest class, and
 * decide_classification starts from that pick and asks a callback for the rules' answer when the
 * pick is not certain enough. The tables feed probabilities in and check the class, the confidence
 * and whether the callback ran. The last test covers the result built from the rules alone.
 */
#include "audio/decode/classify.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using audio::decode::decide_classification;
using audio::decode::network_choice;
using types::SampleType;

TEST(DecodeClassifyDecision, NetworkAnswerCheckedByTheRulesWhenUnsure) {
  struct Case {
    std::string_view name;
    std::vector<float> probabilities;
    SampleType rule_based;
    // Whether the callback may run at all: a sure network answer must not cost a rule-based
    // analysis.
    bool rules_consulted;
    SampleType expected;
  };
  // Two limits are at work, both strict. Above 0.7 the network stands and the rules stay unasked.
  // Otherwise they are asked, but a differing answer wins only if the confidence is not above 0.5:
  // at 0.6 Kick stays, at 0.45 Snare replaces it. NaN is above neither limit, so the rules decide.
  const Case cases[] = {
      {"sure kick", {0.8f, 0.1f, 0.05f, 0.05f}, SampleType::Snare, false, SampleType::Kick},
      {"unsure but above one half", {0.6f, 0.3f, 0.05f, 0.05f}, SampleType::Snare, true,
       SampleType::Kick},
      {"below one half: the rules decide", {0.45f, 0.35f, 0.1f, 0.1f}, SampleType::Snare, true,
       SampleType::Snare},
      {"exactly 0.7 is not sure", {0.7f, 0.1f, 0.1f, 0.1f}, SampleType::Snare, true,
       SampleType::Kick},
      {"exactly 0.5 loses to a differing answer", {0.5f, 0.3f, 0.1f, 0.1f}, SampleType::Snare, true,
       SampleType::Snare},
      {"the same answer stands", {0.4f, 0.3f, 0.2f, 0.1f}, SampleType::Kick, true, SampleType::Kick},
      {"four equal: the later index, then the rules", {0.25f, 0.25f, 0.25f, 0.25f},
       SampleType::Snare, true, SampleType::Snare},
      {"four equal and the rules agree", {0.25f, 0.25f, 0.25f, 0.25f}, SampleType::OneShot, true,
       SampleType::OneShot},
      {"NaN confidence passes neither test", {std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.1f, 0.1f},
       SampleType::Hihat, true, SampleType::Hihat},
      {"index above 3 counts as OneShot", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.5f}, SampleType::OneShot,
       true, SampleType::OneShot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const auto result = decide_classification(c.probabilities, [&] {
      ++calls;
      return c.rule_based;
    });
    EXPECT_EQ(result.sample_type, c.expected);
    EXPECT_EQ(calls, c.rules_consulted ? 1 : 0);
    // The network's confidence and probabilities stay, whichever class wins.
    EXPECT_EQ(std::isnan(result.confidence), std::isnan(network_choice(c.probabilities).confidence));
    // NaN is not equal to itself, so that case is covered by the isnan comparison above and
    // skipped here.
    if (!std::isnan(result.confidence)) {
      EXPECT_EQ(result.confidence, network_choice(c.probabilities).confidence);
    }
    // Index 1 is the snare and index 3 the one-shot; the cases above hold at least four values, so
    // both can be read directly.
    EXPECT_EQ(result.prob_snare, c.probabilities[1]);
    EXPECT_EQ(result.prob_oneshot, c.probabilities[3]);
  }
}

TEST(DecodeClassifyDecision, NetworkChoiceUsesTheTotalOrderOfFloats) {
  struct Case {
    std::string_view name;
    std::vector<float> probabilities;
    SampleType expected;
    float confidence;
  };
  // In the third case an ordinary comparison finds 0.0 and -0.0 equal, and the tie would go to the
  // later index, Snare. The total order puts positive zero higher, so Kick wins.
  const Case cases[] = {
      {"largest wins", {0.1f, 0.6f, 0.2f, 0.1f}, SampleType::Snare, 0.6f},
      {"a tie goes to the later index", {0.4f, 0.1f, 0.4f, 0.1f}, SampleType::Hihat, 0.4f},
      {"positive zero above negative zero", {0.0f, -0.0f, -1.0f, -0.5f}, SampleType::Kick, 0.0f},
      {"three values", {0.2f, 0.7f, 0.1f}, SampleType::Snare, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = network_choice(c.probabilities);
    EXPECT_EQ(choice.sample_type, c.expected);
    EXPECT_EQ(choice.confidence, c.confidence);
  }
  // A positive NaN lies above every number in that order.
  const auto nan = network_choice(std::vector<float>{0.9f, std::numeric_limits<float>::quiet_NaN()});
  // Index 1 wins over the 0.9 at index 0, where an ordinary comparison with NaN would be false
  // either way round.
  EXPECT_EQ(nan.sample_type, SampleType::Snare);
  EXPECT_TRUE(std::isnan(nan.confidence));
}

TEST(DecodeClassifyDecision, MissingProbabilitiesReadAsZero) {
  // 0.7 is not above the limit, so the rules are asked here and agree. The absent fourth value
  // must read as 0 and not be fetched past the end.
  const auto result = decide_classification(std::vector<float>{0.2f, 0.7f, 0.1f},
                                            [] { return SampleType::Snare; });
  EXPECT_EQ(result.sample_type, SampleType::Snare);
  EXPECT_EQ(result.prob_hihat, 0.1f);
  EXPECT_EQ(result.prob_oneshot, 0.0f);
}

TEST(DecodeClassifyDecision, HeuristicAloneIsOneHotWithFullConfidence) {
  const auto result = audio::decode::heuristic_only(SampleType::Hihat);
  // The probabilities follow kind and confidence, with the hi-hat third. The extra parentheses
  // keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(result, (audio::decode::SampleClassification{SampleType::Hihat, 1.0f, 0, 0, 1.0f, 0}));
}

}  // namespace
