/*
 * Tests the loading ladder: the primary file first, then its ".bak" copy, then a
 * default-constructed value. A small text parser takes the place of a JSON reader, which lets a
 * test choose whether a file is accepted, rejected by the parser or not readable at all. The
 * fixture captures the log, and the tests check the returned value together with the records,
 * since these are what tells a recovered value from a default one.
 */
#include "fs/load.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using logging::Level;
using test_support::FaultyFileSystem;
using test_support::read_file;
using test_support::write_file;

struct Counter {
  // No text used in these tests parses to -1, so getting it back means that neither file was used.
  int value = -1;  // the default the ladder falls back to
};

// Accepts exactly the text "count=<integer>".
core::Result<Counter> parse_counter(std::string_view text) {
  constexpr std::string_view kPrefix = "count=";
  Counter counter;
  if (!text.starts_with(kPrefix)) return core::fail("expected count=");
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data() + kPrefix.size(), end, counter.value);
  // from_chars stops at the first character that does not fit and still reports success, so
  // "count=5x" is caught by comparing stop with end. For "count=" or "count=five" there is no
  // digit to read and ec is set.
  if (ec != std::errc() || stop != end) return core::fail("bad number");
  return counter;
}

struct Expected {
  Level level;
  std::string message;
};

class FsLoadLadder : public ::testing::Test {
 protected:
  stdfs::path primary() const { return home_.path() / "state.json"; }
  stdfs::path backup() const { return home_.path() / "state.json.bak"; }

  // Compares the whole log in order, so an extra record fails as surely as a missing one; an empty
  // list asserts silence.
  void expect_records(const std::vector<Expected>& expected) const {
    const auto records = log_.records();
    // Guards the indexing below. A fatal assertion in a helper returns from the helper alone, and
    // the calling test goes on.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(records[i].level, expected[i].level);
      EXPECT_EQ(records[i].message, expected[i].message);
      EXPECT_EQ(records[i].target, "velko_sampler::fs");
    }
  }

  test_support::TempHome home_;
  logging::CaptureSink log_;
};

TEST_F(FsLoadLadder, ValidPrimaryIsReadSilently) {
  write_file(primary(), "count=5");
  write_file(backup(), "count=4");

  EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter).value, 5);
  expect_records({});
}

TEST_F(FsLoadLadder, CorruptPrimaryFallsBackToTheBackupWithoutRepairingIt) {
  write_file(primary(), "count=five");
  write_file(backup(), "count=4");

  EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter).value, 4);
  expect_records({
      {Level::Warn, "Corrupt JSON in " + primary().string() + ", attempting backup recovery: bad number"},
      {Level::Warn, "Recovered data from backup: " + backup().string()},
  });
  // Loading leaves both files as they were, so the corrupt primary is still there for the next
  // write to deal with.
  EXPECT_EQ(read_file(primary()), "count=five");
  EXPECT_EQ(read_file(backup()), "count=4");
}

TEST_F(FsLoadLadder, BothCorruptGiveTheDefault) {
  // The two texts fail at different points, "{" at the prefix and "count=" at the number, so the
  // messages show which file each reason belongs to.
  write_file(primary(), "{");
  write_file(backup(), "count=");

  EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter).value, -1);
  expect_records({
      {Level::Warn, "Corrupt JSON in " + primary().string() + ", attempting backup recovery: expected count="},
      {Level::Error, "Backup " + backup().string() + " is also corrupt: bad number. Resetting to defaults."},
  });
}

TEST_F(FsLoadLadder, BothMissingGiveTheDefaultSilentlyAndCreateNothing) {
  // The parent folder does not exist either, which shows that loading does not create it.
  const stdfs::path missing = home_.path() / "cfg" / "config.json";

  EXPECT_EQ(fs::load_json_with_backup<Counter>(missing, parse_counter).value, -1);
  expect_records({});
  EXPECT_FALSE(stdfs::exists(missing.parent_path()));
}

