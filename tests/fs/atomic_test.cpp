#include "fs/atomic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "json/read.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::FaultyFileSystem;
using test_support::read_file;
using test_support::write_file;

// A record as the settings and session files have them, read with the strict
// JSON layer: "volume" must be a number and no key may repeat.
struct VolumeRecord {
  double volume = 0;
};

core::Result<VolumeRecord> read_json(const json::Node& node, json::Tag<VolumeRecord>) {
  VolumeRecord out;
  json::Record record(node, "struct VolumeRecord");
  record.required("volume", out.volume);
  return record.finish(out);
}

core::Result<void> read_volume_record(std::string_view text) {
  if (auto record = json::from_text<VolumeRecord>(text); !record) return core::fail(record.error());
  return {};
}

// The steps of making a temporary file, with the message that names each.
struct TempFileStep {
  std::string_view name;
  FaultyFileSystem::Op op;
  std::string_view step;
};
const TempFileStep kTempFileSteps[] = {
    {"create", FaultyFileSystem::Op::CreateFile, "Failed to create temp file: "},
    {"write", FaultyFileSystem::Op::Write, "Failed to write temp file: "},
    {"flush", FaultyFileSystem::Op::Sync, "Failed to fsync temp file: "},
};

class FsAtomicWrite : public ::testing::Test {
 protected:
  stdfs::path primary() const { return home_.path() / "cfg" / "state.json"; }
  stdfs::path backup() const { return fs::backup_path(primary()); }
  stdfs::path temp() const { return fs::temp_path(primary()); }

  test_support::TempHome home_;
  logging::CaptureSink log_;
};

TEST_F(FsAtomicWrite, FirstWriteCreatesTheFolderChainAndNoBackup) {
  const stdfs::path deep = home_.path() / "a" / "b" / "state.json";

  ASSERT_TRUE(fs::atomic_json_write(deep, "{\n  \"volume\": 1\n}"));

  EXPECT_EQ(read_file(deep), "{\n  \"volume\": 1\n}");
  EXPECT_FALSE(stdfs::exists(fs::backup_path(deep)));
  EXPECT_FALSE(stdfs::exists(fs::temp_path(deep)));
  EXPECT_TRUE(log_.at_or_above(logging::Level::Warn).empty());
}

TEST_F(FsAtomicWrite, SecondWriteKeepsTheFirstVersionAsBackup) {
  ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 1})"));
  ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 2})"));

  EXPECT_EQ(read_file(primary()), R"({"volume": 2})");
  EXPECT_EQ(read_file(backup()), R"({"volume": 1})");
  EXPECT_FALSE(stdfs::exists(temp()));
}

// What the backup step does with the file that is on disk before the write:
// an accepted version becomes the backup; a refused one is moved aside to
// ".corrupt" (replacing an older one) and the old backup stays.
TEST_F(FsAtomicWrite, BackupStepKeepsAcceptedVersionsAndMovesRefusedOnesAside) {
  struct Case {
    std::string_view name;
    std::string_view on_disk;
    bool with_reader;
    bool backed_up;
  };
  const Case kCases[] = {
      {"valid record", R"({"volume": 3})", true, true},
      {"cut off inside an object", R"({"volume": )", false, false},
      {"another JSON shape without a reader", "[]", false, true},
      {"null without a reader", "null", false, true},
      {"duplicate key without a reader", R"({"volume": 1, "volume": 2})", false, true},
      {"duplicate key rejected by the reader", R"({"volume": 1, "volume": 2})", true, false},
      {"wrong type rejected by the reader", R"({"volume": "loud"})", true, false},
      {"array rejected by the reader", "[]", true, false},
      {"not UTF-8", "{\"volume\": \"\xff\"}", false, false},
  };
  const stdfs::path aside = fs::corrupt_path(primary());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file(backup(), "last good");
    write_file(aside, "older corrupt file");
    write_file(primary(), c.on_disk);
    log_.clear();

    const fs::JsonValidator reader = c.with_reader ? fs::JsonValidator(read_volume_record) : nullptr;
    ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 9})", reader));

    EXPECT_EQ(read_file(primary()), R"({"volume": 9})");
    EXPECT_EQ(read_file(backup()), c.backed_up ? std::string(c.on_disk) : "last good");
    EXPECT_EQ(read_file(aside), c.backed_up ? "older corrupt file" : std::string(c.on_disk));
    EXPECT_FALSE(stdfs::exists(fs::temp_path(backup())));
    const bool moved = !c.backed_up;
    EXPECT_EQ(log_.has(logging::Level::Warn, "Skipping backup of corrupt primary file: " + primary().string()), moved);
    EXPECT_EQ(log_.has(logging::Level::Warn,
                       "Moved corrupt file aside: " + primary().string() + " -> " + aside.string()),
              moved);
    EXPECT_EQ(log_.at_or_above(logging::Level::Warn).size(), moved ? 2u : 0u);
  }
}

TEST_F(FsAtomicWrite, CorruptFileIsMovedAsideOnlyOnce) {
  write_file(primary(), "{");
  ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 1})"));
  ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 2})"));

  EXPECT_EQ(read_file(fs::corrupt_path(primary())), "{");
  EXPECT_EQ(read_file(backup()), R"({"volume": 1})");
  EXPECT_EQ(read_file(primary()), R"({"volume": 2})");
}

