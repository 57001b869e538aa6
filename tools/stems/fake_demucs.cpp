// velko-fake-demucs: a stand-in for the stem-separation tool, for tests and
// checks by hand. It answers the tool's interface ("--help"; "-n htdemucs
// -o OUT SOURCE") and writes, for a separation, one second of float stereo
// at 44.1 kHz per stem: 0.1 for vocals, 0.2 drums, 0.3 bass, 0.4 other.
//
// The file `mode` beside the executable chooses its behaviour:
//   ok           (also when missing) work as the tool does
//   fail         write "fake separation failed" to standard error, exit 1
//   hang         start a child, then both wait until killed
//   slow         wait 3 s, then work
//   three-files  leave out other.wav
//   help-fail    "--help" exits 1
// It records beside itself: `args` (one argument a line), `stdin` (where its
// standard input leads), `pids` (its own and its child's, one a line),
// `runs` (separations started) and `help_runs` (probes answered).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path own_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(fs::path("."));
  return self.parent_path();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

void append_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

void count(const fs::path& path) {
  const std::string current = read_text(path);
  const long value = current.empty() ? 0 : std::stol(current);
  write_text(path, std::to_string(value + 1) + "\n");
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// One second of a constant level, 32-bit float stereo at 44.1 kHz.
bool write_stem(const fs::path& path, float level) {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint32_t kFrames = kRate;
  const std::uint32_t data_bytes = kFrames * kChannels * 4;
  std::string out;
  out += "RIFF";
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 3);  // IEEE float
  put_u16(out, kChannels);
  put_u32(out, kRate);
  put_u32(out, kRate * kChannels * 4);
  put_u16(out, kChannels * 4);
  put_u16(out, 32);
  out += "data";
  put_u32(out, data_bytes);
  std::array<char, 4> sample{};
  std::memcpy(sample.data(), &level, 4);
  for (std::uint32_t i = 0; i < kFrames * kChannels; ++i) out.append(sample.data(), 4);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

std::string stdin_target() {
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/self/fd/0", error);
  return error ? std::string("unknown") : target.string();
}

[[noreturn]] void hang(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    while (true) ::pause();
  }
  append_text(folder / "pids", std::to_string(::getpid()) + "\n" + std::to_string(child) + "\n");
  while (true) ::pause();
}

int separate(const fs::path& folder, const std::string& mode, const std::vector<std::string>& args) {
  if (args.size() != 5 || args[0] != "-n" || args[1] != "htdemucs" || args[2] != "-o") {
    std::cerr << "usage: demucs -n htdemucs -o OUTPUT SOURCE\n";
    return 2;
  }
  const fs::path output = args[3];
  const fs::path source = args[4];
  std::cerr << "fake demucs: separating " << source.string() << "\n";
  if (mode == "fail") {
    std::cerr << "fake separation failed\n";
    return 1;
  }
  if (mode == "hang") hang(folder);
  if (mode == "slow") ::sleep(3);
  std::error_code error;
  if (!fs::exists(source, error)) {
    std::cerr << "no such source: " << source.string() << "\n";
    return 1;
  }
  const fs::path stems = output / "htdemucs" / source.stem();
  fs::create_directories(stems, error);
  if (error) {
    std::cerr << "cannot create " << stems.string() << "\n";
    return 1;
  }
  bool written = write_stem(stems / "vocals.wav", 0.1f) && write_stem(stems / "drums.wav", 0.2f) &&
                 write_stem(stems / "bass.wav", 0.3f);
  if (mode != "three-files") written = written && write_stem(stems / "other.wav", 0.4f);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = own_folder();
  const std::string mode = read_text(folder / "mode");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    count(folder / "help_runs");
    std::cout << "usage: demucs -n MODEL -o OUTPUT SOURCE\n";
    return mode == "help-fail" ? 1 : 0;
  }
  std::string lines;
  for (const std::string& arg : args) lines += arg + "\n";
  write_text(folder / "args", lines);
  write_text(folder / "stdin", stdin_target() + "\n");
  if (mode != "hang") write_text(folder / "pids", std::to_string(::getpid()) + "\n");
  count(folder / "runs");
  return separate(folder, mode, args);
}
