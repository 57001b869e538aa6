// End-to-end runs of velko-term-probe in tmux: the real takeover, splash,
// key decoding and restoration in a real terminal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tmux_harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::TmuxHarness;

const std::string kProbe = std::string(VELKO_BUILD_DIR) + "/velko-term-probe";
constexpr auto kWait = 10s;

// A file that cannot be opened gives an empty string. The tests therefore check that `before` is
// not empty before comparing it with `after`; two missing files would otherwise count as equal.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder for the files a pane's wrapper writes.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The process id keeps test processes running side by side apart, and the counter separates
    // folders made within one process.
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("velko-probe-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The pane's command: records `stty -g` before and after the probe, and
// ends with the probe's status.
std::string wrapped(const ScratchFolder& folder, const std::string& probe_command) {
  // In the command below, the probe's status is saved in s at once, because the second `stty`
  // overwrites $?.
  const std::string dir = folder.path().string();
  return "stty -g > '" + dir + "/before'; " + probe_command + "; s=$?; stty -g > '" + dir + "/after'; exit $s";
}

class TermProbeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without tmux skips these tests, but a missing probe is a failure, since it should
    // have been built.
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kProbe)) << kProbe;
  }
};

// Ends each row with a newline, so a search for text plus "\n" matches only at the end of a row.
std::string joined(const TmuxHarness::Screen& screen) {
  std::string all;
  for (const std::string& row : screen) all += row + "\n";
  return all;
}

TEST_F(TermProbeE2e, SplashInTrueColour) {
  TmuxHarness pane(kProbe);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const auto screen = pane.wait_for_text("Loading...", kWait);
  ASSERT_TRUE(screen);
  // Row 17 is read next, so a shorter screen has to stop the test here.
  ASSERT_GT(screen->size(), 17u);
  EXPECT_EQ((*screen)[17], std::string(45, ' ') + "Loading...");
  const std::string coloured = joined(pane.capture({.escapes = true}));
  // 38;2 sets the text colour and 48;2 the background, each followed by red, green and blue.
  EXPECT_NE(coloured.find("38;2;0;255;200"), std::string::npos);
  EXPECT_NE(coloured.find("48;2;8;10;18"), std::string::npos);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "1");
  pane.send_keys({"q"});  // the first key ends the splash; q quits at once
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(TermProbeE2e, SplashDowngradedFor256Colours) {
  // The variables stand in front of the command, so they apply to the probe alone and steer its
  // choice of colours.
  TmuxHarness pane("TERM_PROGRAM=Apple_Terminal TERM_PROGRAM_VERSION=455 " + kProbe);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
  const std::string coloured = joined(pane.capture({.escapes = true}));
  // No direct colours may be left. Index 50 is 16 + 36*0 + 6*5 + 4 in the 256-colour cube, usually
  // 0,255,215, close to the 0,255,200 of the true-colour splash. Index 232 is the darkest grey,
  // 8,8,8, in place of 8,10,18.
  EXPECT_EQ(coloured.find("38;2;"), std::string::npos);
  EXPECT_EQ(coloured.find("48;2;"), std::string::npos);
  EXPECT_NE(coloured.find("38;5;50"), std::string::npos);   // the logo
  EXPECT_NE(coloured.find("38;5;255"), std::string::npos);  // "Loading..."
  EXPECT_NE(coloured.find("48;5;232"), std::string::npos);  // the background
}

TEST_F(TermProbeE2e, ListsKeysAndRestoresTheTerminal) {
  ScratchFolder files;
  TmuxHarness probe(wrapped(files, kProbe));
  ASSERT_TRUE(probe.started()) << probe.start_error();
  ASSERT_TRUE(probe.wait_for_text("Loading...", kWait));
  // C-c is sent as a key among the others: if it still raised a signal, the probe would end before
  // listing A.
  probe.send_keys({"x", "Up", "C-c", "A"});
  // Waits for the last key's line, so the earlier ones are on the screen by then.
  const auto screen = probe.wait_for_text("press Char(A) Shift", kWait);
  ASSERT_TRUE(screen) << joined(probe.capture());
  const std::string text = joined(*screen);
  const std::vector<std::string> expected = {"press Char(x) -", "press Up -", "press Char(c) Ctrl",
                                             "press Char(A) Shift"};
  std::size_t at = 0;
  for (const std::string& line : expected) {
    // Searching from the previous match also checks the order of the lines.
    const std::size_t found = text.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
    at = found;
  }
  probe.send_keys({"q"});
  EXPECT_EQ(probe.wait_for_exit(kWait), 0);
  EXPECT_EQ(probe.pane_format("#{alternate_on}"), "0");
  const std::string before = read_file(files.path() / "before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(read_file(files.path() / "after"), before);
}

TEST_F(TermProbeE2e, FailedTakeoverLeavesTheTerminalAsItWas) {
  for (const std::string step : {"raw", "alt", "size", "splash"}) {
    SCOPED_TRACE(step);
    ScratchFolder files;
    TmuxHarness probe(wrapped(files, kProbe + " --fail-at=" + step));
    ASSERT_TRUE(probe.started()) << probe.start_error();
    // The wrapper passes on the probe's own status, so the 1 comes from the probe and not from
    // `stty`.
    EXPECT_EQ(probe.wait_for_exit(kWait), 1);
    EXPECT_EQ(probe.pane_format("#{alternate_on}"), "0");
    EXPECT_TRUE(probe.wait_for_text("Error: ", kWait, {.history = true})) << joined(probe.capture());
    const std::string before = read_file(files.path() / "before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file(files.path() / "after"), before);
  }
}

}  // namespace
