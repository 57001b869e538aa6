// The pads, loops and scenes rows in the real program: started in tmux on a
// demo kit with a saved session that assigns two pads, the CREATE body
// splits and the rows show the pads' names, their labels and colours.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "platform/process.hpp"
#include "support/tmux_harness.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TmuxHarness;

const std::string kProgram = std::string(VELKO_BUILD_DIR) + "/velko-sampler";
const std::string kDemoKitTool = std::string(VELKO_BUILD_DIR) + "/make_demo_kit";
constexpr auto kWait = 20s;
constexpr std::string_view kReleaseFile = "velko-released";

// The ten boxes of a 120-column row: 12 characters each.
std::vector<std::string> boxes_of(const std::string& row) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < row.size();) {
    const core::Utf8Step step = core::decode_utf8_step(std::string_view(row).substr(i));
    characters.push_back(row.substr(i, step.length));
    i += step.length;
  }
  std::vector<std::string> boxes(10);
  for (std::size_t i = 0; i < characters.size() && i / 12 < boxes.size(); ++i) boxes[i / 12] += characters[i];
  return boxes;
}

// The inner text of a box row, trailing blanks dropped: "║Kick A    ║" → "Kick A".
std::string inner(const std::string& box) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < box.size();) {
    const core::Utf8Step step = core::decode_utf8_step(std::string_view(box).substr(i));
    characters.push_back(box.substr(i, step.length));
    i += step.length;
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) text += characters[i];
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class CreateRowsE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = stdfs::temp_directory_path() / ("velko-create-rows-e2e-" + std::to_string(::getpid()));
    stdfs::remove_all(demo_);
    platform::Command command;
    command.program = kDemoKitTool;
    command.arguments = {demo_.string()};
    command.time_limit = 60s;
    const auto made = platform::run_process(command);
    demo_ready_ = made && made->succeeded();
  }
  static void TearDownTestSuite() { stdfs::remove_all(demo_); }

  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(stdfs::exists(kProgram)) << kProgram;
    ASSERT_TRUE(demo_ready_) << "make_demo_kit failed";
  }

  static stdfs::path demo_;
  static bool demo_ready_;
};

stdfs::path CreateRowsE2e::demo_;
bool CreateRowsE2e::demo_ready_ = false;

TEST_F(CreateRowsE2e, TwoSavedPadsShowInTheRowsUnderTheBody) {
  // The pane waits until the session file is written into its HOME.
  const std::string command = "while [ ! -e \"$HOME/../" + std::string(kReleaseFile) +
                              "\" ]; do sleep 0.02; done; exec " + kProgram + " --no-update-check '" +
                              demo_.string() + "'";
  TmuxHarness pane(command, {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const stdfs::path config = pane.home() / ".config" / "Velko Zuzuzir";
  stdfs::create_directories(config);
  std::ofstream(config / "state.json")
      << R"({"drum_pads":[{"path":")" << (demo_ / "kick_01.wav").string() << R"(","name":"Kick A"},)"
      << R"({"path":null,"name":null},{"path":null,"name":null},{"path":")" << (demo_ / "loop_120bpm.wav").string()
      << R"(","name":"Loop B"}]})";
  std::ofstream(pane.folder() / kReleaseFile).flush();

  ASSERT_TRUE(pane.wait_for_text("Kick A", kWait)) << ::testing::PrintToString(pane.capture());
  pane.send_keys({"Escape"});  // ends the logo intro if it still runs
  // The label rows of the three rows, top to bottom: pads, loops, scenes,
  // once all thirty boxes are drawn.
  const std::vector<std::string> labels{"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]", "[0]"};
  auto label_rows_of = [&labels](const TmuxHarness::Screen& s) {
    std::vector<std::size_t> rows;
    for (std::size_t y = 0; y < s.size(); ++y) {
      const auto boxes = boxes_of(s[y]);
      bool all = true;
      for (std::size_t i = 0; i < labels.size(); ++i) all = all && inner(boxes[i]) == labels[i];
      if (all) rows.push_back(y);
    }
    return rows;
  };
  const auto screen =
      pane.wait_for([&](const TmuxHarness::Screen& s) { return label_rows_of(s).size() == 3; }, kWait);
  ASSERT_TRUE(screen) << ::testing::PrintToString(pane.capture());
  const std::vector<std::size_t> label_rows = label_rows_of(*screen);
  for (const std::size_t y : label_rows) {
    const auto name_boxes = boxes_of((*screen)[y + 1]);
    for (std::size_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << y << " box " << i);
      const bool pads = y == label_rows[0];
      EXPECT_EQ(inner(name_boxes[i]), pads && i == 0 ? "Kick A" : pads && i == 3 ? "Loop B" : "---");
    }
  }
  // Box 1 is selected on the focused pads row: the double border; box 2 has
  // no sample: the plain one.
  const auto pads_top = boxes_of((*screen)[label_rows[0] - 1]);
  EXPECT_TRUE(pads_top[0].starts_with("╔"));
  EXPECT_TRUE(pads_top[1].starts_with("┌"));
  EXPECT_TRUE(pads_top[3].starts_with("╭"));

  const auto coloured = pane.capture({.escapes = true});
  const std::string all = [&] {
    std::string text;
    for (const std::string& row : coloured) text += row + "\n";
    return text;
  }();
  EXPECT_NE(all.find("38;2;255;255;255m╔"), std::string::npos);
  EXPECT_NE(all.find("38;2;235;238;255mKick A"), std::string::npos);
}

}  // namespace
