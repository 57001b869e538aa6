/*
 * Tests the list of starred paths through its cycle of load, toggle and save, inside a temporary
 * home folder. Loading reads stars.json and falls back to bookmarks.json; toggling changes only
 * the list in memory; saving writes the whole list through a temporary file and a rename. Most
 * checks compare exact file bytes, so layout and order are part of the contract. A capture sink
 * records the log, and a faulty file system makes single steps of a save fail.
 */
#include "stars/store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using stars::store::StarStore;
using test_support::FaultyFileSystem;
using test_support::read_file;
using test_support::write_file;

std::vector<std::string> texts(const StarStore& store) {
  std::vector<std::string> out;
  for (const stdfs::path& star : store.stars()) out.push_back(star.native());
  return out;
}

class StarsStore : public ::testing::Test {
 protected:
  // Dereferences the folder lookup, so it may be called only while a home folder is set. The
  // lookup runs anew on each call.
  stdfs::path config() const { return *platform::config_dir(); }
  stdfs::path stars_file() const { return config() / "stars.json"; }
  stdfs::path bookmarks_file() const { return config() / "bookmarks.json"; }

  test_support::TempHome home_;
  logging::CaptureSink log_;
};

TEST_F(StarsStore, SaveWritesTheExactLayout) {
  struct Case {
    std::string_view name;
    std::vector<std::string> stars;
    std::string_view bytes;
  };
  // The layout is a two-space indent, one path per line and no final newline, with "[]" for an
  // empty list. Control characters are escaped, while the bytes of é are written as they are.
  const Case kCases[] = {
      {"empty", {}, "[]"},
      {"one", {"/s/a.wav"}, "[\n  \"/s/a.wav\"\n]"},
      {"two in starring order", {"/s/b.wav", "/s/a.wav"}, "[\n  \"/s/b.wav\",\n  \"/s/a.wav\"\n]"},
      {"escapes and non-ASCII", {"/s/\"q\"\\\t\x01\xC3\xA9.wav"}, "[\n  \"/s/\\\"q\\\"\\\\\\t\\u0001\xC3\xA9.wav\"\n]"},
      {"paths that are not UTF-8 are left out", {"/s/a.wav", "/s/bad\xFF.wav"}, "[\n  \"/s/a.wav\"\n]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case must start without a file. Otherwise the third case would load "/s/a.wav" from the
    // second, and its toggle of that path would remove the star instead of adding it.
    stdfs::remove_all(config());
    StarStore store = StarStore::load();
    for (const std::string& star : c.stars) store.toggle(star);

    ASSERT_TRUE(store.save().has_value());

    EXPECT_EQ(read_file(stars_file()), std::string(c.bytes));
    EXPECT_FALSE(stdfs::exists(stars_file().native() + ".tmp"));
    // A path left out of the file stays starred for the run.
    EXPECT_EQ(store.stars().size(), c.stars.size());
  }
}

TEST_F(StarsStore, SavedListLoadsAgain) {
  StarStore first = StarStore::load();
  first.toggle("/s/b.wav");
  first.toggle("/s/é.wav");
  ASSERT_TRUE(first.save().has_value());

  StarStore second = StarStore::load();

  EXPECT_EQ(texts(second), (std::vector<std::string>{"/s/b.wav", "/s/é.wav"}));
  EXPECT_TRUE(second.is_starred("/s/b.wav"));
  EXPECT_EQ(second.file_path(), stars_file());
}

// Comparison ignores doubled slashes, "." components and a trailing slash. The == of
// std::filesystem::path covers only the doubled slash: it keeps "." as an element and treats a
// trailing slash as an empty last one. Loading keeps duplicates, so the list holds three entries
// until the first toggle.
TEST_F(StarsStore, ToggleComparesPathsByComponents) {
  write_file(stars_file(), R"(["/s/a.wav", "/s/b.wav", "/s/a.wav"])");
  StarStore store = StarStore::load();

  EXPECT_TRUE(store.is_starred("/s//a.wav"));
  EXPECT_TRUE(store.is_starred("/s/./b.wav"));

  // Unstarring removes every occurrence the file held.
  EXPECT_FALSE(store.toggle("/s//a.wav"));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"/s/b.wav"}));
  EXPECT_FALSE(store.is_starred("/s/a.wav"));

  // Starring appends after what was loaded; toggling twice moves it to the end.
  EXPECT_TRUE(store.toggle("/s/c.wav"));
  EXPECT_FALSE(store.toggle("/s/b.wav"));
  EXPECT_TRUE(store.toggle("/s/b.wav"));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"/s/c.wav", "/s/b.wav"}));

  // An unstarred path toggled twice leaves the list as it was.
  EXPECT_TRUE(store.toggle("/s/d.wav"));
  EXPECT_FALSE(store.toggle("/s/d.wav/"));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"/s/c.wav", "/s/b.wav"}));
}

TEST_F(StarsStore, MissingStarsFileFallsBackToBookmarks) {
  write_file(bookmarks_file(), R"(["/b/x.wav"])");
  StarStore store = StarStore::load();
  EXPECT_EQ(texts(store), (std::vector<std::string>{"/b/x.wav"}));

  store.toggle("/s/a.wav");
  ASSERT_TRUE(store.save().has_value());

  EXPECT_EQ(read_file(stars_file()), "[\n  \"/b/x.wav\",\n  \"/s/a.wav\"\n]");
  // The bookmarks are only read: the merged list goes to stars.json and the old file keeps its
  // bytes. There was no stars.json before, so nothing was moved to a backup.
  EXPECT_EQ(read_file(bookmarks_file()), R"(["/b/x.wav"])");
  EXPECT_FALSE(stdfs::exists(stars_file().native() + ".bak"));
}