// Losing the refused file is worse than missing one save: when it cannot be
// moved aside the write fails and leaves it in place.
TEST_F(FsAtomicWrite, FailedMoveAsideFailsTheWriteAndKeepsTheFile) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::Rename, test_support::permission_denied(), "state.json");
  write_file(primary(), "[1,");

  const auto result = fs::atomic_json_write(primary(), R"({"volume": 1})", {}, files);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full_message(), "Failed to move corrupt file aside " + primary().string() + " -> " +
                                               fs::corrupt_path(primary()).string() +
                                               ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(primary()), "[1,");
  EXPECT_FALSE(stdfs::exists(temp()));
}

// The backup goes through its own temporary file: a failure at any of its
// steps is logged, leaves the old backup whole and no temporary file, and the
// write goes on.
TEST_F(FsAtomicWrite, FailedBackupStepIsLoggedAndTheWriteGoesOn) {
  std::vector<TempFileStep> steps(std::begin(kTempFileSteps), std::end(kTempFileSteps));
  steps.push_back({"rename", FaultyFileSystem::Op::Rename, ""});
  const stdfs::path backup_temp = fs::temp_path(backup());
  ASSERT_EQ(backup_temp.filename(), "state.json.bak.tmp");
  for (const TempFileStep& c : steps) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem files;
    files.fail(c.op, test_support::permission_denied(), "state.json.bak.tmp");
    write_file(backup(), R"({"volume": 0})");
    write_file(primary(), R"({"volume": 1})");
    log_.clear();

    ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 2})", {}, files));

    EXPECT_EQ(read_file(primary()), R"({"volume": 2})");
    EXPECT_EQ(read_file(backup()), R"({"volume": 0})");
    EXPECT_FALSE(stdfs::exists(backup_temp));
    const std::string reason = c.step.empty()
                                   ? "Failed to rename " + backup_temp.string() + " -> " + backup().string()
                                   : std::string(c.step) + backup_temp.string();
    EXPECT_TRUE(log_.has(logging::Level::Warn, "Failed to create backup " + backup().string() + ": " + reason +
                                                   ": Permission denied (os error 13)"));
  }
}

// A crash after any number of file operations leaves the primary and the
// backup each as one whole version: the old one or the new one.
TEST_F(FsAtomicWrite, CrashAtAnyStepLeavesWholeFiles) {
  struct Case {
    std::string_view name;
    std::string_view primary_before;
    std::vector<std::string> primary_after;  // "" for no file
    std::vector<std::string> backup_after;
  };
  const Case kCases[] = {
      {"valid primary", R"({"volume": 1})", {R"({"volume": 1})", R"({"volume": 2})"},
       {R"({"volume": 0})", R"({"volume": 1})"}},
      {"corrupt primary", R"({"volume": )", {R"({"volume": )", "", R"({"volume": 2})"}, {R"({"volume": 0})"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int stop = 0;; ++stop) {
      SCOPED_TRACE(stop);
      write_file(backup(), R"({"volume": 0})");
      write_file(primary(), c.primary_before);
      stdfs::remove(fs::corrupt_path(primary()));
      FaultyFileSystem files;
      files.stop_after(stop);

      const bool finished = fs::atomic_json_write(primary(), R"({"volume": 2})", {}, files).has_value();

      const std::string now = read_file(primary()).value_or("");
      EXPECT_TRUE(std::ranges::find(c.primary_after, now) != c.primary_after.end()) << now;
      const std::string kept = read_file(backup()).value_or("");
      EXPECT_TRUE(std::ranges::find(c.backup_after, kept) != c.backup_after.end()) << kept;
      if (stdfs::exists(fs::corrupt_path(primary()))) {
        EXPECT_EQ(read_file(fs::corrupt_path(primary())), c.primary_before);
      }
      if (finished) {
        EXPECT_EQ(now, R"({"volume": 2})");
        break;
      }
      ASSERT_LT(stop, 50) << "the write never finished";
    }
  }
}

TEST_F(FsAtomicWrite, RenameFailureReportsBothPathsAndLeavesTheTempFile) {
  stdfs::create_directories(primary());  // the primary path names a folder

  const auto result = fs::atomic_json_write(primary(), R"({"volume": 1})");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to rename " + temp().string() + " -> " + primary().string());
  ASSERT_TRUE(result.error().os_error().has_value());
  EXPECT_EQ(read_file(temp()), R"({"volume": 1})");
}

// Failures while the temporary file is made: the step is named, the OS error
// is the cause, the temporary file is gone and the primary is untouched.
TEST_F(FsAtomicWrite, TempFileFailuresRemoveTheTempFile) {
  for (const TempFileStep& c : kTempFileSteps) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem files;
    files.fail(c.op, std::make_error_code(std::errc::no_space_on_device));
    write_file(primary(), R"({"volume": 1})");
    write_file(temp(), "leftover of a crash");

    const auto result = fs::atomic_json_write(primary(), R"({"volume": 2})", {}, files);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), std::string(c.step) + temp().string());
    EXPECT_EQ(result.error().causes().back(), "No space left on device (os error 28)");
    EXPECT_FALSE(stdfs::exists(temp()));
    EXPECT_EQ(read_file(primary()), R"({"volume": 1})");
  }
}

TEST_F(FsAtomicWrite, FolderCreationFailureNamesTheFolder) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::CreateDirectories, test_support::permission_denied());

  const auto result = fs::atomic_json_write(primary(), "{}", {}, files);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to create directory: " + primary().parent_path().string());
  EXPECT_FALSE(stdfs::exists(primary()));
}

}  // namespace
