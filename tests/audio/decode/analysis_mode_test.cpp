// The analysis that follows decoding in each mode, with and without the
// sample library: which analyses run, what is stored and what is reused.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/decode/audio_fixtures.hpp"
#include "audio/decode/decode.hpp"
#include "library/db.hpp"
#include "library/service.hpp"
#include "logging/capture.hpp"
#include "logging/log.hpp"

namespace {

using audio::decode::Analyzers;
using audio::decode::decode_audio_file_with_mode;
using audio::decode::SampleClassification;
using audio::loop_detect::LoopAnalysis;
using audio_fixtures::ScratchFolder;
using types::SampleType;

// Analyses that count their calls and give fixed answers, so a test can tell
// a stored result from a fresh one.
struct CountingAnalyzers {
  int classify_calls = 0;
  int loop_calls = 0;
  // Confidence equals the snare probability, as it would for a real answer, and appears as 0.90 in
  // the log records checked below.
  SampleClassification classification{SampleType::Snare, 0.9f, 0.05f, 0.9f, 0.03f, 0.02f};
  // The tempo of 120.0 and the 2 bars are what the stored and cache-hit records must print.
  LoopAnalysis loop{true, 0.8f, 120.0, 2, 1.0f};

  // The lambdas hold a pointer to this object, so it must outlive the returned Analyzers and stay
  // where it is. They read the answers when called, so a test sets up its answers before it
  // decodes.
  Analyzers analyzers() {
    return {
        [this](std::span<const float>, std::uint16_t, std::uint32_t, const std::filesystem::path&) {
          ++classify_calls;
          return classification;
        },
        [this](std::span<const float>, std::uint16_t, std::uint32_t, const std::filesystem::path&) {
          ++loop_calls;
          return loop;
        },
    };
  }
};

// The fixture is built anew for each test, so the counters start at zero and the library starts
// without stored results.
class DecodeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    // A one-second tone in a file whose name says "kick", so the name's guess
    // (Kick) differs from the counting classifier's answer (Snare).
    audio_fixtures::write_bytes(kick_, audio_fixtures::float_wav_bytes(
                                           std::vector<float>(8000, 0.25f), 1, 8000));
  }

  // A running library on a fresh library.db in the scratch folder.
  std::unique_ptr<library::LibraryService> start_library() {
    auto connection = library::db::open(folder_ / "config");
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(connection.has_value()) << connection.error().full_message();
    auto service = library::LibraryService::start(std::move(*connection));
    EXPECT_TRUE(service.has_value());
    // The service lives behind a pointer so that a test can end it early with reset() while it
    // still holds a handle.
    return std::make_unique<library::LibraryService>(std::move(*service));
  }

  // Must stay declared before kick_, whose initialiser builds its path from this folder; members
  // are initialised in order of declaration.
  ScratchFolder folder_;
  std::filesystem::path kick_ = folder_ / "kick_01.wav";
  CountingAnalyzers counting_;
};

TEST_F(DecodeAnalysis, FastModeWithoutLibraryGuessesFromTheNameAndAnalysesNothing) {
  const auto audio = decode_audio_file_with_mode(kick_, 16, nullptr, true, counting_.analyzers());
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  EXPECT_EQ(audio->sample_type, SampleType::Kick);
  EXPECT_FALSE(audio->loop_analysis.has_value());
  EXPECT_EQ(counting_.classify_calls, 0);
  EXPECT_EQ(counting_.loop_calls, 0);

  // The same bytes under a name without a kind word: only the name differs, so the change from
  // Kick to OneShot comes from the name alone.
  const auto plain = folder_ / "take.wav";
  std::filesystem::copy_file(kick_, plain);
  const auto other = decode_audio_file_with_mode(plain, 16, nullptr, true, counting_.analyzers());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->sample_type, SampleType::OneShot);
}

TEST_F(DecodeAnalysis, FullModeWithoutLibraryRunsBothAnalysesOnce) {
  const auto audio = decode_audio_file_with_mode(kick_, 16, nullptr, false, counting_.analyzers());
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  // Snare, although the name says kick: in full mode the classifier's answer replaces the guess
  // from the name.
  EXPECT_EQ(audio->sample_type, SampleType::Snare);
  EXPECT_EQ(audio->loop_analysis, counting_.loop);
  EXPECT_EQ(counting_.classify_calls, 1);
  EXPECT_EQ(counting_.loop_calls, 1);
}

