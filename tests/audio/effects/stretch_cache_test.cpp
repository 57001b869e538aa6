/*
 * Checks the on-disk cache of stretched audio: how a file is named and placed, how samples are
 * written and read back, and when a cached file still counts as valid. The path comes from the
 * source file, the trim and the ratio; saving then writes the samples there as a float WAV, and
 * loading decodes them. Each test that touches the disk works in its own TempHome. Failures come
 * back as error values whose text is part of what is checked.
 */
#include "audio/effects/stretch_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/path_hash.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace cache = audio::effects::stretch_cache;

TEST(EffectsStretchCache, FileNames) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::int32_t milli;
    std::string_view expected;
  };
  // The name is the ratio in thousandths, the start and the end. A missing start is written as 0,
  // so it shares a name with an explicit start of 0, while a missing end is written as "none".
  const Case kCases[] = {
      {"no trim", std::nullopt, std::nullopt, 1500, "1500_0_none_.wav"},
      {"trim", 44100, 88200, 750, "750_44100_88200_.wav"},
      {"end only", std::nullopt, 10, 4000, "4000_0_10_.wav"},
      {"negative ratio", 5, std::nullopt, -1, "-1_5_none_.wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache::cache_file_name(c.start, c.end, c.milli), c.expected);
  }
}

TEST(EffectsStretchCache, PathLivesInTheSourcesFolderUnderTheCacheRoot) {
  test_support::TempHome home;
  const auto source = home.path() / "kick.wav";
  test_support::write_file(source, "x");
  // Asking for the path creates the source's folder but not the file, so a returned path does not
  // mean that a cached stretch exists.
  auto path = cache::get_cached_stretch_path(source, std::nullopt, std::nullopt, 1500);
  ASSERT_TRUE(path.has_value());
  const auto folder = *platform::cache_dir() / "stretched" / core::cache_folder_name(source);
  EXPECT_EQ(*path, folder / "1500_0_none_.wav");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST(EffectsStretchCache, PathFailures) {
  {
    // With no home folder there is no cache root, so the call fails before it touches the disk.
    // The block scope ends this TempHome before the next one is set up.
    test_support::TempHome home(test_support::TempHome::Home::Unset);
    auto path = cache::get_cached_stretch_path("/a/kick.wav", std::nullopt, std::nullopt, 1500);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().display(), "Could not find cache directory");
  }
  {
    test_support::TempHome home;
    // A plain file sitting where the "stretched" folder belongs makes creating the directory fail.
    test_support::write_file(*platform::cache_dir() / "stretched", "not a folder");
    auto path = cache::get_cached_stretch_path("/a/kick.wav", std::nullopt, std::nullopt, 1500);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().kind, cache::StretchCacheError::Kind::CreateDir);
    // Only the start of the message is fixed, because the rest is the system's own wording.
    EXPECT_TRUE(path.error().display().starts_with("Failed to create cache dir: ")) << path.error().display();
  }
}

TEST(EffectsStretchCache, SavedFileReadsBackAndHasTheFloatLayout) {
  test_support::TempHome home;
  // The test never makes the folder "c", so saving has to create it.
  const auto file = home.path() / "c" / "1500_0_none_.wav";
  const std::vector<float> samples{0.25f, -0.5f, 1.5f, 0.0f};
  ASSERT_TRUE(cache::save_stretched_audio(file, samples, 2, 44100).has_value());
  const auto bytes = test_support::read_file(file);
  ASSERT_TRUE(bytes.has_value());
  // A 68-byte header comes before four samples of 4 bytes each, 84 bytes in all.
  EXPECT_EQ(bytes->size(), 68u + 16u);
  EXPECT_FALSE(std::filesystem::exists(cache::temp_file_for(file)));

  auto loaded = cache::load_stretched_audio(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full_message();
  EXPECT_EQ(*loaded, samples);  // float samples beyond 1 kept as they are
}

TEST(EffectsStretchCache, GoldenBytesOfAMonoCacheFile) {
  test_support::TempHome home;
  const auto file = home.path() / "1500_0_none_.wav";
  ASSERT_TRUE(cache::save_stretched_audio(file, std::vector<float>{0.5f}, 1, 44100).has_value());
  // The initializer list keeps the zero bytes, where a string literal would stop at the first one.
  // Comparing the whole file catches a layout change that a save and load round trip would accept.
  const std::string expected{
      'R', 'I', 'F', 'F', 64, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
      '\xFE', '\xFF', 1, 0, 0x44, '\xAC', 0, 0, 0x10, '\xB1', 2, 0, 4, 0, 32, 0,
      22, 0, 32, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0x10, 0, '\x80', 0, 0, '\xAA', 0, 0x38, '\x9B', 0x71,
      'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0x3F};
  EXPECT_EQ(test_support::read_file(file), expected);
}

TEST(EffectsStretchCache, FailedWriteLeavesNothingAtTheFinalPath) {
  test_support::TempHome home;
  const auto file = home.path() / "1500_0_none_.wav";
  // Writes half of the bytes, then fails, as a full disk would.
  const cache::BytesWriter half_then_fail = [](const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    (void)cache::write_bytes(path, bytes.first(bytes.size() / 2));
    return core::Result<void>(core::fail("No space left on device (os error 28)"));
  };
  const std::vector<float> samples(1000, 0.5f);
  // The writer is passed in so that the failure can be staged: of the 4,068 bytes, 2,034 reach the
  // disk before the error.
  auto saved = cache::save_stretched_audio(file, samples, 1, 44100, half_then_fail);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "Failed to write cache: No space left on device (os error 28)");
  // A partial file left under the final name could later be taken for a finished stretch, so
  // neither that name nor the temporary one may remain.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(cache::temp_file_for(file)));
}

TEST(EffectsStretchCache, LoadFailuresCarryTheDecodersMessage) {
  test_support::TempHome home;
  const auto garbage = home.path() / "garbage_.wav";
  test_support::write_file(garbage, "this is not audio at all, just some bytes");
  const auto folder = home.path() / "folder_.wav";
  std::filesystem::create_directories(folder);
  // Three ways to fail: bytes that are not audio, a directory with a .wav name and a path that
  // does not exist. The wording is the decoder's, so only a non-empty message is required.
  for (const auto& path : {garbage, folder, home.path() / "missing_.wav"}) {
    SCOPED_TRACE(path.string());
    auto loaded = cache::load_stretched_audio(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_FALSE(loaded.error().message().empty());
  }
}

TEST(EffectsStretchCache, FreshnessComparesWithTheSource) {
  test_support::TempHome home;
  const auto source = home.path() / "kick.wav";
  const auto cached = home.path() / "cached.wav";
  test_support::write_file(source, "s");
  test_support::write_file(cached, "c");
  // Times are set by hand, an hour apart, because two files written back to back could carry
  // nearly the same time stamp.
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(cached, now);
  std::filesystem::last_write_time(source, now - std::chrono::hours(1));
  EXPECT_TRUE(cache::is_fresh(cached, source));
  std::filesystem::last_write_time(source, now + std::chrono::hours(1));  // replaced after the stretch
  EXPECT_FALSE(cache::is_fresh(cached, source));
  // A source whose time cannot be read does not invalidate the cache, but a missing cached file is
  // never fresh. Swapping the two arguments would therefore change the answer.
  EXPECT_TRUE(cache::is_fresh(cached, home.path() / "gone.wav"));  // source time unreadable
  EXPECT_FALSE(cache::is_fresh(home.path() / "absent.wav", source));
}

}  // namespace
