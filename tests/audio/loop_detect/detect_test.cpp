/*
 * Tests loop detection piece by piece and then as a whole, on generated silence and clicks.
 * detect_loop() takes its tempo from the duration when that fits a whole number of bars well
 * enough, and otherwise from the file and folder names. The tempo, its bars, the regularity of the
 * onsets and the quietness of the ends then go to decide_loop(), which applies its rules in order.
 */
#include "audio/loop_detect/detect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/loop_detect/name_tempo.hpp"

namespace {

using audio::loop_detect::decide_loop;
using audio::loop_detect::detect_loop;
using audio::loop_detect::LoopAnalysis;
using audio::loop_detect::TempoEvidence;

std::vector<float> silence(std::size_t frames, std::uint16_t channels) {
  return std::vector<float>(frames * channels, 0.0f);
}

// Short bursts of decaying noise at the given times, on a silent background.
std::vector<float> clicks(std::uint32_t rate, double seconds, double interval,
                          double first = 0.25) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
  // The fixed start value gives the same noise on each run, so the thresholds below do not depend
  // on chance.
  std::uint32_t state = 1;
  for (double t = first; t < seconds - 0.1; t += interval) {
    const auto start = static_cast<std::size_t>(t * rate);
    for (std::size_t i = 0; i < 600 && start + i < out.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      // Dropping 8 bits leaves a 24-bit number, which a float holds exactly. Dividing by 2^23 and
      // subtracting 1 maps it to the range from -1 to just below 1.
      const float white = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      // By the 600th frame the burst has decayed from 0.9 to about 0.006, so cutting it off there
      // adds no second edge that could pass for an onset.
      out[start + i] = 0.9f * white * std::exp(-static_cast<float>(i) / 120.0f);
    }
  }
  return out;
}

TEST(LoopDetectDuration, WholeBarTempoCandidates) {
  struct Case {
    std::string_view name;
    double seconds;
    bool found;
    double bpm;
    int bars;
  };
  // With four beats to a bar, the tempo is 240 × bars / seconds. For 4 s that is 60, 120 and 240
  // at one, two and four bars. For 9.5 s, four bars give 960 / 9.5 = 101.05, too far from a whole
  // tempo to reach the fit of 0.9.
  const Case cases[] = {
      {"4 s: 60, 120 and 240 fit, 120 is nearest", 4.0, true, 120, 2},
      {"2 s: 120 at one bar", 2.0, true, 120, 1},
      {"4 bars at 90 bpm: 45, 90 and 180 fit, 90 wins", 32.0 / 3.0, true, 90, 4},
      {"10.667 s: 45 fits best by more than 0.001", 10.667, true, 45, 2},
      {"1 s: 240 at one bar", 1.0, true, 240, 1},
      {"0.75 s: 320 is above 250", 0.75, false, 0, 0},
      {"9.5 s: 101.05 fits only to 0.89", 9.5, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tempo = audio::loop_detect::tempo_from_duration(c.seconds);
    ASSERT_EQ(tempo.has_value(), c.found);
    if (!tempo) continue;
    // Exact comparison works because the tempo comes back as a whole number: 480 / 10.667 is
    // 44.9986, and 45 is returned.
    EXPECT_EQ(tempo->bpm, c.bpm);
    EXPECT_EQ(tempo->bars, c.bars);
    EXPECT_GE(tempo->fit, 0.9f);
  }
}

TEST(LoopDetectName, TempoFromFileAndFolderNames) {
  struct Case {
    std::string_view name;
    std::string_view path;
    std::optional<std::uint32_t> expected;
  };
  // A number that does not fit is passed over and the search goes on: 300bpm gives way to the
  // piece 96, and 10bpm to 140bpm. The two folders above the file count as well as its stem.
  const Case cases[] = {
      {"underscore", "drums_120bpm.wav", 120},
      {"hyphen and underscore between", "drums-120-_bpm.wav", 120},
      {"spaces", "drums 120 bpm.wav", 120},
      {"folder in capitals", "/s/120 BPM/loop.wav", 120},
      {"grandparent folder", "/s/95 bpm/sub/loop.wav", 95},
      {"number after the word gets nothing", "bpm120.wav", std::nullopt},
      {"bare number piece", "kick 128.wav", 128},
      {"out of range before bpm, piece after", "take 300bpm 96.wav", 96},
      {"piece with a plus sign", "take +96.wav", 96},
      {"piece out of range", "take 55.wav", std::nullopt},
      {"four-digit piece", "take 1200.wav", std::nullopt},
      {"bpm at the very start", "bpm.wav", std::nullopt},
      {"only separators before bpm", "__bpm 90.wav", 90},
      {"number too large for 32 bits", "99999999999bpm.wav", std::nullopt},
      {"first fitting occurrence wins", "10bpm_140bpm.wav", 140},
      {"dot-file is its own stem", "dir/.128", 128},
      {"extension is not part of the stem", "loop.120", std::nullopt},
      {"unicode capitals are lowered", "/s/ÜBER 174BPM/x.wav", 174},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio::loop_detect::tempo_from_name(c.path), c.expected);
  }
}