TEST_F(DecodeAnalysis, FullModeStoresResultsAndReusesThemForTheUnchangedFile) {
  // Has to exist before the decodes whose records it is to collect.
  logging::CaptureSink capture;
  auto service = start_library();
  const library::LibraryHandle handle = service->handle();

  const auto first = decode_audio_file_with_mode(kick_, 16, &handle, false, counting_.analyzers());
  ASSERT_TRUE(first.has_value()) << first.error().full_message();
  EXPECT_EQ(counting_.classify_calls, 1);
  EXPECT_EQ(counting_.loop_calls, 1);
  EXPECT_TRUE(capture.has(logging::Level::Debug,
                          "Stored classification for \"kick_01.wav\": Snare (confidence: 0.90)"));
  EXPECT_TRUE(capture.has(logging::Level::Debug,
                          "Stored loop analysis for \"kick_01.wav\": is_loop=true, bpm=Some(120.0), "
                          "bars=Some(2)"));

  // Same path and unchanged file, so both answers come from the library. The counters staying at 1
  // prove it, since a fresh analysis would return equal values and could not be told apart by
  // them.
  const auto second = decode_audio_file_with_mode(kick_, 16, &handle, false, counting_.analyzers());
  ASSERT_TRUE(second.has_value()) << second.error().full_message();
  EXPECT_EQ(counting_.classify_calls, 1);
  EXPECT_EQ(counting_.loop_calls, 1);
  EXPECT_EQ(second->sample_type, SampleType::Snare);
  EXPECT_EQ(second->loop_analysis, counting_.loop);
  EXPECT_TRUE(capture.has(logging::Level::Debug, "Library cache hit for \"kick_01.wav\": Snare"));
  EXPECT_TRUE(capture.has(logging::Level::Debug,
                          "Loop analysis cache hit for \"kick_01.wav\": is_loop=true, bpm=Some(120.0)"));

  // A fast decode takes the stored kind over the name's guess.
  const auto fast = decode_audio_file_with_mode(kick_, 16, &handle, true, counting_.analyzers());
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->sample_type, SampleType::Snare);
  // The library holds a loop result for this file by now, yet a fast decode leaves the field
  // empty.
  EXPECT_FALSE(fast->loop_analysis.has_value());
  EXPECT_EQ(counting_.classify_calls, 1);
}

TEST_F(DecodeAnalysis, LoopWithoutTempoIsStoredAndReadBackAsNone) {
  logging::CaptureSink capture;
  // A default LoopAnalysis has no tempo and no bar count. These must survive the round trip as
  // absent, not turn into 0.
  counting_.loop = LoopAnalysis{};
  auto service = start_library();
  const library::LibraryHandle handle = service->handle();
  ASSERT_TRUE(decode_audio_file_with_mode(kick_, 16, &handle, false, counting_.analyzers()));
  EXPECT_TRUE(capture.has(logging::Level::Debug,
                          "Stored loop analysis for \"kick_01.wav\": is_loop=false, bpm=None, bars=None"));
  const auto again = decode_audio_file_with_mode(kick_, 16, &handle, false, counting_.analyzers());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->loop_analysis, LoopAnalysis{});
  // A stored "no loop" is an answer too: the second decode must not take it for a missing entry
  // and run the detection again.
  EXPECT_EQ(counting_.loop_calls, 1);
}

// A file name may carry terminal escapes, bells and line feeds; the decode
// module's records name it in quotes, so none of those bytes reaches the log.
TEST_F(DecodeAnalysis, HostileFileNamesReachTheLogOnlyQuoted) {
  // The name holds an escape sequence that clears a terminal, a bell, a line feed and a carriage
  // return. The hex escape ends at the bracket, which is not a hex digit.
  const std::filesystem::path hostile = folder_ / "kick\x1b[2J\a\nsnare\r.wav";
  std::filesystem::copy_file(kick_, hostile);
  logging::CaptureSink capture;
  auto service = start_library();
  const library::LibraryHandle handle = service->handle();
  ASSERT_TRUE(decode_audio_file_with_mode(hostile, 16, &handle, false, counting_.analyzers()));
  // The first decode stores and the second hits the cache, so together they produce the four
  // records looked for below.
  ASSERT_TRUE(decode_audio_file_with_mode(hostile, 16, &handle, false, counting_.analyzers()));

  for (const std::string_view message :
       {"Stored classification for", "Stored loop analysis for", "Library cache hit for",
        "Loop analysis cache hit for"}) {
    SCOPED_TRACE(message);
    EXPECT_TRUE(capture.has_containing(logging::Level::Debug,
                                       fmt::format("{} \"kick\\u{{1b}}[2J\\u{{7}}\\nsnare\\r.wav\":", message)));
  }
  // Looks through the whole capture, not just the four records above. The cast to unsigned char
  // matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and count as below
  // 0x20.
  for (const logging::Record& record : capture.records()) {
    SCOPED_TRACE(record.message);
    EXPECT_FALSE(std::ranges::any_of(record.message, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte < 0x20 || byte == 0x7f;
    }));
  }
}

TEST_F(DecodeAnalysis, AGoneLibraryCountsAsNoAnswer) {
  auto service = start_library();
  const library::LibraryHandle handle = service->handle();
  // The handle has to be taken before this, since it comes from the service.
  service.reset();  // the database thread ends; the handle stays

  // Neither the failed lookup nor the failed store may fail the decode: both analyses run once, as
  // they do without a library.
  const auto full = decode_audio_file_with_mode(kick_, 16, &handle, false, counting_.analyzers());
  ASSERT_TRUE(full.has_value()) << full.error().full_message();
  EXPECT_EQ(full->sample_type, SampleType::Snare);
  EXPECT_EQ(counting_.classify_calls, 1);
  EXPECT_EQ(counting_.loop_calls, 1);

  const auto fast = decode_audio_file_with_mode(kick_, 16, &handle, true, counting_.analyzers());
  ASSERT_TRUE(fast.has_value());
  // With no stored kind to be had, the fast decode falls back to the name's guess.
  EXPECT_EQ(fast->sample_type, SampleType::Kick);
}

}  // namespace
