// The host application end to end: its window, the program in its terminal,
// the keys, the factory packs, the single instance and its actions. Each test
// has an X server and a session bus of its own (host_session.hpp); the real
// program runs in the test services' environment, stand-ins are shell
// scripts beside a copy of the host.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <regex>
#include <set>
#include <sstream>

#include "host/host_session.hpp"
#include "host/launch_plan.hpp"
#include "support/fake_http.hpp"
#include "support/test_services.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using host_test::HostSession;

// Anchored at both ends, so that the "About Velko Zuzuzir" window does not count as a host window.
constexpr const char* kWindowName = "^Velko Zuzuzir$";
// How long the host's first window may take: GTK's start in the sanitizer
// build takes over ten seconds when the machine is busy.
constexpr auto kWindowWait = 30s;

// A macro and not a function, because FAIL and ASSERT_EQ return from the function they stand in:
// here they must end the test itself. The do/while makes the two checks one statement.
#define REQUIRE_HOST(session)                                                           \
  do {                                                                                  \
    if (!stdfs::exists(host_test::built_host())) FAIL() << host_test::kHostNotBuilt;   \
    ASSERT_EQ((session).start_error(), "");                                             \
  } while (false)

stdfs::path config_dir(const HostSession& session) { return session.home() / ".config" / "Velko Zuzuzir"; }
stdfs::path data_dir(const HostSession& session) { return session.home() / "Documents" / "Velko Zuzuzir"; }

// A line break at the end adds no empty line: "a\nb\n" gives two lines, and an empty text gives
// none. The tests' exact line counts rest on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the host started last, standard output only. A file that does not exist yet counts as
// empty, so this can be polled from the start.
std::string output_of(const HostSession& session) { return host_test::read_file(session.host_output()).value_or(""); }

bool file_exists(const stdfs::path& path) {
  std::error_code ignored;
  return stdfs::exists(path, ignored);
}

// A file that a stand-in has written and finished (its last byte a line break).
std::optional<std::string> wait_for_written(const stdfs::path& path, std::chrono::milliseconds timeout) {
  std::optional<std::string> text;
  host_test::wait_until(
      [&] {
        // The shell creates the target of a redirection empty before the command writes to it, so
        // the file's existence alone would let a reader in too early.
        text = host_test::read_file(path);
        return text && !text->empty() && text->back() == '\n';
      },
      timeout);
  return text;
}

// Whether the program that the host started (a child of the host) runs its
// input thread: then its start-up, logo intro included, is over and its main
// loop reads the keys.
bool program_reads_keys(pid_t host) {
  std::error_code ec;
  for (const auto& process : stdfs::directory_iterator("/proc", ec)) {
    const std::string stat = host_test::read_file(process.path() / "stat").value_or("");
    // The line reads like "812 (velko-sampler) S 790 ...". The name may itself contain spaces and
    // brackets, so the fields are taken after the last bracket: state "S", then parent 790.
    // Entries of /proc that are no process, or that have just ended, give an empty text and are
    // skipped.
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(after_name + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != host) continue;
    for (const auto& task : stdfs::directory_iterator(process.path() / "task", ec)) {
      // Each thread has its own name in task/<id>/comm, followed by a line break. Renaming the
      // thread in the program would make wait_for_ready_program() time out.
      if (host_test::read_file(task.path() / "comm") == "input\n") return true;
    }
  }
  return false;
}

// The host's window, once the real program in it reads its keys.
std::optional<std::string> wait_for_ready_program(const HostSession& session, const host_test::Child& host) {
  auto window = session.wait_for_window(kWindowName, kWindowWait);
  if (!window) return std::nullopt;
  if (!host_test::wait_until([&] { return program_reads_keys(host.pid()); }, 30s)) return std::nullopt;
  return window;
}

// --- the splash, as the window shows it -----------------------------------

struct Rgb {
  int r, g, b;
};

// Each channel is compared by itself. With the background (8, 10, 18) and tolerance 4, red may be
// 4 to 12, green 6 to 14 and blue 14 to 22.
bool near(const unsigned char* pixel, Rgb colour, int tolerance) {
  return std::abs(pixel[0] - colour.r) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
         std::abs(pixel[2] - colour.b) <= tolerance;
}

