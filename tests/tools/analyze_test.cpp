// Runs the built velko-analyze tool on generated files and checks its output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decode/audio_fixtures.hpp"
#include "audio/decode/decode.hpp"
#include "audio/ml/features.hpp"
#include "platform/process.hpp"
#include "support/process_memory.hpp"

namespace {

namespace stdfs = std::filesystem;
using audio_fixtures::ScratchFolder;

const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "velko-analyze";

extern "C" char** environ;

// A finished run of the tool with its peak resident memory: the kernel's
// high-water mark of the process (VmHWM in /proc/PID/status), read while the
// process stops on its way out. wait4's figure would not do: it also counts
// the memory of this test process, which the child shared until its exec.
struct MeasuredRun {
  // Stays -1 if the tool could not be started or was killed by a signal.
  int exit_code = -1;
  std::string standard_error;
  // In KiB; -1 means that no measurement was made.
  long peak_rss_kib = -1;
};

// Runs the tool as a traced child, so that it stops once more on its way out while its memory can
// still be measured. Standard error goes to a file in the given folder; standard output is
// discarded.
MeasuredRun run_measured(const std::vector<std::string>& arguments, const stdfs::path& folder) {
  MeasuredRun run;
  std::vector<std::string> words{kTool.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // execve takes a null-terminated array of mutable pointers. These point into words, which must
  // not change before the fork.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The leak checker cannot run in a traced process.
  std::vector<std::string> variables{"ASAN_OPTIONS=detect_leaks=0"};
  // An inherited ASAN_OPTIONS is left out, so the entry above is the only one the tool sees.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) variables.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const stdfs::path errors = folder / "stderr.txt";
  // O_CLOEXEC closes these descriptors at the exec, but copies made by dup2 do not inherit it, so
  // the tool keeps its three standard streams.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Argument and environment arrays are complete by now. Between fork and exec the child should
  // make plain system calls only, as an allocation could wait for a lock that another thread held
  // at the fork.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(error_fd, STDERR_FILENO);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(null_fd);
  ::close(error_fd);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return run;
  }
  int status = 0;
  // The first stop is the exec; from then on the exit stops too.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    // A failed exec also ends here: the child leaves with 127, which is an exit and not a stop.
    ADD_FAILURE() << "the tool did not stop at its start";
    return run;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  // Handles one stop per pass and then lets the tool run on, until it has exited or been killed.
  while (::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) break;
    int signal = 0;
    // An exit stop carries the event number above the signal: with SIGTRAP 5 and PTRACE_EVENT_EXIT
    // 6, status >> 8 is 0x605. An ordinary SIGTRAP stop gives 0x005 and is resumed without a
    // signal.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      // The last moment for this reading: the process still has its memory here, and loses it once
      // it is resumed.
      run.peak_rss_kib = test_support::peak_rss_kib(pid).value_or(-1);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      // A real signal sent to the tool has to be handed back when it resumes, or tracing would
      // swallow it.
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(signal)));
  }
  const std::vector<std::uint8_t> text = audio_fixtures::read_bytes(errors);
  run.standard_error.assign(text.begin(), text.end());
  return run;
}

class AnalyzeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-analyze is not built in " << VELKO_BUILD_DIR;
    // One second of interleaved stereo: 44100 frames with two samples each. Both channels get the
    // same 60 Hz sine at half of full scale.
    std::vector<float> tone(2 * 44100);
    for (std::size_t f = 0; f < 44100; ++f) {
      const float v = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 60.0 * static_cast<double>(f) / 44100));
      tone[2 * f] = v;
      tone[2 * f + 1] = v;
    }
    audio_fixtures::write_bytes(tone_, audio_fixtures::float_wav_bytes(tone, 2, 44100));
    audio_fixtures::write_bytes(silence_, audio_fixtures::float_wav_bytes(
                                              std::vector<float>(2 * 418950, 0.0f), 2, 44100));
    audio_fixtures::write_bytes(dusty_, audio_fixtures::float_wav_bytes(
                                            std::vector<float>(2 * 145530, 0.0f), 2, 44100));
  }

  // Runs in the scratch folder, so relative names such as nope.wav and velko_ml.log refer to files
  // there. If the tool cannot be run, the test is marked failed and gets an empty result.
  platform::ProcessOutput run(std::vector<std::string> arguments) {
    platform::Command command;
    command.program = kTool;
    command.arguments = std::move(arguments);
    command.working_dir = folder_.path();
    auto output = platform::run_process(command);
    EXPECT_TRUE(output.has_value());
    return output ? *output : platform::ProcessOutput{};
  }

  // Must come before the paths below, which are built from it in order of declaration.
  ScratchFolder folder_;
  stdfs::path tone_ = folder_ / "k.wav";
  stdfs::path silence_ = folder_ / "groove_100bpm.wav";  // 9.5 s
  stdfs::path dusty_ = folder_ / "dusty_loop_92bpm.wav";  // 3.3 s
};

