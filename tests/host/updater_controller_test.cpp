// The host's update check: when the menu item can be used, which answers are
// shown, and their texts.

#include "host/updater_controller.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kPage = "https://velko-zuzuzir.invalid/download";

// The last field tells whether the second version is newer than the first, which is the running
// one.
const host::CheckResult kNewer = host::ReleaseFound{"0.16.0", "0.17.0", true};
const host::CheckResult kSame = host::ReleaseFound{"0.16.0", "0.16.0", false};
const host::CheckResult kFailed = std::unexpected(std::string("Failed to fetch release info"));

// Checks that answer when the test says so.
struct FakeChecks {
  int started = 0;
  // Empty stands for a check that is still running.
  std::optional<host::CheckResult> answer;

  // Both lambdas capture this object, so it must outlive the controller; the tests declare it
  // first for that reason. All checks share the one answer slot, and std::exchange empties it, so
  // an answer is handed out once.
  host::CheckStarter starter() {
    return [this] {
      ++started;
      return [this]() -> std::optional<host::CheckResult> { return std::exchange(answer, std::nullopt); };
    };
  }
};

TEST(host_updater_controller, texts) {
  EXPECT_EQ(host::update_dialog_text(kNewer, kPage),
            "Velko Zuzuzir 0.17.0 is available (this is 0.16.0). Run `velko-sampler update` in a terminal, or "
            "download it from https://velko-zuzuzir.invalid/download.");
  EXPECT_EQ(host::update_dialog_text(kSame, kPage), "Velko Zuzuzir 0.16.0 is the newest version.");
  EXPECT_EQ(host::update_dialog_text(kFailed, kPage), "Update check failed: Failed to fetch release info");
}

TEST(host_updater_controller, the_menu_item_is_usable_only_between_checks) {
  FakeChecks checks;
  host::UpdaterController controller(checks.starter(), std::string(kPage));
  std::vector<bool> seen;
  // The observer is called at once with the present value, which is why one false is seen before
  // the start.
  controller.observe_can_check([&](bool can) { seen.push_back(can); });
  EXPECT_EQ(seen, std::vector<bool>{false});

  // Before the start the menu item does nothing.
  controller.check_for_updates();
  EXPECT_EQ(checks.started, 0);

  controller.start();
  EXPECT_EQ(checks.started, 1);
  EXPECT_FALSE(controller.can_check());
  EXPECT_TRUE(controller.checking());
  // No text here because no answer has come. After the next answer poll() gives nullopt as well,
  // but then can_check() has turned true.
  EXPECT_EQ(controller.poll(), std::nullopt);
  controller.check_for_updates();  // still checking: ignored
  controller.start();              // started once only
  EXPECT_EQ(checks.started, 1);

  checks.answer = kSame;
  EXPECT_EQ(controller.poll(), std::nullopt);  // the background check shows no "newest"
  EXPECT_TRUE(controller.can_check());
  EXPECT_FALSE(controller.checking());
  // The values are false on registering, false again at the start and true at the answer. The
  // start reports although the value stays the same, so an observer has to accept repeats.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));

  controller.check_for_updates();
  EXPECT_EQ(checks.started, 2);
  EXPECT_FALSE(controller.can_check());
  checks.answer = kSame;
  // The same answer that stayed silent in the background is shown now, because the user asked for
  // it from the menu.
  EXPECT_EQ(controller.poll(), "Velko Zuzuzir 0.16.0 is the newest version.");
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, true}));
}

TEST(host_updater_controller, which_answers_are_shown) {
  struct Case {
    const char* name;
    bool from_menu;
    host::CheckResult answer;
    // nullopt means that no dialog is opened.
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"background, newer", false, kNewer, host::update_dialog_text(kNewer, kPage)},
      {"background, up to date", false, kSame, std::nullopt},
      {"background, failed", false, kFailed, std::nullopt},
      {"menu, newer", true, kNewer, host::update_dialog_text(kNewer, kPage)},
      {"menu, up to date", true, kSame, "Velko Zuzuzir 0.16.0 is the newest version."},
      {"menu, failed", true, kFailed, "Update check failed: Failed to fetch release info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChecks checks;
    host::UpdaterController controller(checks.starter(), std::string(kPage));
    controller.start();
    // start() always begins a background check, and a menu request during it is ignored. The menu
    // rows therefore finish that check first, with an answer that shows nothing, and then ask
    // again.
    if (c.from_menu) {
      checks.answer = kSame;
      ASSERT_EQ(controller.poll(), std::nullopt);
      controller.check_for_updates();
    }
    checks.answer = c.answer;
    EXPECT_EQ(controller.poll(), c.shown);
    // The menu item comes back after every kind of answer, a failed check and an unshown one
    // included.
    EXPECT_TRUE(controller.can_check());
    EXPECT_EQ(controller.poll(), std::nullopt);  // one answer per check
  }
}

}  // namespace
