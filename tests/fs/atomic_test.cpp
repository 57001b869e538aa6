#include "fs/atomic.hpp"

#include <gtest/gtest.h>

#include <string>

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

// What the backup step does with the file that is on disk before the write.
TEST_F(FsAtomicWrite, BackupStepKeepsOnlyAcceptedVersions) {
  struct Case {
    std::string_view name;
    std::string_view on_disk;
    bool with_reader;
    bool backed_up;
    bool warned;
  };
  const Case kCases[] = {
      {"valid record", R"({"volume": 3})", true, true, false},
      {"cut off inside an object", R"({"volume": )", false, false, true},
      {"another JSON shape without a reader", "[]", false, true, false},
      {"null without a reader", "null", false, true, false},
      {"duplicate key without a reader", R"({"volume": 1, "volume": 2})", false, true, false},
      {"duplicate key rejected by the reader", R"({"volume": 1, "volume": 2})", true, false, true},
      {"wrong type rejected by the reader", R"({"volume": "loud"})", true, false, true},
      {"not UTF-8", "{\"volume\": \"\xff\"}", false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file(backup(), "last good");
    write_file(primary(), c.on_disk);
    log_.clear();

    const fs::JsonValidator reader = c.with_reader ? fs::JsonValidator(read_volume_record) : nullptr;
    ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 9})", reader));

    EXPECT_EQ(read_file(primary()), R"({"volume": 9})");
    EXPECT_EQ(read_file(backup()), c.backed_up ? std::string(c.on_disk) : "last good");
    EXPECT_EQ(log_.has(logging::Level::Warn, "Skipping backup of corrupt primary file: " + primary().string()),
              c.warned);
    EXPECT_EQ(log_.at_or_above(logging::Level::Warn).size(), c.warned ? 1u : 0u);
  }
}

TEST_F(FsAtomicWrite, FailedBackupCopyIsLoggedAndTheWriteGoesOn) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::CopyFile, test_support::permission_denied());
  write_file(primary(), R"({"volume": 1})");

  ASSERT_TRUE(fs::atomic_json_write(primary(), R"({"volume": 2})", {}, files));

  EXPECT_EQ(read_file(primary()), R"({"volume": 2})");
  EXPECT_TRUE(log_.has(logging::Level::Warn, "Failed to create backup " + backup().string() +
                                                 ": Permission denied (os error 13)"));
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
  struct Case {
    std::string_view name;
    FaultyFileSystem::Op op;
    std::string_view step;
  };
  const Case kCases[] = {
      {"create", FaultyFileSystem::Op::CreateFile, "Failed to create temp file: "},
      {"write", FaultyFileSystem::Op::Write, "Failed to write temp file: "},
      {"flush", FaultyFileSystem::Op::Sync, "Failed to fsync temp file: "},
  };
  for (const Case& c : kCases) {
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