TEST_F(AnalyzeTool, DecodePrintsTheShapeOfEachFile) {
  const auto fast = run({"decode", tone_.string()});
  EXPECT_EQ(fast.status.exit_code, 0);
  EXPECT_EQ(fast.standard_output,
            "rate=44100 channels=2 frames=44100 peaks=2048 type=OneShot loop=none\n");

  // The tempo cannot come from the samples, which are all zero; the file's name says 100 bpm and
  // its length has to fit. Four bars of four beats at 100 bpm last 16 * 0.6 = 9.6 s, and 9.5 s is
  // 0.990 of that.
  const auto full = run({"decode", "--full", "--peaks", "16", silence_.string()});
  EXPECT_EQ(full.status.exit_code, 0) << full.standard_error;
  EXPECT_EQ(full.standard_output,
            "rate=44100 channels=2 frames=418950 peaks=16 type=OneShot loop=true confidence=0.85 "
            "bpm=100 bars=4 bpm_confidence=0.990\n");
}

TEST_F(AnalyzeTool, FailuresGoToStandardErrorWithStatusOne) {
  const auto missing = run({"decode", "nope.wav", tone_.string()});
  EXPECT_EQ(missing.status.exit_code, 1);
  EXPECT_TRUE(missing.standard_error.starts_with("open(nope.wav): No such file or directory"))
      << missing.standard_error;
  // The other file is still decoded.
  EXPECT_TRUE(missing.standard_output.starts_with("rate=44100")) << missing.standard_output;

  // Status 2 is for a wrong command line: no files, features without --out, an unknown command.
  // Status 1 means that a file failed.
  EXPECT_EQ(run({"decode"}).status.exit_code, 2);
  EXPECT_EQ(run({"features", tone_.string()}).status.exit_code, 2);
  EXPECT_EQ(run({"shuffle", tone_.string()}).status.exit_code, 2);
}

TEST_F(AnalyzeTool, LoopPrintsTheVerdict) {
  // The second file does not fit the 92 bpm in its name: a bar of four beats lasts about 2.61 s,
  // so its 3.3 s make about 1.27 bars.
  const auto loop = run({"loop", silence_.string(), dusty_.string()});
  EXPECT_EQ(loop.status.exit_code, 0);
  EXPECT_EQ(loop.standard_output,
            "is_loop=true confidence=0.85 bpm=100 bars=4 bpm_confidence=0.990\n"
            "is_loop=false confidence=0.00 bpm=none bars=none bpm_confidence=0.000\n");
}

TEST_F(AnalyzeTool, FeaturesAreTheDecodersFeaturesAsLittleEndianFloats) {
  const stdfs::path out = folder_ / "features.bin";
  const auto result = run({"features", "--out", out.string(), tone_.string(), silence_.string()});
  ASSERT_EQ(result.status.exit_code, 0) << result.standard_error;
  const std::vector<std::uint8_t> bytes = audio_fixtures::read_bytes(out);
  // Two files with 4096 values of 4 bytes each, written in argument order without a header.
  ASSERT_EQ(bytes.size(), 2u * 4096u * 4u);

  const auto decoded = audio::decode::decode_audio_file_with_mode(tone_, 8, nullptr, true);
  ASSERT_TRUE(decoded.has_value());
  const auto& c = audio::ml::features::kConstants;
  const auto expected = audio::ml::features::extract_mel_features(
      *decoded->samples, decoded->channels, decoded->sample_rate,
      audio::ml::features::build_mel_filterbank(c.n_fft, c.n_mels, c.sample_rate, c.f_min, c.f_max));
  for (std::size_t i = 0; i < 4096; ++i) {
    // Puts the value together byte by byte, so the check does not depend on this machine's byte
    // order. The top byte is cast first because a byte is promoted to int, and 0xbf << 24 does not
    // fit in one.
    const std::uint32_t bits = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                               static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    // Compares without a tolerance: the tool has to arrive at exactly the floats computed here.
    ASSERT_EQ(value, expected[i]) << "value " << i;
  }
  // The silent file's features are all -1.
  for (std::size_t i = 4096; i < 8192; ++i) {
    // -1.0f is 0xbf800000, stored as 00 00 80 bf, so the fourth byte of a value is 0xbf.
    ASSERT_EQ(bytes[4 * i + 3], 0xbf) << "value " << i;
  }
}

