// The real program in tmux with VELKO_FEATURE_FLAGS: the flag override
// decides which tabs the bar offers, and F2 opens the PERFORM tab with its
// two panes on an empty configuration; a bound key plays its effect on the
// master bus, whose status the tab shows, and `k` ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using run_e2e::first_row_has;
using run_e2e::kWait;
using run_e2e::screen_contains;
using test_support::TmuxHarness;

constexpr std::array<std::string_view, 6> kEmptyTab{" Bindings ", " Active FX ", "No bindings configured",
                                                   "Bank A",     "Quantize: Off", "No active effects"};

class PerformTabE2e : public run_e2e::RunE2e {
 protected:
  // The program waits for release(); see dismiss_tutorial_and_release.
  TmuxHarness start(const std::string& flags) {
    return TmuxHarness(when_released(program_command(demo_.string())),
                       {.columns = 100, .rows = 30, .environment = {{"VELKO_FEATURE_FLAGS", flags}}});
  }
  // The tutorial's callout would cover the tab's top right.
  static void dismiss_tutorial_and_release(const TmuxHarness& pane) {
    write_config_file(pane, "config.json", R"({"onboarding":{"dismissed":true}})");
    release(pane);
  }
  // The first frame after the logo intro, which a key typed during the
  // splash ends ('x' does nothing on the pads layer): the pads layer's
  // hints are in the footer.
  static std::optional<TmuxHarness::Screen> past_the_intro(TmuxHarness& pane) {
    if (!pane.wait_for_text("Loading...", kWait)) return std::nullopt;
    pane.send_keys({"x"});
    return pane.wait_for_text("[0-9] trigger", kWait);
  }
};

TEST_F(PerformTabE2e, TheFlagOverrideOffersThePerformTabAndF2OpensIt) {
  VELKO_REQUIRE_TEST_SERVICES();
  {
    TmuxHarness pane = start("perform-fx");
    ASSERT_TRUE(pane.started()) << pane.start_error();
    dismiss_tutorial_and_release(pane);
    const auto frame = past_the_intro(pane);
    ASSERT_TRUE(frame) << ::testing::PrintToString(pane.capture());
    EXPECT_TRUE(frame->front().starts_with(" CREATE | PERFORM [TAB]")) << frame->front();
    // An F2 that still met the intro only ended it; a second one changes
    // nothing once the tab is shown.
    std::optional<TmuxHarness::Screen> perform;
    for (int attempt = 0; attempt < 5 && !perform; ++attempt) {
      pane.send_keys({"F2"});
      // The whole tab, not a frame caught half written.
      perform = pane.wait_for(
          [](const TmuxHarness::Screen& s) {
            return std::ranges::all_of(kEmptyTab, [&](std::string_view text) { return screen_contains(s, text); });
          },
          3s);
    }
    ASSERT_TRUE(perform) << ::testing::PrintToString(pane.capture());
    send_signal(pane, SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  }
  {
    TmuxHarness pane = start("all");
    ASSERT_TRUE(pane.started()) << pane.start_error();
    dismiss_tutorial_and_release(pane);
    const auto frame = wait_for_interface(pane);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->front().starts_with(" CREATE | PERFORM | MIDI [TAB]")) << frame->front();
    send_signal(pane, SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  }
  {
    TmuxHarness pane = start("");
    ASSERT_TRUE(pane.started()) << pane.start_error();
    dismiss_tutorial_and_release(pane);
    const auto frame = past_the_intro(pane);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->front().find("PERFORM"), std::string::npos) << frame->front();
    // Help opened after F2 shows that F2 was read (a '?' that met the intro
    // only ended it: ask again).
    std::optional<TmuxHarness::Screen> after;
    for (int attempt = 0; attempt < 5 && !after; ++attempt) {
      pane.send_keys({"F2", "?"});
      after = pane.wait_for([](const TmuxHarness::Screen& s) { return screen_contains(s, "Toggle Create"); }, 3s);
    }
    ASSERT_TRUE(after) << ::testing::PrintToString(pane.capture());
    EXPECT_FALSE(screen_contains(*after, " Bindings "));
    EXPECT_TRUE(first_row_has(*after, " CREATE"));
    send_signal(pane, SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  }
}

TEST_F(PerformTabE2e, ABoundKeyShowsItsEffectRunningAndKillAllEndsIt) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(program_command(demo_.string())),
                   {.columns = 100, .rows = 30, .environment = {{"VELKO_FEATURE_FLAGS", "perform-fx"}}});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "config.json",
                    R"({"onboarding":{"dismissed":true},"perform_fx":{"profiles":[{"id":"default","name":"Default",)"
                    R"("bank_a":[{"key":"x","preset_id":"build_gate","division":"Bar1","quantize":"NextBar"}]}],)"
                    R"("active_profile_id":"default"}})");
  release(pane);
  ASSERT_TRUE(past_the_intro(pane)) << ::testing::PrintToString(pane.capture());
  std::optional<TmuxHarness::Screen> tab;
  for (int attempt = 0; attempt < 5 && !tab; ++attempt) {
    pane.send_keys({"F2"});
    tab = pane.wait_for_text("No active effects", 3s);
  }
  ASSERT_TRUE(tab) << ::testing::PrintToString(pane.capture());
  pane.send_keys({"x"});
  EXPECT_TRUE(pane.wait_for_text("● Build Gate (", 1s)) << ::testing::PrintToString(pane.capture());
  pane.send_keys({"k"});
  EXPECT_TRUE(pane.wait_for_text("No active effects", 1s)) << ::testing::PrintToString(pane.capture());
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