struct SplashLook {
  double background_share = 0;
  int logo_pixels = 0;
  int text_pixels_below_logo = 0;

  // All three must hold in the same frame: an empty dark window passes the first test but has no
  // logo, and a logo without text below it fails the last. In an 800 by 600 window the share of
  // 0.6 means 288000 of 480000 pixels.
  bool is_splash() const { return background_share >= 0.6 && logo_pixels >= 200 && text_pixels_below_logo >= 20; }
};

// Takes a frame of tightly packed RGB, width * height * 3 bytes, with both sizes above zero. The
// first pass counts background and logo and finds the lowest row with a logo pixel; the second
// needs that row and so cannot be merged into the first.
SplashLook look_at(const std::vector<unsigned char>& frame, int width, int height) {
  constexpr Rgb kBackground{8, 10, 18};
  constexpr Rgb kLogo{0, 255, 200};
  constexpr Rgb kText{235, 238, 255};
  SplashLook look;
  long background = 0;
  int last_logo_row = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Three bytes a pixel, row by row: in a frame 800 wide, x = 5 in row 2 starts at byte (2 *
      // 800 + 5) * 3 = 4815.
      const unsigned char* pixel = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
      if (near(pixel, kBackground, 4)) ++background;
      if (near(pixel, kLogo, 12)) {
        ++look.logo_pixels;
        last_logo_row = y;
      }
    }
  }
  look.background_share = static_cast<double>(background) / (static_cast<double>(width) * height);
  // Without a logo last_logo_row is still -1 and the loop does not run, so text elsewhere in the
  // frame is not counted.
  for (int y = last_logo_row + 1; last_logo_row >= 0 && y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (near(&frame[(static_cast<std::size_t>(y) * width + x) * 3], kText, 12)) ++look.text_pixels_below_logo;
    }
  }
  return look;
}

// The splash is too brief to be caught by looking at the live window, so the screen is recorded
// and searched afterwards. The window's place is not known when recording starts; that is why the
// whole screen is taken and cropped on decoding.
TEST(HostWindow, Splash_shows_in_one_window_of_at_least_800_by_600) {
  VELKO_REQUIRE_TEST_SERVICES();
  HostSession session;
  REQUIRE_HOST(session);

  // The whole screen is recorded from before the host starts, losslessly.
  const stdfs::path recording = session.folder() / "screen.mkv";
  // -draw_mouse 0 keeps the pointer out of the counted pixels. -flush_packets 1 sends packets to
  // the file as they come, so a size above zero shows that recording is under way before the host
  // starts.
  host_test::Child& recorder =
      session.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30", "-video_size",
                     "1280x800", "-i", session.display(), "-t", "10", "-c:v", "ffv1", "-flush_packets", "1", recording.string()});
  ASSERT_TRUE(host_test::wait_until([&] { return file_exists(recording) && stdfs::file_size(recording) > 0; }, 10s))
      << "ffmpeg did not start recording";

  host_test::Child& host = session.start_host();
  const auto window = session.wait_for_window(kWindowName, kWindowWait);
  ASSERT_TRUE(window) << output_of(session);
  EXPECT_EQ(session.windows_named(kWindowName).size(), 1U);
  const auto geometry = session.geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_GE(geometry->width, 800);
  EXPECT_GE(geometry->height, 600);
  // The recording stops by itself after 10 s and is complete only once ffmpeg has ended. An empty
  // optional does not equal 0, so a timeout fails here just as an error status does.
  ASSERT_EQ(recorder.wait_for_exit(30s), 0);
  EXPECT_TRUE(host.running());

  // The window's part of each frame, in order, until one shows the splash.
  const int width = std::min(geometry->width, 1280 - geometry->x);
  // The crop must stay inside the 1280 by 800 screen: a window 600 high at y = 300 is cut to 800 -
  // 300 = 500 rows.
  const int height = std::min(geometry->height, 800 - geometry->y);
  // The frames come over fd 3, the report pipe. Raw video has no headers, so each block of width *
  // height * 3 bytes is exactly one frame, provided the buffer has the cropped size.
  host_test::Child& decoder = session.start(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", recording.string(), "-vf",
       "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(geometry->x) + ":" +
           std::to_string(geometry->y),
       "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:3"},
      std::nullopt, true);
  std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height * 3);
  SplashLook best;
  bool found = false;
  // 30 frames a second for 10 s make 300 frames at most. A failed read, at the decoder's end or
  // after 30 s, stops the search earlier.
  for (int index = 0; index < 30 * 10 && !found; ++index) {
    if (!decoder.read_reported_bytes(reinterpret_cast<char*>(frame.data()), frame.size(), 30s)) break;
    const SplashLook look = look_at(frame, width, height);
    // `best` serves the failure message alone: it tells a splash that nearly passed from one that
    // was not drawn.
    if (look.logo_pixels > best.logo_pixels) best = look;
    found = look.is_splash();
  }
  ASSERT_TRUE(found) << "no frame showed the splash; the best had background " << best.background_share
                     << ", logo pixels " << best.logo_pixels << ", text pixels " << best.text_pixels_below_logo;

  // The frame is kept for a look by eye.
  const stdfs::path kept = stdfs::path(VELKO_BUILD_DIR) / "tests" / "host" / "splash.png";
  stdfs::create_directories(kept.parent_path());
  const stdfs::path raw = session.folder() / "splash.rgb";
  // The loop stops on the matching frame without reading another, so `frame` still holds it. The
  // picture goes to the build folder because the session's folder is deleted at the end of the
  // test.
  host_test::write_file(raw, std::string(frame.begin(), frame.end()));
  const auto saved = session.run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                  "rgb24", "-video_size", std::to_string(width) + "x" + std::to_string(height), "-i",
                                  raw.string(), kept.string()});
  EXPECT_EQ(saved.status, 0) << saved.output;
}