TEST_F(AnalyzeTool, ClassifyWithAnUnloadableModelFallsBackToTheRules) {
  const stdfs::path bad = folder_ / "bad.onnx";
  audio_fixtures::write_bytes(bad, std::vector<std::uint8_t>(64, 0x5a));
  const auto result = run({"classify", "--embedded-model", bad.string(), tone_.string()});
  EXPECT_EQ(result.status.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output,
            "Kick confidence=1.000 kick=1.000 snare=0.000 hihat=0.000 oneshot=0.000\n");
  const std::vector<std::uint8_t> log = audio_fixtures::read_bytes(folder_ / "velko_ml.log");
  const std::string text(log.begin(), log.end());
  // Start and end are checked separately, because the loader's own error text stands between them.
  EXPECT_TRUE(text.starts_with("[ML] Trying embedded model...\n[ML] Failed to load embedded model: "))
      << text;
  EXPECT_TRUE(text.ends_with("\n[ML] No model found, using heuristics\n")) << text;
}

// A 2 GiB WAV (over three hours of CD audio, as a sparse file) is refused
// from its header: the tool stays small and says why.
TEST_F(AnalyzeTool, AFileTooLongToLoadIsRefusedWithoutDecodingIt) {
  const stdfs::path long_wav = folder_ / "long.wav";
  constexpr std::uint64_t kFileBytes = 2ull << 30;
  // Writes no samples, but the header announces the rest of the 2 GiB after its 44 bytes. At 4 *
  // 44100 = 176400 bytes per second that is about 12174 s, the 3h22m in the message.
  audio_fixtures::write_bytes(long_wav, audio_fixtures::wav_bytes(1, 16, 2, 44100, {}, kFileBytes - 44));
  // Extends the file to the announced size with a hole, which takes up hardly any disk space.
  ASSERT_EQ(::truncate(long_wav.c_str(), static_cast<off_t>(kFileBytes)), 0) << std::strerror(errno);

  const MeasuredRun run = run_measured({"decode", long_wav.string()}, folder_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "File too long to load: 3h22m (limit 30m)\n");
  // An unmeasured -1 would pass the upper limit below, so it is ruled out first.
  EXPECT_GT(run.peak_rss_kib, 0) << "the tool's memory was not measured";
  EXPECT_LT(run.peak_rss_kib, 100 * 1024) << "peak resident memory in KiB";
}

// Named pipes, devices and folders with an audio file's name are refused at
// once instead of blocking the tool in open or read.
TEST_F(AnalyzeTool, OnlyRegularFilesAreDecoded) {
  // Opening a pipe that has no writer would block, and reading /dev/zero through the link would
  // not end.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0) << std::strerror(errno);
  stdfs::create_directory(folder_ / "dir.wav");
  stdfs::create_symlink("/dev/zero", folder_ / "zero.wav");
  platform::Command command;
  command.program = kTool;
  command.arguments = {"decode", "fifo.wav", "dir.wav", "zero.wav"};
  command.working_dir = folder_.path();
  // Turns a blocked tool into a failed check instead of a test run that hangs.
  command.time_limit = std::chrono::seconds(20);
  const auto output = platform::run_process(command);
  ASSERT_TRUE(output.has_value());
  EXPECT_FALSE(output->timed_out);
  EXPECT_EQ(output->status.exit_code, 1);
  // One line per argument: the first refusal does not keep the tool from looking at the others.
  EXPECT_EQ(output->standard_error,
            "Not a regular file: fifo.wav\nNot a regular file: dir.wav\nNot a regular file: zero.wav\n");
}

// ONNX Runtime keeps a telemetry folder of its own in the user's home
// (~/.cache/Microsoft/DeveloperTools) unless told not to: a classification
// on a fresh home leaves the home as it was.
TEST_F(AnalyzeTool, ClassifyingWritesNothingIntoTheHome) {
  const stdfs::path home = folder_ / "home";
  stdfs::create_directory(home);
  platform::Command command;
  command.program = kTool;
  command.arguments = {"classify", tone_.string()};
  command.working_dir = folder_.path();
  // The XDG variables are set as well, since inherited ones could point outside this home, and
  // files written there would go unnoticed.
  command.extra_environment = {{"HOME", home.string()},
                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                               {"XDG_CACHE_HOME", (home / ".cache").string()},
                               {"XDG_DATA_HOME", (home / ".local/share").string()}};
  const auto output = platform::run_process(command);
  ASSERT_TRUE(output.has_value());
  ASSERT_EQ(output->status.exit_code, 0) << output->standard_error;
  // Collects whatever is found, so that a failure names the files and folders left behind.
  std::vector<std::string> left;
  for (const auto& entry : stdfs::recursive_directory_iterator(home)) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace
