/*
 * Runs real child processes to check the rules of run_process and ChildReaper. The run_process
 * tests build a shell script, run it to its end or time limit, and compare its output and exit
 * status. The reaper tests start a child without waiting and learn its end through a callback.
 * Between them they cover how a child's streams, arguments, environment and descriptors are set
 * up, and how a failed start is told apart from a child that ran and failed.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 30 s limit only bounds a child that hangs; tests that need another limit overwrite it.
// Arguments appended later follow the script, so the shell sees them as its parameters.
platform::Command shell(std::string script) {
  platform::Command command;
  command.program = "/bin/sh";
  command.arguments = {"-c", std::move(script)};
  command.time_limit = 30s;
  return command;
}

// After a failure the default output is returned, so the test goes on and its own expectations
// report as well.
platform::ProcessOutput run_ok(const platform::Command& command) {
  auto output = platform::run_process(command);
  EXPECT_TRUE(output.has_value()) << output.error().full_message();
  return output.value_or(platform::ProcessOutput{});
}

TEST(PlatformProcess, ReportsExitCodeOrSignal) {
  struct Case {
    const char* name;
    const char* script;
    platform::ExitStatus expected;
  };
  // Exactly one of the two fields is set: the code when the child exited, the signal when one
  // ended it. The scripts signal themselves through $$, the shell's own process id.
  const Case cases[] = {
      {"success", "exit 0", {0, std::nullopt}},
      {"failure code", "exit 3", {3, std::nullopt}},
      {"largest code", "exit 255", {255, std::nullopt}},
      {"terminated", "kill -TERM $$", {std::nullopt, SIGTERM}},
      {"killed", "kill -KILL $$", {std::nullopt, SIGKILL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::ProcessOutput output = run_ok(shell(c.script));
    EXPECT_EQ(output.status, c.expected);
    EXPECT_FALSE(output.timed_out);
    // Only exit code 0 is success. For a child ended by a signal, exit_code is empty and an empty
    // optional is not equal to 0.
    EXPECT_EQ(output.succeeded(), c.expected.exit_code == 0);
  }
}

// Far more than a pipe holds, on both streams, error first: a runner that read
// one stream to its end before the other would stall the child until the time
// limit.
TEST(PlatformProcess, DrainsLargeOutputOnBothStreams) {
  // 1 << 20 is 1048576, the count given to head in the script.
  constexpr std::size_t kSize = 1 << 20;
  platform::Command command = shell(
      "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
      "printf end >&2");
  command.time_limit = 60s;
  const platform::ProcessOutput output = run_ok(command);

  EXPECT_FALSE(output.timed_out);
  EXPECT_TRUE(output.succeeded());
  EXPECT_EQ(output.standard_output, std::string(kSize, 'o'));
  EXPECT_EQ(output.standard_error, std::string(kSize, 'e') + "end");
}

// Replaces this process's standard input with a pipe holding text for as long
// as it lives, so a child that inherited it would read that text.
class StandardInputWithText {
 public:
  explicit StandardInputWithText(std::string_view text) : saved_(::dup(STDIN_FILENO)) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Nobody reads during this write, so the text must fit into the pipe's buffer. The write end
    // is closed afterwards, so a child that did inherit the pipe would read the text and then
    // reach its end instead of hanging.
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~StandardInputWithText() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would restore standard input twice and close saved_ twice.
  StandardInputWithText(const StandardInputWithText&) = delete;
  StandardInputWithText& operator=(const StandardInputWithText&) = delete;

 private:
  int saved_;
};

TEST(PlatformProcess, StandardInputIsEmpty) {
  platform::ProcessOutput output;
  {
    // The inner block puts the real standard input back before the result is checked.
    StandardInputWithText parent_input("the parent's input\n");
    output = run_ok(shell("cat; echo \"cat ended with $?\""));
  }
  // Status 0 shows that cat met a readable, empty input: a closed descriptor would have made it
  // fail, and an inherited one would have printed the parent's text.
  EXPECT_EQ(output.standard_output, "cat ended with 0\n");
}

TEST(PlatformProcess, PassesArgumentsVerbatimWithEnvironmentAndWorkingFolder) {
  test_support::TempHome temp;
  platform::Command command =
      shell("pwd; printf '[%s]' \"$@\"; printf '<%s>' \"$VELKO_TEST_VALUE\"");
  // The first argument after the script becomes $0.
  command.arguments.insert(command.arguments.end(), {"sh", "a b", "$HOME", "*", "'q'", ""});
  command.extra_environment = {{"VELKO_TEST_VALUE", "x y"}};
  command.working_dir = temp.path();
  const platform::ProcessOutput output = run_ok(command);

  // The $HOME, the star and the quotes come back as typed, and the empty last argument still gives
  // its own []. The folder is compared in canonical form, since the path of a temporary folder may
  // contain symbolic links.
  EXPECT_EQ(output.standard_output,
            fs::canonical(temp.path()).string() + "\n[a b][$HOME][*]['q'][]<x y>");
  EXPECT_EQ(::getenv("VELKO_TEST_VALUE"), nullptr) << "the caller's environment changed";
}

TEST(PlatformProcess, ExtraEnvironmentReplacesInheritedValues) {
  platform::Command command = shell("printf '%s' \"$HOME\"; env | grep -c '^HOME='");
  command.extra_environment = {{"HOME", "/replaced"}};
  // The digit is grep's count of HOME entries: 1 means that the inherited value was replaced,
  // while 2 would mean that a second entry was added beside it.
  EXPECT_EQ(run_ok(command).standard_output, "/replaced1\n");
}

TEST(PlatformProcess, FailsToStartWithTheOsCause) {
  test_support::TempHome temp;
  struct Case {
    const char* name;
    platform::Command command;
  };
  platform::Command missing_path;
  missing_path.program = temp.path() / "no-such-program";
  platform::Command missing_in_path;
  // A name without a slash is searched for in PATH, unlike the full path above.
  missing_in_path.program = "velko-no-such-program-for-tests";
  platform::Command missing_folder = shell("exit 0");
  // The shell itself exists, so ENOENT can only come from entering the folder.
  missing_folder.working_dir = temp.path() / "no-such-folder";
  const Case cases[] = {
      {"missing program path", missing_path},
      {"program not in PATH", missing_in_path},
      {"missing working folder", missing_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = platform::run_process(c.command);
    ASSERT_FALSE(output.has_value());
    EXPECT_TRUE(output.error().message().starts_with("Failed to start \""))
        << output.error().report();
    EXPECT_TRUE(output.error().has_os_errno(ENOENT)) << output.error().report();
  }
}

#ifdef __linux__
// Waits until `pid` has ended (a zombie counts as ended), for up to 10 s.
bool ends_within_10s(pid_t pid) {
  // A pidfd becomes readable when its process ends. Unlike waitpid this also works for a process
  // that is not a child of the caller, such as a grandchild.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means that the process is already gone. Any other failure leaves the question open and
  // counts as not ended.
  if (fd < 0) return errno == ESRCH;
  pollfd waiter{.fd = fd, .events = POLLIN, .revents = 0};
  const bool ended = ::poll(&waiter, 1, 10'000) == 1;
  ::close(fd);
  return ended;
}

TEST(PlatformProcess, TimeLimitKillsTheWholeProcessGroup) {
  // The shell prints the id of its background sleep and then waits, so two processes are alive
  // when the limit strikes. Killing the shell alone would leave the sleep running for 60 s.
  platform::Command command = shell("sleep 60 & echo $!; wait");
  command.time_limit = 300ms;
  const platform::ProcessOutput output = run_ok(command);

  EXPECT_TRUE(output.timed_out);
  EXPECT_FALSE(output.succeeded());
  EXPECT_EQ(output.status.signal, SIGKILL);
  // What the child wrote before the limit is kept.
  const pid_t grandchild = std::stoi(output.standard_output);
  EXPECT_TRUE(ends_within_10s(grandchild)) << "the child's own child survived the time limit";
}

TEST(PlatformProcess, ChildInheritsOnlyTheStandardStreams) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 0);
  // `[ -e ]` only stats, so the listing opens no descriptor of its own.
  const platform::ProcessOutput output = run_ok(shell(fmt::format(
      "n=0; while [ $n -le {} ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done",
      std::max(stray, 64))));
  ::close(stray);
  // The loop runs up to the larger of stray and 64, so the stray descriptor is always within its
  // range and would show up as a further number.
  EXPECT_EQ(output.standard_output, "0 1 2 ");
}

TEST(PlatformProcess, DetachedChildHasNullStreamsAndIsReaped) {
  test_support::TempHome temp;
  const fs::path report = temp.path() / "streams";
  // The $$ stays the id of the main shell even inside $( ), so readlink looks at that shell's
  // streams and not at its own, whose output is a pipe. The links are read before the redirection
  // to the report file.
  platform::Command command = shell(
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
      "printf '%s\\n' \"$streams\" > \"$1\"; exit 7");
  command.arguments.insert(command.arguments.end(), {"sh", report.string()});

  // Declared before the reaper and so destroyed after it, which keeps the promise alive for as
  // long as the callback may run.
  std::promise<platform::ExitStatus> ended;
  platform::ChildReaper reaper;
  auto result = reaper.spawn(command, [&](const core::Result<platform::ExitStatus>& status) {
    ended.set_value(status.value_or(platform::ExitStatus{}));
  });
  ASSERT_TRUE(result.has_value()) << result.error().report();
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);

  // The status comes from waitpid, so the child is reaped, not a zombie.
  EXPECT_EQ(future.get(), (platform::ExitStatus{7, std::nullopt}));
  // The script writes the report before it exits, so the file is complete once the status has
  // arrived.
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/dev/null\n/dev/null\n/dev/null\n");
}
#endif

// The reaper's owner does not wait for a child that runs on: its watcher is
// stopped and joined, and the child is left running, never killed.
TEST(PlatformProcess, DroppingTheReaperLeavesARunningChildAlone) {
  test_support::TempHome temp;
  const fs::path pid_file = temp.path() / "pid";
  // The rename makes the file appear only with the id already in it, so the wait below cannot read
  // half a number. With exec, sleep takes over the shell's process, and the written id stays that
  // of the running child.
  platform::Command command = shell("echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 30");
  command.arguments.insert(command.arguments.end(), {"sh", pid_file.string()});
  bool observed = false;
  {
    platform::ChildReaper reaper;
    ASSERT_TRUE(reaper.spawn(command, [&](const auto&) { observed = true; }).has_value());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(pid_file));
  }
  // Read only after the reaper is gone and its watcher joined, so the plain bool needs no lock.
  EXPECT_FALSE(observed);
  std::ifstream in(pid_file);
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  EXPECT_EQ(::kill(child, 0), 0);  // still running
  ::kill(child, SIGKILL);
  int raw = 0;
  // The child still belongs to this process, so the test has to reap it. Getting its id back shows
  // that nothing had reaped it before.
  EXPECT_EQ(::waitpid(child, &raw, 0), child);
}

TEST(PlatformProcess, DetachedSpawnReportsAMissingProgram) {
  test_support::TempHome temp;
  platform::Command command;
  command.program = temp.path() / "no-such-program";
  bool observed = false;
  platform::ChildReaper reaper;
  auto result = reaper.spawn(command, [&](const auto&) { observed = true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().has_os_errno(ENOENT)) << result.error().report();
  // A failed start is reported by the return value alone; the callback is kept for children that
  // did start.
  EXPECT_FALSE(observed);
}

}  // namespace
