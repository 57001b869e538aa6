// Runs the built velko-library tool the way the library's hand checks do,
// under a temporary HOME, and checks what it prints and leaves on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/quoted.hpp"
#include "library/sql_helpers.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using library_test::set_mtime;
using test_support::read_file;
using test_support::write_file;

const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "velko-library";

class VelkoLibraryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-library is not built in " << VELKO_BUILD_DIR;
  }

  // The level decides which messages reach standard error. The default shows the migration and
  // opening messages, while the cache invalidation test asks for debug.
  platform::ProcessOutput run(std::vector<std::string> arguments, std::string log_level = "info") {
    auto output = platform::run_process({.program = kTool,
                                         .arguments = std::move(arguments),
                                         .working_dir = {},
                                         .extra_environment = {{"VELKO_LOG", std::move(log_level)}},
                                         .time_limit = std::chrono::seconds(30)});
    EXPECT_TRUE(output.has_value()) << output.error().full_message();
    // An empty output stands in for a tool that could not be started, so the caller's own checks
    // still run and fail in the ordinary way.
    return output.value_or(platform::ProcessOutput{});
  }

  // Standard output of a command that must succeed.
  std::string out(std::vector<std::string> arguments) {
    const auto output = run(std::move(arguments));
    EXPECT_TRUE(output.succeeded()) << output.standard_error;
    return output.standard_output;
  }

  stdfs::path home() const { return home_.path(); }
  // Worked out in the test process, not in the tool, so it names the tool's folder only because
  // both see the same temporary home.
  stdfs::path config() const { return *platform::config_dir(); }

  // gtest builds a new fixture object for each test, so each one begins with an empty home that is
  // in place before SetUp runs.
  test_support::TempHome home_;
};

TEST_F(VelkoLibraryTool, OpenCreatesTheDatabaseOnce) {
  // There is no database yet, so the first run has to bring it from version 0 to 1. The second run
  // finds it on disk and must not migrate again.
  const auto first = run({"open"});
  ASSERT_TRUE(first.succeeded()) << first.standard_error;
  EXPECT_NE(first.standard_error.find("Running migrations from version 0 to 1"), std::string::npos);
  EXPECT_NE(first.standard_error.find("Audio library database opened: " + core::quoted(config() / "library.db")),
            std::string::npos);

  const auto second = run({"open"});
  ASSERT_TRUE(second.succeeded());
  EXPECT_EQ(second.standard_error.find("Running migrations"), std::string::npos);
}

TEST_F(VelkoLibraryTool, HashPrintsOneLinePerFile) {
  write_file(home() / "a", "abc");
  write_file(home() / "e", "");

  // One line per file, in the order of the arguments. The empty file gets a hash of its own and is
  // not an error.
  EXPECT_EQ(out({"hash", (home() / "a").native(), (home() / "e").native()}), "7645c5de83874959\n76be999e3e25b2a0\n");
}

TEST_F(VelkoLibraryTool, StoredResultsFollowTheFile) {
  const std::string sample = (home() / "k.wav").native();
  write_file(sample, std::string(200000, 'k'));
  // The time is set by hand, so the later mismatch does not depend on how fast the test runs.
  set_mtime(sample, 1600000000);

  out({"store-class", sample, "KICK", "0.9"});
  EXPECT_EQ(out({"get-class", sample}), "KICK 0.900\n");

  // The new time is earlier than the stored one. The result must still be dropped, so a check for
  // "newer than stored" would not pass.
  set_mtime(sample, 1577836800);
  const auto stale = run({"get-class", sample}, "debug");
  // A stale result reads the same as one that was never stored; only the debug message tells why.
  EXPECT_EQ(stale.standard_output, "absent\n");
  EXPECT_NE(stale.standard_error.find("Library cache invalidated: modified_at mismatch for Some(\"k.wav\") "
                                      "(stored: 1600000000, current: 1577836800)"),
            std::string::npos)
      << stale.standard_error;

  out({"store-loop", sample, "1", "0.95", "120", "2", "1.0"});
  EXPECT_EQ(out({"get-loop", sample}), "1 0.950 120.000 2 1.000\n");

  // Same size, an edit beyond the hashed prefix, a new time, then a store of
  // the other kind: the old loop must not come back.
  std::string edited = std::string(200000, 'k');
  edited[100000] = 'X';
  write_file(sample, edited);
  set_mtime(sample, 1600000100);
  // Storing the class records the file's new time. Had the old loop been left in place, it would
  // now look up to date, so this store has to drop it.
  out({"store-class", sample, "SNARE", "0.8"});
  EXPECT_EQ(out({"get-loop", sample}), "absent\n");
  EXPECT_EQ(out({"get-class", sample}), "SNARE 0.800\n");

  // The tempo and the beats are left out here, and get-loop prints a dash for each and 0.000 for
  // the last value.
  out({"store-loop", sample, "0", "0.3"});
  EXPECT_EQ(out({"get-loop", sample}), "0 0.300 - - 0.000\n");
}

