// The stem disk cache's question: are the four stems of a sample on disk?
#include "audio/stems/disk_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/path_hash.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

TEST(AudioStemsDiskCache, AllFourStemsMustExist) {
  test_support::TempHome home;
  const stdfs::path sample = home.path() / "kits" / "a_very_long_drum_loop_name.final.wav";
  EXPECT_FALSE(audio::stems::disk_cache::cached_stems_exist(sample));
  // Asking leaves the sample's (empty) source folder behind.
  const auto cache = platform::cache_dir();
  ASSERT_TRUE(cache.has_value());
  const stdfs::path source = *cache / "stems" / core::cache_folder_name(sample);
  EXPECT_TRUE(stdfs::is_directory(source));
  // The tool's folder carries the whole stem name, not the 20-character one.
  const stdfs::path stems = source / "htdemucs" / "a_very_long_drum_loop_name.final";
  stdfs::create_directories(stems);
  for (const char* file : {"vocals.wav", "drums.wav", "bass.wav"}) std::ofstream(stems / file).flush();
  EXPECT_FALSE(audio::stems::disk_cache::cached_stems_exist(sample));
  std::ofstream(stems / "other.wav").flush();
  EXPECT_TRUE(audio::stems::disk_cache::cached_stems_exist(sample));
  EXPECT_FALSE(audio::stems::disk_cache::cached_stems_exist(home.path() / ".."));  // no stem name
}

TEST(AudioStemsDiskCache, NoHomeMeansNoStems) {
  test_support::TempHome home(test_support::TempHome::Home::Unset);
  if (platform::cache_dir()) GTEST_SKIP() << "a cache folder is configured without HOME";
  EXPECT_FALSE(audio::stems::disk_cache::cached_stems_exist("/samples/kick.wav"));
  EXPECT_FALSE(audio::stems::disk_cache::get_cache_dir().has_value());
}

}  // namespace
