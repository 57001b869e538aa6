/*
 * Checks the factory reset through both of its entry points: the console one, which prints to two
 * streams, and the in-app one, which returns a result and logs warnings. Each test builds files
 * under a temporary home, runs one reset and then compares the exact messages and what is left on
 * disk. Failures are injected through a file system passed to the reset, so a removal can be
 * refused without changing real permissions. Both entry points carry on after a failed removal and
 * report at the end.
 */
#include "reset/reset.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "packs/paths.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::FaultyFileSystem;
using test_support::TempHome;
using test_support::write_file;

// The expected texts are spelled out here rather than taken from the reset code, so a change in
// the console wording fails these tests.
constexpr std::string_view kBanner = "Resetting Velko Zuzuzir to factory state...\n\n";
constexpr std::string_view kSuccess =
    "Reset complete! Velko Zuzuzir will start fresh on next launch.\n\n"
    "Note: Downloaded sample packs were preserved.\n";

class ResetFixture : public ::testing::Test {
 protected:
  // Both helpers dereference without a check and so need a known home folder; the tests that unset
  // it do not call them.
  stdfs::path config_dir() const { return *platform::config_dir(); }
  stdfs::path marker() const { return *packs::packs_dir() / ".factory_packs_installed"; }

  // Files the reset must leave alone.
  void seed_kept_files() const {
    // notes.json sits beside the files to be removed and shares their extension, which shows that
    // the reset goes by listed names and not by a pattern.
    write_file(config_dir() / "library.db", "db");
    write_file(config_dir() / "notes.json", "{}");
    write_file(*packs::packs_dir() / "drums" / "manifest.json", "{}");
    write_file(*platform::cache_dir() / "stems" / "a.wav", "wav");
  }
  void expect_kept_files() const {
    EXPECT_TRUE(stdfs::exists(config_dir() / "library.db"));
    EXPECT_TRUE(stdfs::exists(config_dir() / "notes.json"));
    EXPECT_TRUE(stdfs::exists(*packs::packs_dir() / "drums" / "manifest.json"));
    EXPECT_TRUE(stdfs::exists(*platform::cache_dir() / "stems" / "a.wav"));
  }

  // The platform folders follow this temporary home, so the reset deletes test files and not the
  // user's own.
  TempHome home_;
};

using ResetConsole = ResetFixture;

TEST_F(ResetConsole, MissingConfigurationFolderIsAlreadyClean) {
  std::ostringstream out, err;
  reset::console_factory_reset(out, err);

  // The three line breaks end the message, then close the configuration part and the marker part,
  // which prints nothing here as there is no marker.
  EXPECT_EQ(out.str(), std::string(kBanner) + "  Config directory does not exist (already clean)\n\n\n" +
                           std::string(kSuccess));
  EXPECT_EQ(err.str(), "");
  // The reset must not create the folder it was meant to clean.
  EXPECT_FALSE(stdfs::exists(config_dir()));
}

TEST_F(ResetConsole, UnknownHomeFolderSkipsTheFilesSilently) {
  // Overrides the fixture's home for this test, leaving no folder to look in. A single blank line
  // then remains between banner and success text, and the unknown folder does not count as an
  // error.
  TempHome no_home(TempHome::Home::Unset);
  std::ostringstream out, err;
  reset::console_factory_reset(out, err);

  EXPECT_EQ(out.str(), std::string(kBanner) + "\n" + std::string(kSuccess));
  EXPECT_EQ(err.str(), "");
}

TEST_F(ResetConsole, RemovesTableFilesAndBackupsInTableOrder) {
  // The files are created in a different order from the expected output, so the printed order has
  // to come from the table.
  write_file(config_dir() / "anonymous_id.json.bak", "old id");
  write_file(config_dir() / "anonymous_id", "id");
  // This backup has no state.json beside it: a backup is removed even when its main file is
  // absent.
  write_file(config_dir() / "state.json.bak", "{}");
  write_file(config_dir() / "config.json", "{}");
  write_file(marker(), "");
  seed_kept_files();

  std::ostringstream out, err;
  reset::console_factory_reset(out, err);

  // The whole output is compared, so a listed file that does not exist must print nothing, such as
  // the backup of config.json here.
  EXPECT_EQ(out.str(), std::string(kBanner) +
                           "  Removed: config.json\n"
                           "  Removed: state.json.bak\n"
                           "  Removed: anonymous_id\n"
                           "  Removed: anonymous_id.bak\n"
                           "\n"
                           "  Removed: " + marker().string() + "\n"
                           "\n" + std::string(kSuccess));
  EXPECT_EQ(err.str(), "");
  for (std::string_view name : {"config.json", "state.json.bak", "anonymous_id", "anonymous_id.json.bak"}) {
    EXPECT_FALSE(stdfs::exists(config_dir() / name)) << name;
  }
  EXPECT_FALSE(stdfs::exists(marker()));
  // The folder itself stays, since it also holds files the reset has to keep.
  EXPECT_TRUE(stdfs::is_directory(config_dir()));
  expect_kept_files();
}