TEST(HostWindow, the_program_quits_from_its_own_keys_and_saves_its_session) {
  VELKO_REQUIRE_TEST_SERVICES();
  HostSession session;
  REQUIRE_HOST(session);
  host_test::Child& host = session.start_host();
  const auto window = wait_for_ready_program(session, host);
  ASSERT_TRUE(window) << output_of(session);

  // The quit dialog, its "Yes" and Enter.
  ASSERT_TRUE(session.send_keys(*window, {"Escape", "ctrl+c", "Right", "Return"}));
  EXPECT_EQ(host.wait_for_exit(10s), 0) << output_of(session);
  // No wait is needed here: the host ends after the program has quit by itself, so the session
  // must already be saved. In the next test the host may end first.
  EXPECT_TRUE(file_exists(config_dir(session) / "state.json"));
  EXPECT_TRUE(stdfs::is_directory(data_dir(session)));
}

TEST(HostWindow, closing_the_window_ends_the_host_while_the_program_saves_its_session) {
  VELKO_REQUIRE_TEST_SERVICES();
  HostSession session;
  REQUIRE_HOST(session);
  host_test::Child& host = session.start_host();
  const auto window = wait_for_ready_program(session, host);
  ASSERT_TRUE(window) << output_of(session);
  // Without this check a state.json written during start-up would pass for the one saved on
  // closing.
  ASSERT_FALSE(file_exists(config_dir(session) / "state.json"));

  ASSERT_TRUE(session.request_close(*window));
  EXPECT_EQ(host.wait_for_exit(5s), 0) << output_of(session);
  // The hung-up program shuts down by itself and saves.
  EXPECT_TRUE(host_test::wait_until([&] { return file_exists(config_dir(session) / "state.json"); }, 20s));
}

// --- the launch, through a stand-in program --------------------------------

constexpr const char* kRecordingStandIn =
    R"(stty raw -echo; tr '\0' '\n' </proc/$$/environ >"$HOME/env"; printf '%s\n' "$@" >"$HOME/args"; )"
    R"(pwd >"$HOME/cwd"; dd bs=1 count=7 of="$HOME/keys" 2>/dev/null; exit 3)";

