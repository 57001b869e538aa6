// The project keys and the settings dialog in the real program, in tmux:
// a session named "demo" saved, replaced by a new project and loaded again
// (the load's notice replacing the new project's), the overwrite question,
// a project file broken after listing; and the settings' Encoder row
// following a system ffmpeg that answers, fails or hangs, without holding up
// the frames.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"

namespace {

using namespace run_e2e;

// The screen as text, for failure messages.
std::string dump(TmuxHarness& pane) {
  std::string text;
  for (const std::string& row : pane.capture()) text.append(row).append("\n");
  return text;
}

class ProjectSettingsE2e : public RunE2e {
 protected:
  static stdfs::path projects(const TmuxHarness& pane) {
    return pane.home() / "Documents" / "Velko Zuzuzir" / "Projects";
  }
  // Past the logo intro, which takes the first key, to the pads screen's
  // key hints (their start fits any width).
  static void wait_for_screen(TmuxHarness& pane) {
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << dump(pane);
    pane.send_keys({"x"});
    ASSERT_TRUE(pane.wait_for_text("[←/→] pad", kWait)) << dump(pane);
  }
  static bool shows(TmuxHarness& pane, std::string_view text) { return pane.wait_for_text(text, kWait).has_value(); }
};

TEST_F(ProjectSettingsE2e, SaveNewLoadOverwriteAndABrokenFile) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(kProgram + " --no-update-check \"$HOME\""),
                   {.columns = 200, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const nlohmann::json session = {
      {"drum_pads", {{{"path", (demo_ / "kick_01.wav").string()}, {"name", "kick_01.wav"}}}},
      {"current_project_name", "demo"}};
  write_config_file(pane, "state.json", session.dump());
  release(pane);
  wait_for_screen(pane);
  const stdfs::path file = projects(pane) / "demo.velko";

  pane.send_keys({"C-s"});
  ASSERT_TRUE(shows(pane, "Save Project")) << dump(pane);
  ASSERT_TRUE(shows(pane, " demo ")) << dump(pane);
  ASSERT_TRUE(shows(pane, " ~/Documents/Velko Zuzuzir/Projects/demo.velko")) << dump(pane);
  pane.send_keys({"Enter"});
  ASSERT_TRUE(shows(pane, "Saved: demo")) << dump(pane);
  const nlohmann::json saved = nlohmann::json::parse(read_text(file));
  EXPECT_EQ(saved["name"], "demo");
  EXPECT_EQ(saved["drum_pads"][0]["path"], (demo_ / "kick_01.wav").string());

  pane.send_keys({"C-n"});
  ASSERT_TRUE(shows(pane, "New project")) << dump(pane);
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "kick"); }, kWait))
      << dump(pane);
  // The new project's notice still shows: the load's own replaces it.
  pane.send_keys({"C-o"});
  ASSERT_TRUE(shows(pane, "Open Project")) << dump(pane);
  pane.send_keys({"Enter"});
  ASSERT_TRUE(shows(pane, "Loaded: demo")) << dump(pane);
  ASSERT_TRUE(shows(pane, "kick")) << dump(pane);
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !s.empty() && s.front().ends_with("demo"); },
                            kWait))
      << dump(pane);

  const std::string before = read_text(file);
  pane.send_keys({"C-n"});
  ASSERT_TRUE(shows(pane, "New project")) << dump(pane);
  pane.send_keys({"C-s"});
  ASSERT_TRUE(shows(pane, "Save Project")) << dump(pane);
  pane.send_keys(std::vector<std::string>(40, "BSpace"));
  pane.send_keys({"d", "e", "m", "o", "Enter"});
  ASSERT_TRUE(shows(pane, "Overwrite Project")) << dump(pane);
  // The box widens to the whole question.
  ASSERT_TRUE(shows(pane, "A project named \"demo\" already exists. Overwrite it?")) << dump(pane);
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Overwrite Project"); },
                            kWait));
  EXPECT_EQ(read_text(file), before);

  pane.send_keys({"C-o"});
  ASSERT_TRUE(shows(pane, "Open Project")) << dump(pane);
  stdfs::resize_file(file, 10);
  pane.send_keys({"Enter"});
  ASSERT_TRUE(shows(pane, "Load failed: No usable project file at")) << dump(pane);
  pane.send_keys({"C-o"});
  ASSERT_TRUE(shows(pane, "No projects found")) << dump(pane);
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(ProjectSettingsE2e, TheEncoderRowFollowsTheSystemFfmpegWithoutHoldingUpFrames) {
  VELKO_REQUIRE_TEST_SERVICES();
  struct Case {
    std::string_view name;
    std::string script;
    std::string encoder;
    std::string description;
  };
  const Case kCases[] = {
      {"an ffmpeg that answers", "exit 0", "Encoder: ffmpeg (High profile)", "    Using system ffmpeg"},
      {"an ffmpeg that fails", "exit 1", "Encoder: Software (Baseline)", "    Install ffmpeg for better quality"},
      {"an ffmpeg that hangs", "sleep 30", "Encoder: Software (Baseline)", "    Install ffmpeg for better quality"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TmuxHarness pane(when_released("PATH=\"$HOME/bin:$PATH\" " + kProgram + " \"$HOME\""), {.columns = 80, .rows = 40});
    ASSERT_TRUE(pane.started()) << pane.start_error();
    const stdfs::path ffmpeg = pane.home() / "bin" / "ffmpeg";
    stdfs::create_directories(ffmpeg.parent_path());
    std::ofstream(ffmpeg) << "#!/bin/sh\n" << c.script << "\n";
    stdfs::permissions(ffmpeg, stdfs::perms::owner_all);
    release(pane);
    wait_for_screen(pane);

    pane.send_keys({",", ","});  // the first dismisses the tutorial
    ASSERT_TRUE(shows(pane, "Settings")) << dump(pane);
    if (c.script.starts_with("sleep")) {
      // The box is there at once with the row empty, and keys still act.
      ASSERT_TRUE(shows(pane, "  Encoder:")) << dump(pane);
      EXPECT_FALSE(screen_contains(pane.capture(), c.encoder));
      pane.send_keys({"Down"});
      ASSERT_TRUE(shows(pane, "> Buffer Size:")) << dump(pane);
    }
    ASSERT_TRUE(shows(pane, c.encoder)) << dump(pane);
    ASSERT_TRUE(shows(pane, c.description)) << dump(pane);
    send_signal(pane, SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  }
}

}  // namespace