TEST_F(FsLoadLadder, UnreadablePrimaryIsLoggedAndTheBackupTried) {
  FaultyFileSystem files;
  // The fault matches the whole final component, so "state.json.bak" can still be read.
  files.fail(FaultyFileSystem::Op::ReadFile, test_support::permission_denied(), "state.json");
  write_file(primary(), "count=5");
  write_file(backup(), "count=4");

  EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter, files).value, 4);
  expect_records({
      {Level::Warn, "Failed to read " + primary().string() +
                        ", attempting backup recovery: Permission denied (os error 13)"},
      {Level::Warn, "Recovered data from backup: " + backup().string()},
  });
}

TEST_F(FsLoadLadder, NonUtf8PrimaryAndUnreadableBackupGiveTheDefault) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::ReadFile, test_support::permission_denied(), "state.json.bak");
  // 0xc3 opens a two-byte UTF-8 sequence that never ends. The text is refused as a read failure
  // before the parser sees it; otherwise the reason would be "bad number".
  write_file(primary(), "count=\xc3");
  write_file(backup(), "count=4");

  EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter, files).value, -1);
  expect_records({
      {Level::Warn, "Failed to read " + primary().string() +
                        ", attempting backup recovery: stream did not contain valid UTF-8"},
      {Level::Error, "Failed to read backup " + backup().string() +
                         ": Permission denied (os error 13). Resetting to defaults."},
  });
}

// Every way the ladder can end. Whenever the primary is not what is used, the
// last record names what was used instead, and no other record does.
TEST_F(FsLoadLadder, EveryOutcomeEndsWithOneRecordNamingWhatWasUsed) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> primary;  // none: no file
    std::optional<std::string_view> backup;
    int value;
    std::string used;  // the last record, "" for none at all
  };
  const std::string defaults_after_backup = ". Resetting to defaults.";
  // Two missing files count as a first start and log nothing, while a corrupt primary without a
  // backup must say that defaults are used. A missing primary with a backup present is still
  // reported as a recovery.
  const Case kCases[] = {
      {"good primary", "count=5", "count=4", 5, ""},
      {"first start", std::nullopt, std::nullopt, -1, ""},
      {"corrupt primary, good backup", "count=x", "count=4", 4, "Recovered data from backup: " + backup().string()},
      {"missing primary, good backup", std::nullopt, "count=4", 4,
       "Recovered data from backup: " + backup().string()},
      {"corrupt primary, no backup", "count=x", std::nullopt, -1,
       "No usable backup of " + primary().string() + "; using defaults"},
      {"non-UTF-8 primary, no backup", "count=\xff", std::nullopt, -1,
       "No usable backup of " + primary().string() + "; using defaults"},
      {"corrupt primary, corrupt backup", "count=x", "count=y", -1,
       "Backup " + backup().string() + " is also corrupt: bad number" + defaults_after_backup},
      {"missing primary, corrupt backup", std::nullopt, "count=y", -1,
       "Backup " + backup().string() + " is also corrupt: bad number" + defaults_after_backup},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Files from the previous case must go first, because an empty optional means that the file is
    // absent. Removing a file that is not there is not an error.
    stdfs::remove(primary());
    stdfs::remove(backup());
    if (c.primary) write_file(primary(), *c.primary);
    if (c.backup) write_file(backup(), *c.backup);
    log_.clear();

    EXPECT_EQ(fs::load_json_with_backup<Counter>(primary(), parse_counter).value, c.value);

    const auto records = log_.records();
    if (c.used.empty()) {
      EXPECT_TRUE(records.empty());
      // back() on an empty vector is undefined, so silent cases end here.
      continue;
    }
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message, c.used);
    const auto names_what_was_used = [](const auto& record) {
      // Earlier records such as "Corrupt JSON in ..., attempting backup recovery" match neither
      // test, because they announce an attempt and not a result. A new message containing
      // "defaults" would be counted here.
      return record.message.find("defaults") != std::string::npos ||
             record.message.starts_with("Recovered data from backup");
    };
    EXPECT_EQ(std::ranges::count_if(records, names_what_was_used), 1);
  }
}

}  // namespace