TEST(HostLaunch, the_program_gets_only_its_environment_its_folder_and_every_key) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle = host_test::host_with_stand_in(session, kRecordingStandIn);
  const stdfs::path start_folder = session.folder() / "started here";
  stdfs::create_directories(start_folder);
  // host::inherited_variables() decides below what becomes of these: a listed one must arrive with
  // its value, and one that is not listed must be missing from the program's environment.
  const host_test::Variables extra = {{"SECRET", "x"}, {"PULSE_SERVER", "unix:/nowhere"}, {"TMPDIR", "/tmp"}};
  host_test::Child& host = session.start_host(extra, {}, bundle / "velko-host", start_folder);
  const auto window = session.wait_for_window(kWindowName, kWindowWait);
  ASSERT_TRUE(window) << output_of(session);
  ASSERT_TRUE(wait_for_written(session.home() / "cwd", 10s)) << output_of(session);

  // Exactly the fixed entries, the listed variables this run has, and the
  // terminal's own VTE_VERSION.
  std::multiset<std::string> expected = {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=en_US.UTF-8",
                                         "HOME=" + session.home().string(), "VELKO_APP_BUNDLE=1"};
  // The same call with the same `extra` built the host's own environment, so the expected values
  // match what the host was given on this machine.
  for (const std::string& entry : session.host_environment(extra)) {
    const std::string name = entry.substr(0, entry.find('='));
    const auto listed = host::inherited_variables();
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) expected.insert(entry);
  }
  // A multiset, so that a variable passed twice shows up as a difference.
  std::multiset<std::string> seen;
  for (const std::string& line : lines_of(host_test::read_file(session.home() / "env").value_or(""))) {
    // The value depends on the installed VTE, so only the name is kept and counted.
    seen.insert(line.starts_with("VTE_VERSION=") ? "VTE_VERSION" : line);
  }
  EXPECT_EQ(seen.count("VTE_VERSION"), 1U);
  seen.erase("VTE_VERSION");
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(host_test::read_file(session.home() / "args"), data_dir(session).string() + "\n");
  EXPECT_EQ(host_test::read_file(session.home() / "cwd"), start_folder.string() + "\n");

  // The host binds none of these keys: they all reach the program.
  ASSERT_TRUE(session.send_keys(*window, {"ctrl+c", "F10", "ctrl+q"}));
  EXPECT_EQ(host.wait_for_exit(5s), 0) << output_of(session);
  EXPECT_EQ(host_test::read_file(session.home() / "keys"), std::string("\x03\x1b[21~\x11"));
}

TEST(HostLaunch, without_a_program_the_window_stays_empty_until_closed) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle = host_test::host_with_stand_in(session, "exit 0");
  // Leaves a bundle with the host alone, which is how the missing program is brought about.
  stdfs::remove(bundle / "velko-sampler");
  host_test::Child& host = session.start_host({}, {}, bundle / "velko-host");
  const auto window = session.wait_for_window(kWindowName, kWindowWait);
  ASSERT_TRUE(window);
  ASSERT_TRUE(host_test::wait_until(
      [&] { return output_of(session).find(host::kMissingProgramMessage) != std::string::npos; }, 10s));
  // The whole output is compared, so the message must come once and nothing else beside it.
  EXPECT_EQ(lines_of(output_of(session)), std::vector<std::string>{std::string(host::kMissingProgramMessage)});
  EXPECT_TRUE(host.running());
  EXPECT_FALSE(file_exists(data_dir(session)));

  ASSERT_TRUE(session.request_close(*window));
  EXPECT_EQ(host.wait_for_exit(5s), 0);
}

TEST(HostLaunch, a_killed_program_ends_the_host) {
  HostSession session;
  REQUIRE_HOST(session);
  // exec keeps the shell's pid, so the number written is that of the process the host itself
  // started, and the kill hits it directly.
  const stdfs::path bundle = host_test::host_with_stand_in(session, R"(echo $$ >"$HOME/pid"; exec sleep 600)");
  host_test::Child& host = session.start_host({}, {}, bundle / "velko-host");
  ASSERT_TRUE(session.wait_for_window(kWindowName, kWindowWait));
  const auto pid = wait_for_written(session.home() / "pid", 10s);
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(std::atoi(pid->c_str()), SIGKILL), 0);
  EXPECT_EQ(host.wait_for_exit(2s), 0);
}

