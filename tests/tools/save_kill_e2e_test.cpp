// Kills a process that saves the settings and the session over and over, at
// random instants inside its saves, and checks after every kill that each
// settings and session file and each backup on disk is one whole version that
// the program's own reader accepts: a kill never leaves an empty or cut file.
// The temporary files a kill leaves are removed after each check (the next
// save would overwrite them anyway), so one found after a kill shows that the
// kill fell inside a write; the test asks that some did.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>

#include "fs/derived_paths.hpp"
#include "settings/config.hpp"
#include "state/persistence.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "velko-persist";

constexpr int kKills = 200;

// The save loop, started; `started` is true once it reports that it begins
// to save.
struct SaveLoop {
  pid_t pid = -1;
  bool started = false;
};

SaveLoop start_save_loop() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const std::string program = kTool.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("save-loop"), nullptr};
  SaveLoop loop;
  if (posix_spawn(&loop.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) loop.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  char first = 0;
  loop.started = loop.pid > 0 && read(pipe_ends[0], &first, 1) == 1 && first == 's';
  close(pipe_ends[0]);
  return loop;
}

// Whether a temporary file of `files` or of their backups is on disk; removes
// them.
bool take_temporary_files(std::initializer_list<stdfs::path> files) {
  bool found = false;
  for (const stdfs::path& file : files) {
    for (const stdfs::path& temporary : {fs::temp_path(file), fs::temp_path(fs::backup_path(file))}) {
      std::error_code ignored;
      found = stdfs::remove(temporary, ignored) || found;
    }
  }
  return found;
}

template <typename Read>
void expect_whole(const stdfs::path& file, Read read) {
  SCOPED_TRACE(file.filename().string());
  const std::optional<std::string> text = test_support::read_file(file);
  if (!text) return;  // the backup does not exist before the second save
  ASSERT_FALSE(text->empty());
  const auto value = read(*text);
  EXPECT_TRUE(value.has_value()) << value.error().full_message() << "\n" << *text;
}

TEST(SaveKillE2e, KillsDuringSavesLeaveEveryFileWhole) {
  if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-persist is not built in " << VELKO_BUILD_DIR;
  test_support::TempHome home;
  const stdfs::path config = *settings::SettingsConfig::config_path();
  const stdfs::path session = *state::SessionState::config_path();
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> delay_us(0, 30'000);
  int kills_inside_a_write = 0;

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE(kill_number);
    const SaveLoop loop = start_save_loop();
    ASSERT_GT(loop.pid, 0);
    const pid_t child = loop.pid;
    if (!loop.started) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(loop.started) << "the save loop did not begin";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself";

    const auto read_settings = [](std::string_view text) { return settings::settings_from_json(text); };
    const auto read_session = [](std::string_view text) { return state::session_state_from_json(text); };
    expect_whole(config, read_settings);
    expect_whole(fs::backup_path(config), read_settings);
    expect_whole(session, read_session);
    expect_whole(fs::backup_path(session), read_session);
    if (HasFailure()) break;
    if (take_temporary_files({config, session})) ++kills_inside_a_write;
  }
  RecordProperty("kills_inside_a_write", kills_inside_a_write);
  std::printf("%d of %d kills fell inside a write\n", kills_inside_a_write, kKills);
  EXPECT_GT(kills_inside_a_write, 0) << "no kill fell inside a save";
}

}  // namespace
