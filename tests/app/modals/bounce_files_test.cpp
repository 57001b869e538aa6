// Where a bounce writes and what its files are called: the free base name
// for the minute, the names derived from the master, the path shown.
#include "app/modals/bounce_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace bounce = app::modals::bounce;
using std::filesystem::path;

// The twelve are the master, the tracks CH1 to CH10 and the video. One taken name rules out the
// whole set, so a new bounce cannot mix its files with those of an older one.
TEST(bounce_names, a_base_name_is_free_only_when_none_of_its_twelve_files_exists) {
  struct Case {
    std::string_view name;
    std::vector<std::string> existing;
    std::string expected;
  };
  // A trailing '/' in the second column asks for a folder instead of a file. Numbering starts at
  // 2, as the name without a number counts as the first.
  const std::vector<Case> cases = {
      {"empty folder", {}, "2026-01-05 1430 bounce.wav"},
      {"the master exists", {"2026-01-05 1430 bounce.wav"}, "2026-01-05 1430 bounce 2.wav"},
      {"two masters exist", {"2026-01-05 1430 bounce.wav", "2026-01-05 1430 bounce 2.wav"},
       "2026-01-05 1430 bounce 3.wav"},
      {"only a track of a bounce without master", {"2026-01-05 1430 bounce-CH3.wav"}, "2026-01-05 1430 bounce 2.wav"},
      {"only the tenth track", {"2026-01-05 1430 bounce-CH10.wav"}, "2026-01-05 1430 bounce 2.wav"},
      {"only a video", {"2026-01-05 1430 bounce-video.mp4"}, "2026-01-05 1430 bounce 2.wav"},
      {"a folder under the name", {"2026-01-05 1430 bounce.wav/"}, "2026-01-05 1430 bounce 2.wav"},
      {"another minute's files", {"2026-01-05 1431 bounce.wav"}, "2026-01-05 1430 bounce.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, or the files of one case would take names in the next.
    test_support::TempHome home;
    for (const std::string& name : c.existing) {
      if (name.ends_with('/')) {
        std::filesystem::create_directories(home.path() / name);
      } else {
        test_support::write_file(home.path() / name, "x");
      }
    }
    EXPECT_EQ(bounce::free_master_path(home.path(), "2026-01-05 1430"), home.path() / c.expected);
  }
}

TEST(bounce_names, a_dangling_link_takes_its_name) {
  test_support::TempHome home;
  // The link's target does not exist. A check that follows links, as std::filesystem::exists does,
  // would call this name free, so the link itself has to be looked at.
  std::filesystem::create_symlink(home.path() / "nowhere", home.path() / "d bounce.wav");
  EXPECT_EQ(bounce::free_master_path(home.path(), "d"), home.path() / "d bounce 2.wav");
}

TEST(bounce_names, tracks_and_video_derive_from_the_master_path) {
  const path master = "/x/2025-01-31 1402 bounce.wav";
  // The suffix goes before the extension, and tracks count from one, unlike the pads' indexes.
  EXPECT_EQ(bounce::track_path(master, 3), path("/x/2025-01-31 1402 bounce-CH3.wav"));
  EXPECT_EQ(bounce::track_path(master, 10), path("/x/2025-01-31 1402 bounce-CH10.wav"));
  EXPECT_EQ(bounce::video_path(master), path("/x/2025-01-31 1402 bounce-video.mp4"));
  // A master without an extension gives a track without one, while the video still gets .mp4.
  EXPECT_EQ(bounce::track_path("/x/master", 1), path("/x/master-CH1"));
  EXPECT_EQ(bounce::video_path("/x/master"), path("/x/master-video.mp4"));
  // The last '.' of the whole path, even in a folder's name.
  EXPECT_EQ(bounce::track_path("/x.y/master", 2), path("/x-CH2.y/master"));
}

TEST(bounce_names, names_keep_bytes_that_are_not_valid_text) {
  // The byte 0xE9 with no continuation bytes after it is not valid UTF-8, yet it may occur in a
  // file name on Linux.
  const path folder = path(std::string("/tmp/caf\xe9"));
  const path master = folder / "d bounce.wav";
  // native() compares the raw bytes, which must survive or the track would land in another folder.
  // Only the text for display replaces the bad byte, with U+FFFD.
  EXPECT_EQ(bounce::track_path(master, 1).native(), std::string("/tmp/caf\xe9/d bounce-CH1.wav"));
  EXPECT_EQ(bounce::display_path(master, std::nullopt), "/tmp/caf\uFFFD/d bounce.wav");
}

TEST(bounce_names, display_path_writes_the_home_folder_as_a_tilde_by_text) {
  const path home = "/Users/ann";
  EXPECT_EQ(bounce::display_path("/Users/ann/Documents/x.wav", home), "~/Documents/x.wav");
  EXPECT_EQ(bounce::display_path("/Users/anna/x.wav", home), "~a/x.wav");
  EXPECT_EQ(bounce::display_path("/tmp/x.wav", home), "/tmp/x.wav");
  // Without a known home folder the path is shown in full.
  EXPECT_EQ(bounce::display_path("/Users/ann/x.wav", std::nullopt), "/Users/ann/x.wav");
}

TEST(bounce_names, the_stamp_is_local_time_and_the_folder_lies_in_documents) {
  const char* saved = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. After that, saved
  // only tells whether TZ was set at all.
  const std::string saved_tz = saved ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'623'400));  // 2026-01-05 14:30 UTC
  EXPECT_EQ(bounce::bounce_stamp(at), "2026-01-05 1430");
  ::setenv("TZ", "UTC+2", 1);
  ::tzset();
  // POSIX counts the offset westwards, so "UTC+2" is two hours behind UTC and 14:30 becomes 12:30.
  EXPECT_EQ(bounce::bounce_stamp(at), "2026-01-05 1230");
  // The time zone belongs to the whole process, so it is put back for later tests. An unset TZ is
  // removed again, since an empty one is a different setting.
  if (saved) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  test_support::TempHome home;
  EXPECT_EQ(bounce::bounces_folder(), *platform::documents_dir() / "Bounces");
}

TEST(bounce_names, the_folder_of_a_path_is_its_parent_unless_it_ends_in_a_separator) {
  EXPECT_EQ(bounce::containing_folder("/x/a.wav"), path("/x"));
  // The last part is cut off as text: ".." is not resolved, which would have given the root.
  EXPECT_EQ(bounce::containing_folder("/x/.."), path("/x"));
  // path compares "/x/" and "/x" as different, so this checks that the separator is kept.
  EXPECT_EQ(bounce::containing_folder("/x/"), path("/x/"));
}

}  // namespace