TEST(HostLaunch, without_a_session_bus_the_host_runs_but_is_not_unique) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle =
      host_test::host_with_stand_in(session, R"(printf '%s\n' "$@" >>"$HOME/args"; exec sleep 600)");
  // The path names a socket that does not exist, so connecting fails. `extra` is applied last and
  // replaces the session's working bus address.
  const host_test::Variables no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session.folder() / "no-bus").string()}};
  host_test::Child& first = session.start_host(no_bus, {}, bundle / "velko-host");
  ASSERT_TRUE(session.wait_for_window(kWindowName, kWindowWait)) << output_of(session);
  host_test::Child& second = session.start_host(no_bus, {}, bundle / "velko-host");
  EXPECT_TRUE(host_test::wait_until([&] { return session.windows_named(kWindowName).size() == 2; }, 10s));
  // The script appends one line for each start, so two lines mean that both hosts started their
  // program.
  EXPECT_TRUE(host_test::wait_until(
      [&] { return lines_of(host_test::read_file(session.home() / "args").value_or("")).size() == 2; }, 10s));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

// --- the factory packs -----------------------------------------------------

TEST(HostPacks, the_packs_beside_the_host_are_installed_once) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle = host_test::host_with_stand_in(session, "exit 0");
  host_test::write_file(bundle / "factory_packs" / "Kit A" / "a.wav", "a");
  host_test::write_file(bundle / "factory_packs" / "Kit B" / "b.wav", "b");
  host_test::write_file(bundle / "factory_packs" / "README.md", "readme");
  stdfs::create_directories(bundle / "factory_packs" / ".hidden");

  EXPECT_EQ(session.start_host({}, {}, bundle / "velko-host").wait_for_exit(15s), 0);
  EXPECT_EQ(lines_of(output_of(session)),
            (std::vector<std::string>{"Copied factory pack: Kit A", "Copied factory pack: Kit B",
                                      "Factory packs installed successfully"}));
  const stdfs::path packs = data_dir(session) / "Packs";
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(packs)) names.insert(entry.path().filename().string());
  // README.md and .hidden are missing from the expected names: plain files and hidden folders are
  // not installed as packs.
  EXPECT_EQ(names, (std::set<std::string>{"Kit A", "Kit B", ".factory_packs_installed"}));
  EXPECT_EQ(host_test::read_file(packs / ".factory_packs_installed"), "1");
  EXPECT_EQ(host_test::read_file(packs / "Kit B" / "b.wav"), "b");

  // The second host has an output file of its own, so the empty text shows that this start copied
  // and reported nothing.
  EXPECT_EQ(session.start_host({}, {}, bundle / "velko-host").wait_for_exit(15s), 0);
  EXPECT_EQ(output_of(session), "");
}

TEST(HostPacks, a_packs_file_in_the_way_is_reported_and_the_program_starts_all_the_same) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle = host_test::host_with_stand_in(session, R"(printf '%s\n' "$@" >"$HOME/args")");
  host_test::write_file(bundle / "factory_packs" / "Kit A" / "a.wav", "a");
  // A regular file where the Packs folder belongs makes the copying fail; the checks below also
  // require that it is left in place.
  host_test::write_file(data_dir(session) / "Packs", "not a folder");

  EXPECT_EQ(session.start_host({}, {}, bundle / "velko-host").wait_for_exit(15s), 0);
  const std::vector<std::string> lines = lines_of(output_of(session));
  ASSERT_EQ(lines.size(), 1U) << output_of(session);
  EXPECT_TRUE(lines[0].starts_with("Error copying factory packs: ")) << lines[0];
  EXPECT_TRUE(stdfs::is_regular_file(data_dir(session) / "Packs"));
  EXPECT_EQ(host_test::read_file(session.home() / "args"), data_dir(session).string() + "\n");
}

// --- one instance, its actions --------------------------------------------

// A FIFO that nobody has opened for reading.
bool nobody_reads(const stdfs::path& fifo) {
  // Opening a FIFO for writing without blocking fails with ENXIO as long as no process has it open
  // for reading; a success therefore proves a reader. Other errors count as false.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ENXIO;
}