TEST(LoopDetectName, TextLeavesOutMissingAndInvalidParts) {
  // The parts are lowered and joined from the file outwards: stem, folder, grandparent folder.
  EXPECT_EQ(audio::loop_detect::name_tempo_text("/A/B/Kick.WAV"), "kick b a");
  // A bare file name has an empty folder part, which adds its separator but no text, hence the
  // space at the end.
  EXPECT_EQ(audio::loop_detect::name_tempo_text("Kick.wav"), "kick ");
  EXPECT_EQ(audio::loop_detect::name_tempo_text("/a//b/.kick"), ".kick b a");
  // The folder name is not valid UTF-8 and is left out together with its separator; the folder
  // above it still follows.
  EXPECT_EQ(audio::loop_detect::name_tempo_text(std::string("/x/bad\xff/k.wav")), "k x");
  EXPECT_EQ(audio::loop_detect::name_tempo_text("/"), "");
}

TEST(LoopDetectName, NameBarsChoosesTheBestScoreAboveNinetyPercent) {
  // 9.5 s at 100 bpm are 15.83 beats, or 3.958 bars. Against four bars that scores 3.958 / 4 =
  // 0.9896.
  const auto groove = audio::loop_detect::bars_for_name_tempo(9.5, 100.0);
  EXPECT_EQ(groove.bars, std::uint8_t{4});
  EXPECT_NEAR(groove.confidence, 0.9896f, 1e-4f);
  // 3.3 s at 92 bpm are 1.265 bars, which is not within ten percent of one bar or of two, so there
  // are no bars and the confidence is 0.
  const auto dusty = audio::loop_detect::bars_for_name_tempo(3.3, 92.0);
  EXPECT_EQ(dusty.bars, std::nullopt);
  EXPECT_EQ(dusty.confidence, 0.0f);
}

