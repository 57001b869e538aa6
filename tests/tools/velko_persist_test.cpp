// Runs the built velko-persist tool on real files in a temporary home.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "velko-persist";

class VelkoPersistTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-persist is not built in " << VELKO_BUILD_DIR;
  }

  struct Run {
    // Stays at -1 when the tool could not be started or ended without an exit code, so it cannot
    // be taken for one of the statuses the tests expect.
    int status = -1;
    std::string out;
    std::string err;
  };

  Run run(std::vector<std::string> arguments) {
    platform::Command command;
    command.program = kTool;
    command.arguments = std::move(arguments);
    auto output = platform::run_process(command);
    EXPECT_TRUE(output) << output.error().full_message();
    // EXPECT does not leave the function, so this return is needed to keep the lines below from
    // reading an output that is not there.
    if (!output) return {};
    return {output->status.exit_code.value_or(-1), output->standard_output, output->standard_error};
  }

  test_support::TempHome home_;
};

TEST_F(VelkoPersistTool, SettingsDefaultsAndChecks) {
  const auto defaults = run({"settings-defaults"});
  EXPECT_EQ(defaults.status, 0);
  EXPECT_TRUE(defaults.out.starts_with("{\n  \"audio\": {\n    \"audio_host\": \"auto\",\n"));
  EXPECT_TRUE(defaults.out.ends_with("}"));

  const stdfs::path config = home_.path() / "c.json";
  // An unknown host is reported and replaced by "auto", while the valid buffer size beside it is
  // kept and the check still succeeds.
  test_support::write_file(config, R"({"audio":{"audio_host":"ALSA","buffer_size":"Samples512"}})");
  const auto checked = run({"settings-check", config.string()});
  EXPECT_EQ(checked.status, 0);
  EXPECT_NE(checked.err.find("audio_host \"ALSA\""), std::string::npos) << checked.err;
  EXPECT_NE(checked.out.find("\"audio_host\": \"auto\""), std::string::npos);
  EXPECT_NE(checked.out.find("\"buffer_size\": \"Samples512\""), std::string::npos);

  // A repeated key, unlike an unknown value, is not repaired: the whole file is rejected with
  // status 1 and the place of the error.
  test_support::write_file(config, R"({"ui":{"show_hints":true,"show_hints":false}})");
  const auto rejected = run({"settings-check", config.string()});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_NE(rejected.err.find("duplicate field `show_hints` at line 1 column"), std::string::npos)
      << rejected.err;
}

TEST_F(VelkoPersistTool, SessionDefaultsAndChecks) {
  const auto defaults = run({"session-defaults"});
  EXPECT_EQ(defaults.status, 0);
  std::size_t top_level_keys = 0;
  // Counts a line start, exactly two spaces and a quote, which only keys of the outermost object
  // have, as deeper ones are indented further. A new session field changes the total below.
  for (std::size_t at = 0; (at = defaults.out.find("\n  \"", at)) != std::string::npos; ++at) ++top_level_keys;
  EXPECT_EQ(top_level_keys, 37u);

  const stdfs::path session = home_.path() / "s.json";
  // Holds two faults, each worth one warning: the sync "Bogus" and the event on pad 12. That event
  // is dropped, while the one at 5 is kept.
  test_support::write_file(session, R"({"channel_syncs": ["X2", "Bogus"], "loops": [{"events": [
      {"pad_index": 1, "timestamp_samples": 5, "velocity": 127},
      {"pad_index": 12, "timestamp_samples": 9, "velocity": 127}], "duration_samples": 100, "state": "Stopped"}]})");
  const auto checked = run({"session-check", session.string()});
  EXPECT_EQ(checked.status, 0);
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = checked.err.find("WARN", at)) != std::string::npos; ++at) ++warnings;
  EXPECT_EQ(warnings, 2u) << checked.err;
  // "Bogus" turns into "Off" and the missing channels are filled up with "Off", so X2 is followed
  // by nine of them.
  std::string syncs = "\"channel_syncs\": [\n    \"X2\"";
  for (int i = 0; i < 9; ++i) syncs += ",\n    \"Off\"";
  EXPECT_NE(checked.out.find(syncs), std::string::npos);
  EXPECT_NE(checked.out.find("\"timestamp_samples\": 5"), std::string::npos);
  EXPECT_EQ(checked.out.find("\"timestamp_samples\": 9"), std::string::npos);
}

TEST_F(VelkoPersistTool, ProjectsSaveListAndRecover) {
  // The file name loses the outer spaces, and the colon and question mark become underscores.
  const stdfs::path project = home_.path() / "Documents/Velko Zuzuzir/Projects/My_ Song_.velko";
  EXPECT_EQ(run({"project-save", " My: Song? "}).status, 0);
  EXPECT_TRUE(stdfs::exists(project));
  // The first save has nothing to back up. This second one leaves the .bak file that the recovery
  // below depends on.
  EXPECT_EQ(run({"project-save", " My: Song? "}).status, 0);
  EXPECT_TRUE(stdfs::exists(project.string() + ".bak"));

  const auto listed = run({"project-list"});
  EXPECT_EQ(listed.status, 0);
  // One line for the one project, so the .bak file beside it is not listed as another.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1);

  // Cuts the project to 10 bytes, too few to be read, which sends the load to the backup.
  stdfs::resize_file(project, 10);
  const auto loaded = run({"project-load", project.string()});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_NE(loaded.err.find("Recovered project from backup: "), std::string::npos) << loaded.err;
  // The name comes back with its spaces and punctuation, so it is read from the saved data and not
  // from the file name.
  EXPECT_EQ(loaded.out, " My: Song? \n");
}

TEST_F(VelkoPersistTool, ListsAFolderAsTheBrowserShowsIt) {
  const stdfs::path dir = home_.path() / "d";
  // The files are empty, so the listing can go by their names alone.
  for (const char* name : {"B.wav", "a.wav", "notes.txt", ".hidden.aif"}) test_support::write_file(dir / name, "");
  stdfs::create_directory(dir / "sub");
  stdfs::create_directory(dir / "Zed");
  stdfs::create_symlink(dir / "a.wav", dir / "link.wav");

  const auto listed = run({"ls", dir.string()});
  EXPECT_EQ(listed.status, 0);
  // The parent comes first, then folders, then files, each group sorted without regard to case:
  // byte order would put Zed before sub and B.wav before a.wav. The text file and the symlink are
  // left out, the hidden audio file is kept, and the mark stands on the first folder, not on the
  // parent.
  EXPECT_EQ(listed.out, "  ..\n> sub/\n  Zed/\n  .hidden.aif\n  a.wav\n  B.wav\n");

  const auto missing = run({"ls", "/no/such"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("read_dir("), std::string::npos);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
}

TEST_F(VelkoPersistTool, GuessesSampleKinds) {
  // One answer per path, in order. BD is not taken for a kick and falls back to OneShot. A folder
  // name counts when the file name says nothing, and there Kick wins over the nearer Hats. Within
  // a file name Snare wins over Kick, although it comes second.
  const auto guessed =
      run({"guess", "/x/Hi-Hat Open.wav", "/x/BD_01.wav", "/Drums/Kick/Hats/x.wav", "/x/Kick Snare.wav"});
  EXPECT_EQ(guessed.status, 0);
  EXPECT_EQ(guessed.out, "Hihat\nOneShot\nKick\nSnare\n");
}

}  // namespace