TEST(HostInstance, a_second_start_brings_the_window_forward_and_opens_nothing) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle =
      host_test::host_with_stand_in(session, R"(printf '%s\n' "$@" >>"$HOME/args"; exec sleep 600)");
  // A FIFO serves as the file handed over, because an open for reading would wait for a writer and
  // still be there to be noticed afterwards.
  const stdfs::path fifo = session.folder() / "handed.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A first start with a file opens the window as usual.
  host_test::Child& first = session.start_host({}, {fifo.string()}, bundle / "velko-host");
  ASSERT_TRUE(session.wait_for_window(kWindowName, kWindowWait)) << output_of(session);
  ASSERT_TRUE(wait_for_written(session.home() / "args", 10s));

  // The second host must end within 2 s with status 0. Windows are counted whether mapped or not,
  // so a hidden second one would be found too.
  for (const std::string& handed : {std::string("https://x.invalid/y"), fifo.string()}) {
    SCOPED_TRACE(handed);
    EXPECT_EQ(session.start_host({}, {handed}, bundle / "velko-host").wait_for_exit(2s), 0);
    EXPECT_EQ(session.windows_named(kWindowName).size(), 1U);
  }
  EXPECT_TRUE(nobody_reads(fifo));
  EXPECT_TRUE(first.running());
  // The program was started once, on the data folder only.
  EXPECT_EQ(host_test::read_file(session.home() / "args"), data_dir(session).string() + "\n");

  const host_test::CommandResult listed = session.call_actions("List");
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::set<std::string> actions;
  const std::regex quoted("'([^']*)'");
  for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), quoted); it != std::sregex_iterator();
       ++it) {
    // gdbus prints the names in single quotes, and group 1 is the text between them. The set makes
    // their order irrelevant.
    actions.insert((*it)[1]);
  }
  EXPECT_EQ(actions, (std::set<std::string>{"about", "check-for-updates"})) << listed.output;

  // The arguments of Activate are the action's name, its parameters (none) and the platform data
  // (empty).
  const host_test::CommandResult about = session.call_actions("Activate", {"about", "[]", "{}"});
  ASSERT_EQ(about.status, 0) << about.output;
  EXPECT_TRUE(session.wait_for_window("^About Velko Zuzuzir$", 10s));
}

// --- the update menu -------------------------------------------------------

constexpr const char* kUpdateDialogName = "^Check for Updates$";

test_support::HttpHandler release_feed(std::string manifest, std::function<void()> before_answer = {}) {
  // The handler keeps its own copy of the manifest, so it can outlive the caller's string.
  // `before_answer` runs for each manifest request and can hold the answer back; an empty function
  // is skipped.
  return [manifest = std::move(manifest), before_answer](const test_support::HttpRequest& request) {
    if (request.path != "/releases/latest.json") return test_support::HttpAnswer{.status = 404};
    if (before_answer) before_answer();
    return test_support::HttpAnswer{.body = manifest, .content_type = "application/json"};
  };
}

std::size_t manifest_requests(const test_support::FakeHttpServer& server) {
  std::size_t count = 0;
  for (const auto& logged : server.requests()) {
    if (logged.request.method == "GET" && logged.request.path == "/releases/latest.json") ++count;
  }
  return count;
}

// The menu item can be used: no check runs.
bool update_item_enabled(const HostSession& session) {
  // Describe answers with the enabled flag first, printed like "((true, ...". A failed call, as
  // before the host is on the bus, counts as not enabled, so this can be polled.
  const host_test::CommandResult described = session.call_actions("Describe", {"check-for-updates"});
  return described.status == 0 && described.output.find("(true,") != std::string::npos;
}

TEST(HostUpdates, a_newer_release_is_shown_at_start_and_again_from_the_menu) {
  VELKO_REQUIRE_TEST_SERVICES();
  HostSession session;
  REQUIRE_HOST(session);
  test_support::FakeHttpServer server(release_feed(R"({"version":"0.17.0","released":"2030-01-01"})"));
  host_test::Child& host = session.start_host({{"VELKO_STORAGE_BASE_URL", server.base_url()}});
  ASSERT_TRUE(wait_for_ready_program(session, host)) << output_of(session);

  const auto dialog = session.wait_for_window(kUpdateDialogName, 10s);
  ASSERT_TRUE(dialog);
  // The host asked once; the program inside the host never does.
  EXPECT_EQ(manifest_requests(server), 1U);
  EXPECT_NE(host_test::read_file(config_dir(session) / "update_cache.json").value_or("").find("\"0.17.0\""),
            std::string::npos);

  ASSERT_TRUE(session.request_close(*dialog));
  // The first dialog must be gone before the menu is used, or the wait below would find the old
  // one and pass without a new check.
  ASSERT_TRUE(host_test::wait_until([&] { return session.windows_named(kUpdateDialogName).empty(); }, 10s));
  ASSERT_TRUE(host_test::wait_until([&] { return update_item_enabled(session); }, 10s));
  ASSERT_EQ(session.call_actions("Activate", {"check-for-updates", "[]", "{}"}).status, 0);
  EXPECT_TRUE(session.wait_for_window(kUpdateDialogName, 10s));
  EXPECT_EQ(manifest_requests(server), 2U);
}