TEST(LoopDetectDecide, RulesInOrder) {
  struct Case {
    std::string_view name;
    TempoEvidence evidence;
    LoopAnalysis expected;
  };
  // The rows for rules 2 and 3 have 0 for what the earlier rules look at, so only the named rule
  // can match. Without a loop the bars are cleared, but a tempo with a confidence above 0.9 stays.
  const Case cases[] = {
      {"rule 1: steady onsets", {120.0, 2, 0.99f, 0.7f, 0.0f, 4.0}, {true, 0.95f, 120.0, 2, 0.99f}},
      {"rule 2: quiet ends", {100.0, 4, 0.96f, 0.0f, 0.8f, 9.5}, {true, 0.85f, 100.0, 4, 0.96f}},
      {"rule 3: long enough", {120.0, 2, 0.99f, 0.0f, 0.0f, 4.0}, {true, 0.8f, 120.0, 2, 0.99f}},
      {"rule 3 needs more than one second", {240.0, 1, 1.0f, 0.0f, 0.0f, 1.0},
       {false, 0.0f, 240.0, std::nullopt, 1.0f}},
      {"no loop keeps a good tempo", {120.0, 2, 0.93f, 0.0f, 0.0f, 4.0},
       {false, 0.0f, 120.0, std::nullopt, 0.93f}},
      {"exactly 0.9 drops the tempo", {60.0, 1, 0.9f, 0.0f, 1.0f, 4.0}, {}},
      {"no tempo", {std::nullopt, std::nullopt, 0.0f, 0.0f, 1.0f, 4.0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_loop(c.evidence), c.expected);
  }
}

TEST(LoopDetect, WholeAnalysisOfSilentAndShortSamples) {
  struct Case {
    std::string_view name;
    std::size_t frames;
    std::uint32_t rate;
    std::uint16_t channels;
    std::string_view path;
    LoopAnalysis expected;
  };
  // Silence has quiet ends and no onsets, so the loops here come from rule 2 with 0.85. The 9.5 s
  // sample fits no tempo by duration and takes 100 bpm from its name; the 3.3 s sample fails by
  // duration and by name.
  const Case cases[] = {
      {"0.4 s is too short whatever its name", 17640, 44100, 1, "loop_120bpm.wav", {}},
      {"empty", 0, 44100, 2, "x.wav", {}},
      {"silent 2 s: quiet ends make a one-bar loop", 88200, 44100, 2, "x.wav",
       {true, 0.85f, 120.0, 1, 1.0f}},
      {"9.5 s named 100 bpm", 418950, 44100, 2, "groove_100bpm.wav",
       {true, 0.85f, 100.0, 4, 0.98958f}},
      {"3.3 s named 92 bpm", 145530, 44100, 2, "dusty_loop_92bpm.wav", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoopAnalysis got = detect_loop(silence(c.frames, c.channels), c.channels, c.rate, c.path);
    EXPECT_EQ(got.is_loop, c.expected.is_loop);
    EXPECT_EQ(got.confidence, c.expected.confidence);
    EXPECT_EQ(got.bpm, c.expected.bpm);
    EXPECT_EQ(got.bars, c.expected.bars);
    EXPECT_NEAR(got.bpm_confidence, c.expected.bpm_confidence, 1e-4f);
  }
}

TEST(LoopDetect, DurationFitOfExactlyPointNineIsComparedInSinglePrecision) {
  // 48,000 frames at 12,010 Hz: one bar at 60.05 bpm, a fit whose double value
  // lies just below 0.9 but rounds to 0.9f. It passes the duration step, so the
  // name's tempo (which would fit one bar and make a loop) is ignored, and the
  // decision's c > 0.9 then drops the tempo.
  const LoopAnalysis got = detect_loop(silence(48000, 1), 1, 12010, "take_60bpm.wav");
  EXPECT_EQ(got, LoopAnalysis{});
}

TEST(LoopDetect, QuietEndsNeedTwiceSixtyFourFrames) {
  // 127 frames cannot hold a window of 64 at each end without overlap, so even silence scores 0
  // here.
  EXPECT_EQ(audio::loop_detect::quiet_ends(std::vector<float>(127 * 2, 0.0f), 2), 0.0f);
  EXPECT_EQ(audio::loop_detect::quiet_ends(std::vector<float>(128 * 2, 0.0f), 2), 1.0f);
  std::vector<float> loud_end(1000, 0.0f);
  // Only the last window is loud. One quiet end of two gives half the score.
  for (std::size_t i = 1000 - 64; i < 1000; ++i) loud_end[i] = 0.5f;
  EXPECT_FLOAT_EQ(audio::loop_detect::quiet_ends(loud_end, 1), 0.5f);
}

TEST(LoopDetect, OnsetsOnTheEighthNoteGridMakeALoopByRuleOne) {
  // 4 s at 120 bpm (2 bars): clicks every quarter note, loud at both ends so
  // only the onsets can make it a loop.
  const std::uint32_t rate = 44100;
  // The clicks at 0, 0.5 and so on up to 3.5 s fall on every second eighth note of 0.25 s.
  std::vector<float> signal = clicks(rate, 4.0, 0.5, 0.0);
  EXPECT_GT(audio::loop_detect::onset_regularity(signal, rate, 120.0), 0.9f);
  const LoopAnalysis got = detect_loop(signal, 1, rate, "x.wav");
  EXPECT_TRUE(got.is_loop);
  // This value shows which rule decided: rule 2 would give 0.85 and rule 3 would give 0.8.
  EXPECT_EQ(got.confidence, 0.95f);
  EXPECT_EQ(got.bpm, 120.0);
  EXPECT_EQ(got.bars, std::uint8_t{2});
}

TEST(LoopDetect, OffGridOnsetsGiveLowRegularity) {
  // Intervals of 0.3 s against eighths of 0.25 s: 1.2 eighths, off the grid.
  const std::uint32_t rate = 44100;
  const std::vector<float> signal = clicks(rate, 4.0, 0.3);
  EXPECT_LT(audio::loop_detect::onset_regularity(signal, rate, 120.0), 0.2f);
}

}  // namespace