TEST_F(ResetConsole, FailedRemovalsGoToStandardErrorAndAreCounted) {
  FaultyFileSystem files;
  // The rule hits state.json but not state.json.bak, whose removal is expected to succeed below.
  files.fail(FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), "state.json");
  files.fail(FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), ".factory_packs_installed");
  write_file(config_dir() / "state.json", "{}");
  write_file(config_dir() / "state.json.bak", "{}");
  write_file(marker(), "");

  std::ostringstream out, err;
  reset::console_factory_reset(out, err, files);

  // Successes go to one stream and failures to the other. The refused file and the refused marker
  // give 1 + 1 = 2 errors, and the closing line replaces the success text.
  EXPECT_EQ(out.str(), std::string(kBanner) +
                           "  Removed: state.json.bak\n"
                           "\n"
                           "\n"
                           "Reset completed with 2 error(s). Some files may remain.\n");
  EXPECT_EQ(err.str(), "  Failed to remove state.json: Permission denied (os error 13)\n"
                       "  Failed to remove " + marker().string() + ": Permission denied (os error 13)\n");
  EXPECT_TRUE(stdfs::exists(config_dir() / "state.json"));
}

TEST_F(ResetConsole, NeverRemovesAFolderNamedLikeATableFile) {
  // The inner folder makes stars.json non-empty, so a recursive delete would be noticed.
  stdfs::create_directories(config_dir() / "stars.json" / "inside");

  std::ostringstream out, err;
  reset::console_factory_reset(out, err);

  EXPECT_TRUE(stdfs::exists(config_dir() / "stars.json" / "inside"));
  // Only the start of the message is checked, because the system's reason for refusing to unlink a
  // folder differs between platforms.
  EXPECT_NE(err.str().find("  Failed to remove stars.json: "), std::string::npos);
  EXPECT_NE(out.str().find("Reset completed with 1 error(s)."), std::string::npos);
}

using ResetInApp = ResetFixture;

TEST_F(ResetInApp, RemovesEverythingItOwnsAndSucceeds) {
  // Looping over the reset's own table covers names added to it later without a change here.
  for (std::string_view name : reset::RESET_FILES) {
    write_file(config_dir() / name, "x");
  }
  write_file(config_dir() / "config.json.bak", "x");
  // The backup of a name without an extension gains .json.bak, while config.json becomes
  // config.json.bak.
  write_file(config_dir() / "anonymous_id.json.bak", "x");
  write_file(marker(), "");
  seed_kept_files();

  ASSERT_TRUE(reset::factory_reset());

  for (std::string_view name : reset::RESET_FILES) EXPECT_FALSE(stdfs::exists(config_dir() / name)) << name;
  EXPECT_FALSE(stdfs::exists(config_dir() / "config.json.bak"));
  EXPECT_FALSE(stdfs::exists(config_dir() / "anonymous_id.json.bak"));
  EXPECT_FALSE(stdfs::exists(marker()));
  expect_kept_files();
}

TEST_F(ResetInApp, FailedFileRemovalIsLoggedCountedAndReported) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), "auth.json");
  // One main file and one backup are refused, so both kinds of failure are logged and counted
  // together.
  files.fail(FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), "config.json.bak");
  write_file(config_dir() / "config.json", "{}");
  write_file(config_dir() / "config.json.bak", "{}");
  write_file(config_dir() / "auth.json", "{}");
  write_file(config_dir() / "stars.json", "[]");
  write_file(marker(), "");
  logging::CaptureSink log;

  const auto result = reset::factory_reset(files);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to remove 2 file(s)");
  const auto warnings = log.at_or_above(logging::Level::Warn);
  // Warnings follow table order: the backup of config.json comes before auth.json, and its text
  // says "backup" to tell the two kinds apart.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].target, "velko_sampler::reset");
  EXPECT_EQ(warnings[0].message, "Factory reset: failed to remove backup \"" +
                                     (config_dir() / "config.json.bak").string() +
                                     "\": Permission denied (os error 13)");
  EXPECT_EQ(warnings[1].message, "Factory reset: failed to remove \"" + (config_dir() / "auth.json").string() +
                                     "\": Permission denied (os error 13)");
  // The reset went on past the failures.
  EXPECT_FALSE(stdfs::exists(config_dir() / "config.json"));
  EXPECT_FALSE(stdfs::exists(config_dir() / "stars.json"));
  // The marker is removed even though earlier files failed.
  EXPECT_FALSE(stdfs::exists(marker()));
}

TEST_F(ResetInApp, MarkerFailureIsTheError) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), ".factory_packs_installed");
  write_file(config_dir() / "state.json", "{}");
  write_file(marker(), "");

  const auto result = reset::factory_reset(files);

  ASSERT_FALSE(result);
  // A marker failure has its own message with the path instead of a file count. The system's
  // reason is kept as the last cause in the chain.
  EXPECT_EQ(result.error().message(), "Failed to remove packs marker: \"" + marker().string() + "\"");
  EXPECT_EQ(result.error().causes().back(), "Permission denied (os error 13)");
  EXPECT_FALSE(stdfs::exists(config_dir() / "state.json"));
}

TEST_F(ResetInApp, NothingToRemoveIsSuccess) {
  // With no home there are no folders to clean, and the in-app reset treats that as success too.
  TempHome no_home(TempHome::Home::Unset);
  EXPECT_TRUE(reset::factory_reset());
}

}  // namespace