TEST_F(VelkoLibraryTool, StarTogglesAndWritesTheFile) {
  EXPECT_EQ(out({"star", "/s/a.wav"}), "Starred\n");
  EXPECT_EQ(read_file(config() / "stars.json"), "[\n  \"/s/a.wav\"\n]");
  // The doubled slash names the same file, so this takes the star away instead of adding a second
  // entry.
  EXPECT_EQ(out({"star", "/s//a.wav"}), "Removed star\n");
  EXPECT_EQ(read_file(config() / "stars.json"), "[]");

  // With stars.json gone, the stars are taken from bookmarks.json. The next star writes both
  // entries to stars.json and leaves bookmarks.json as it was.
  stdfs::remove(config() / "stars.json");
  write_file(config() / "bookmarks.json", R"(["/b/x.wav"])");
  EXPECT_EQ(out({"star", "/s/a.wav"}), "Starred\n");
  EXPECT_EQ(read_file(config() / "stars.json"), "[\n  \"/b/x.wav\",\n  \"/s/a.wav\"\n]");
  EXPECT_EQ(read_file(config() / "bookmarks.json"), R"(["/b/x.wav"])");

  // Valid JSON, but an object where a list is expected. The old content must survive in the .bak
  // file, and the new star still goes through.
  write_file(config() / "stars.json", R"({"a":1})");
  EXPECT_EQ(out({"star", "/s/c.wav"}), "Starred\n");
  EXPECT_EQ(read_file(config() / "stars.json.bak"), R"({"a":1})");
}

TEST_F(VelkoLibraryTool, SourcesListsEveryPlace) {
  stdfs::create_directories(home() / "Documents/Splice");
  stdfs::create_directories(home() / "Music");
  // The Ableton folder is a link to the Splice one. Both must be listed, the link under its own
  // path and not under its target's.
  stdfs::create_directory_symlink(home() / "Documents/Splice", home() / "Music/Ableton");

  // A place that is not found still gets its line, with "none". The recordings folder is listed by
  // path although the test has not made it.
  EXPECT_EQ(out({"sources"}), "logic: none\n"
                              "splice: " + (home() / "Documents/Splice").native() + "\n"
                              "ableton: " + (home() / "Music/Ableton").native() + "\n"
                              "native_instruments: none\n"
                              "recordings: " + (home() / "Music/Velko Zuzuzir/recordings").native() + "\n");
}

TEST_F(VelkoLibraryTool, FailuresAndUsageErrorsSetTheExitStatus) {
  // 4096 bytes without an SQLite header, which SQLite refuses to open. That is a failure at run
  // time, with exit status 1.
  write_file(config() / "library.db", std::string(4096, '\x5a'));
  const auto refused = run({"get-class", "/s/a.wav"});
  EXPECT_EQ(refused.status.exit_code, 1);
  EXPECT_NE(refused.standard_error.find("file is not a database"), std::string::npos) << refused.standard_error;

  // Wrong usage gives 2 and not 1, even with the database spoiled above: an unknown class, an
  // unknown command and no command at all.
  EXPECT_EQ(run({"store-class", "/s/a.wav", "CLAP", "0.5"}).status.exit_code, 2);
  EXPECT_EQ(run({"frobnicate"}).status.exit_code, 2);
  EXPECT_EQ(run({}).status.exit_code, 2);
}

}  // namespace