// Three kinds of failure behave alike: silent at start, one dialog when asked for. The cases share
// a session, so each host must have ended before the next starts, or the new one would hand over
// to it.
TEST(HostUpdates, a_failed_check_shows_nothing_until_the_menu_asks) {
  HostSession session;
  REQUIRE_HOST(session);
  const stdfs::path bundle = host_test::host_with_stand_in(session, "exec sleep 600");
  test_support::FakeHttpServer broken(release_feed("{not json"));
  test_support::FakeHttpServer empty([](const test_support::HttpRequest&) { return test_support::HttpAnswer{.status = 404}; });
  struct Case {
    const char* name;
    std::string base_url;
  };
  const std::vector<Case> cases = {
      {"server down", "http://127.0.0.1:9"},
      {"no manifest", empty.base_url()},
      {"a manifest that is no JSON", broken.base_url()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_test::Child& host = session.start_host({{"VELKO_STORAGE_BASE_URL", c.base_url}}, {}, bundle / "velko-host");
    ASSERT_TRUE(session.wait_for_window(kWindowName, kWindowWait));
    // The start-up check has ended when the menu item can be used again.
    ASSERT_TRUE(host_test::wait_until([&] { return update_item_enabled(session); }, 15s));
    // Checked only after the start-up check is over; earlier, the lack of a dialog would prove
    // nothing.
    EXPECT_TRUE(session.windows_named(kUpdateDialogName).empty());

    ASSERT_EQ(session.call_actions("Activate", {"check-for-updates", "[]", "{}"}).status, 0);
    EXPECT_TRUE(session.wait_for_window(kUpdateDialogName, 15s));
    EXPECT_EQ(session.windows_named(kUpdateDialogName).size(), 1U);
    ::kill(host.pid(), SIGTERM);
    // Any status will do, for instance 143 for an end by SIGTERM (128 + 15); an empty optional
    // means that the host is still running.
    EXPECT_TRUE(host.wait_for_exit(10s));
  }
}

TEST(HostUpdates, keys_reach_the_program_while_a_slow_check_runs) {
  HostSession session;
  REQUIRE_HOST(session);
  // Declared before the server whose handler writes to it, so it is destroyed after the server.
  std::atomic<bool> answered = false;
  test_support::FakeHttpServer slow(release_feed(R"({"version":"0.17.0","released":"2030-01-01"})", [&] {
    std::this_thread::sleep_for(5s);
    answered = true;
  }));
  const stdfs::path bundle = host_test::host_with_stand_in(session, kRecordingStandIn);
  host_test::Child& host = session.start_host({{"VELKO_STORAGE_BASE_URL", slow.base_url()}}, {}, bundle / "velko-host");
  const auto window = session.wait_for_window(kWindowName, kWindowWait);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_written(session.home() / "cwd", 10s));
  // Makes sure that the check has reached the server before keys are sent; otherwise they could
  // arrive before it began.
  ASSERT_TRUE(slow.wait_for_requests(1, 10s));

  ASSERT_TRUE(session.send_keys(*window, {"ctrl+c", "F10", "ctrl+q"}));
  // The limit of 4 s is shorter than the 5 s the answer is held back, so the keys must get through
  // without waiting for it. The flag checked next confirms that no answer had been given.
  ASSERT_TRUE(host_test::wait_until(
      [&] { return host_test::read_file(session.home() / "keys").value_or("").size() == 7; }, 4s));
  EXPECT_FALSE(answered.load());
  // The program's exit ends the host at once, the running check with it.
  EXPECT_EQ(host.wait_for_exit(4s), 0);
}

}  // namespace
