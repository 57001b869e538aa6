/*
 * Checks the sample type guessed from a path's text alone, once against a table of paths and once
 * with heap allocations counted around the call. No test creates the files it names, so the guess
 * has to work without them. A path that gives no clear hint comes out as OneShot, as do "/" and
 * the empty path.
 */
#include "sample_type/classifier.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/alloc_counter.hpp"

namespace {

using sample_type::guess_type_from_path;
using types::SampleType;

TEST(SampleTypeClassifier, GuessesFromTheFileAndTwoFolderNames) {
  struct Case {
    std::string_view path;
    SampleType type;
  };
  // Only the file name and its two nearest folders count. In /Drums/Kick/Hats/x.wav the Kick
  // folder is still in reach; one more folder, Deep, pushes it out and the guess falls to OneShot.
  // The path is taken as written: in /Kick/../x.wav the two folders are Kick and .., so Kick still
  // decides.
  const Case kCases[] = {
      {"/x/Kick.wav", SampleType::Kick},
      {"/x/BD_01.wav", SampleType::OneShot},
      {"/x/BD Kick.wav", SampleType::Kick},
      {"/x/Bass Drum 1.wav", SampleType::OneShot},
      {"/x/bass-drum kick.wav", SampleType::Kick},
      {"/x/Snare Rim.wav", SampleType::Snare},
      {"/x/sd.wav", SampleType::OneShot},
      {"/x/SD Clap Rim.wav", SampleType::OneShot},
      {"/x/Hi-Hat Open.wav", SampleType::Hihat},
      {"/x/OHH.wav", SampleType::OneShot},
      {"/x/hat hh.wav", SampleType::OneShot},
      {"/x/hat hh ohh.wav", SampleType::Hihat},
      {"/x/hat hh chh closedhat.wav", SampleType::Hihat},
      {"/Samples/Kicks/808.wav", SampleType::OneShot},
      {"/Drums/Kick/Hats/x.wav", SampleType::Kick},
      {"/Drums/Kick/Hats/Deep/x.wav", SampleType::OneShot},
      {"/Snare/Kick01.wav", SampleType::Snare},
      {"/x/Kick_01.wav", SampleType::Kick},
      {"/x/Kick Snare.wav", SampleType::Snare},
      {"/x/Kick Hihat.wav", SampleType::Hihat},
      {"/x/Snare HiHat.wav", SampleType::Hihat},
      {"/X/KICK.WAV", SampleType::Kick},
      {"/x/kIcK.wav", SampleType::Kick},
      {"/x/kickkickkickkickk.wav", SampleType::OneShot},
      {"/x/closedhatx hh hat.wav", SampleType::OneShot},
      {"/x/OpenHiHat closedhat hat.wav", SampleType::Hihat},
      {"/x/kick2snare.wav", SampleType::OneShot},
      {"/x/Kick\xc3\xa9.wav", SampleType::Kick},
      {"/x/\xc3\xa9kick.wav", SampleType::Kick},
      {"/Kick/../x.wav", SampleType::Kick},
      {"/Kick/./x.wav", SampleType::Kick},
      {"/snare\xff/x.wav", SampleType::OneShot},
      {"kick.wav", SampleType::Kick},
      {"/", SampleType::OneShot},
      {"", SampleType::OneShot},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(guess_type_from_path(std::string(c.path)), c.type);
  }
}

TEST(SampleTypeClassifier, GuessingAllocatesNothing) {
  const std::filesystem::path path("/Samples/Drum Kits/808 Kit/Kick Hard 01.wav");
  // The path is built before counting starts, so its own storage stays out of the count and only
  // the guess is measured.
  test_support::AllocationCounter counter;
  const SampleType type = guess_type_from_path(path);
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_EQ(type, SampleType::Kick);
}

}  // namespace