TEST_F(StarsStore, NothingReadableStartsEmpty) {
  write_file(bookmarks_file(), R"({"not": "a list"})");

  StarStore store = StarStore::load();

  EXPECT_TRUE(store.stars().empty());
  // A fallback file of the wrong shape is passed over without a log record.
  EXPECT_TRUE(log_.records().empty());
}

// A stars.json that cannot be read is not overwritten by the fallback list:
// the first save moves it to stars.json.bak, with a warning, and only then
// writes the new list.
TEST_F(StarsStore, UnreadableStarsFileIsMovedAsideBeforeTheFirstSave) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
  };
  const Case kCases[] = {
      {"an object", R"({"a":1})"},
      {"an array of numbers", "[1, 2]"},
      {"broken JSON", R"(["/s/a.wav")"},
      {"not UTF-8", "[\"/s/\xFF.wav\"]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(config());
    // The warnings are counted per case, so records of the case before must go.
    log_.clear();
    write_file(stars_file(), c.bytes);
    write_file(bookmarks_file(), R"(["/b/x.wav"])");

    StarStore store = StarStore::load();
    // One bad element makes the whole file unreadable: the good parts of the broken array are not
    // used, and the list comes from the bookmarks alone.
    EXPECT_EQ(texts(store), (std::vector<std::string>{"/b/x.wav"}));
    store.toggle("/s/c.wav");
    ASSERT_TRUE(store.save().has_value());

    EXPECT_EQ(read_file(stars_file().native() + ".bak"), std::string(c.bytes));
    EXPECT_EQ(read_file(stars_file()), "[\n  \"/b/x.wav\",\n  \"/s/c.wav\"\n]");
    EXPECT_EQ(log_.at_or_above(logging::Level::Warn).size(), 1u);

    // Later saves of the run write in place of the new, readable file.
    store.toggle("/s/d.wav");
    ASSERT_TRUE(store.save().has_value());
    // Moving the file aside a second time would replace the user's original bytes with a list this
    // run had written.
    EXPECT_EQ(read_file(stars_file().native() + ".bak"), std::string(c.bytes));
    EXPECT_EQ(log_.at_or_above(logging::Level::Warn).size(), 1u);
  }
}

// A folder is not moved aside as an unreadable file would be. The save fails, the folder stays,
// and the star remains in memory so that a later save can still write it.
TEST_F(StarsStore, FolderInPlaceOfTheFileFailsTheSaveAndKeepsTheToggle) {
  stdfs::create_directories(stars_file());
  StarStore store = StarStore::load();

  EXPECT_TRUE(store.toggle("/s/a.wav"));
  auto saved = store.save();

  EXPECT_FALSE(saved.has_value());
  EXPECT_TRUE(store.is_starred("/s/a.wav"));
  EXPECT_TRUE(stdfs::is_directory(stars_file()));
  EXPECT_FALSE(stdfs::exists(stars_file().native() + ".bak"));
}

// The new list reaches the file only by a rename of a complete, flushed
// temporary file: any failure before it leaves the old file as it was.
TEST_F(StarsStore, FailedWriteKeepsTheOldFile) {
  struct Case {
    std::string_view name;
    FaultyFileSystem::Op op;
    std::string_view message;
  };
  const Case kCases[] = {
      {"creating the temporary file", FaultyFileSystem::Op::CreateFile, "Failed to create temp file: "},
      {"writing", FaultyFileSystem::Op::Write, "Failed to write temp file: "},
      {"flushing", FaultyFileSystem::Op::Sync, "Failed to fsync temp file: "},
      {"renaming", FaultyFileSystem::Op::Rename, "Failed to rename "},
  };
  const std::string old_bytes = "[\n  \"/s/a.wav\"\n]";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case before ended with both paths in the file. Without this reset "/s/b.wav" would be
    // loaded as starred, and the toggle below would remove it.
    write_file(stars_file(), old_bytes);
    FaultyFileSystem files;
    files.fail(c.op, test_support::permission_denied(), c.op == FaultyFileSystem::Op::Rename ? "stars.json.tmp" : "");
    StarStore store = StarStore::load();
    store.toggle("/s/b.wav");

    auto saved = store.save(files);

    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message().starts_with(c.message)) << saved.error().full_message();
    // The message names the failed step, while the system's error code stays available to callers.
    EXPECT_TRUE(saved.error().has_os_errno(EACCES));
    EXPECT_EQ(read_file(stars_file()), old_bytes);
    EXPECT_FALSE(stdfs::exists(stars_file().native() + ".tmp"));

    // The next successful save writes the whole list.
    ASSERT_TRUE(store.save().has_value());
    EXPECT_EQ(read_file(stars_file()), "[\n  \"/s/a.wav\",\n  \"/s/b.wav\"\n]");
  }
}

// The inner TempHome takes the home away from the fixture for this test. With no configuration
// folder the path is relative to the working directory, so the test loads but does not save.
TEST_F(StarsStore, WithoutHomeTheFileIsRelative) {
  test_support::TempHome no_home(test_support::TempHome::Home::Unset);

  StarStore store = StarStore::load();

  EXPECT_EQ(store.file_path(), stdfs::path("stars.json"));
  EXPECT_TRUE(store.stars().empty());
}

}  // namespace
