// The profile picker's keys against a real config.json on a temporary HOME:
// selecting, switching, creating and deleting profiles, the counter, the
// selection after each change, and failed saves.
#include "app/handlers/modals/profile_picker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handlers/global.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "support/tui_print.hpp"
#include "app/handlers/modals/perform_fixture.hpp"

namespace {

using app::ModalRoute;
using app::Route;
using app::modals::profile_picker::ProfilePickerState;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using ::testing::ElementsAre;

using perform_test::chr;
using perform_test::code;

// The name is derived from the id, so "a" becomes "Name a"; the id is copied, not moved, because
// both fields need it.
perform_fx::PerformFxProfile profile(std::string id) {
  return perform_fx::PerformFxProfile{.id = id, .name = "Name " + id, .bank_a = {}, .bank_b = {}, .custom_presets = {}};
}

// Keeps the order of the settings, so one comparison checks both which profiles are left and where
// they stand.
std::vector<std::string> ids_of(const perform_fx::PerformFxConfig& config) {
  std::vector<std::string> ids;
  for (const auto& p : config.profiles) ids.push_back(p.id);
  return ids;
}

class ProfilePickerTest : public perform_test::PerformTest {
 protected:
  // Goes through the real key handling, and the picker takes its rows from the settings at that
  // moment. Profiles have to be set up before this call; later changes to the settings do not
  // reach the rows.
  void open() { open_from_perform_tab('p', ModalRoute::ProfilePicker); }
  // Reads the files pointer on each press, so a test can redirect saves by changing it beforehand.
  void press(const KeyEvent& key) { app::handlers::modals::profile_picker(key, state, *files); }
  // Valid only while the picker is open: Enter and Esc drop this state, and dereferencing it then
  // is undefined.
  ProfilePickerState& picker() { return *state.ui.profile_picker; }
  void with_profiles(std::vector<std::string> ids, std::optional<std::string> active) {
    // Appends to what is there, so a test that calls this repeatedly has to reset the config
    // first.
    for (const std::string& id : ids) config().profiles.push_back(profile(id));
    config().active_profile_id = std::move(active);
  }
};

TEST_F(ProfilePickerTest, OpeningEnsuresTheDefaultProfileInMemoryAndSelectsTheActiveRow) {
  open();
  EXPECT_EQ(picker().rows, (std::vector<std::pair<std::string, std::string>>{{"default", "Default"}}));
  EXPECT_EQ(picker().active_id, "default");
  EXPECT_EQ(picker().selected_row, 0u);
  EXPECT_EQ(perform_test::saved_perform_fx(), nullptr);  // not saved by opening
  EXPECT_TRUE(events().empty());

  // The row of the active id is selected. An id without a row, or no id at all, falls back to row
  // 0.
  EXPECT_EQ(ProfilePickerState::create({{"a", "A"}, {"b", "B"}}, "b").selected_row, 1u);
  EXPECT_EQ(ProfilePickerState::create({{"a", "A"}, {"b", "B"}}, "gone").selected_row, 0u);
  EXPECT_EQ(ProfilePickerState::create({{"a", "A"}}, std::nullopt).selected_row, 0u);
}

TEST_F(ProfilePickerTest, UpAndDownWrap) {
  with_profiles({"a", "b", "c"}, "a");
  open();
  press(code(KeyCodeKind::Up));
  EXPECT_EQ(picker().selected_row, 2u);
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(picker().selected_row, 0u);
}

TEST_F(ProfilePickerTest, CreatingTwiceDeletingAndSwitching) {
  open();
  press(chr('n'));
  press(chr('n', KeyModifiers::Control));  // 'n' whatever the modifiers
  // The counter holds the number last handed out, not the next free one: it is raised first and
  // then used, so two creations yield profile_1 and profile_2 and leave it at 2.
  EXPECT_EQ(config().next_profile_id, 2u);
  EXPECT_EQ(config().active_profile_id, "profile_2");
  // The rows are now default, profile_1 and profile_2, and the newest is selected.
  EXPECT_EQ(picker().selected_row, 2u);
  press(chr('N', KeyModifiers::Shift));  // capitals do nothing
  // Moves from row 2 to row 1, so the deletion hits profile_1, which is not active, and profile_2
  // stays active.
  press(code(KeyCodeKind::Up));
  press(chr('d'));
  EXPECT_EQ(ids_of(config()), (std::vector<std::string>{"default", "profile_2"}));
  // The index stays at 1, but that row is now profile_2, so the Enter below switches to it.
  EXPECT_EQ(picker().selected_row, 1u);
  press(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state.ui.profile_picker);
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  EXPECT_THAT(events(), ElementsAre(R"(perform_profile_created {"profile_id":"profile_1","profile_name":"Profile 1"})",
                                    R"(perform_profile_created {"profile_id":"profile_2","profile_name":"Profile 2"})",
                                    R"(perform_profile_deleted {"profile_id":"profile_1"})",
                                    R"(perform_profile_switched {"profile_id":"profile_2"})"));
  const nlohmann::json saved = perform_test::saved_perform_fx();
  EXPECT_EQ(saved["active_profile_id"], "profile_2");
  // Deleting profile_1 does not lower the counter, so its number is not handed out again.
  EXPECT_EQ(saved["next_profile_id"], 2);
  ASSERT_EQ(saved["profiles"].size(), 2u);
  EXPECT_EQ(saved["profiles"][1]["name"], "Profile 2");
}

TEST_F(ProfilePickerTest, DeletingTheActiveProfileActivatesTheFirstRemaining) {
  // The selected row is set by hand before the key is pressed; the last three fields are the
  // profiles, active id and row expected after it.
  struct Case {
    std::string_view name;
    std::vector<std::string> ids;
    std::string active;
    std::size_t selected;
    KeyEvent key;
    std::vector<std::string> left;
    std::string active_after;
    std::size_t selected_after;
  };
  // The row index is kept where it still fits and lowered otherwise: deleting row 2 of three
  // leaves rows 0 and 1, so 1 is selected. The active id changes only when its own profile goes.
  // Delete and Backspace act like 'd', and the last profile cannot be deleted.
  const std::vector<Case> cases{
      {"delete the active default", {"default", "profile_1"}, "default", 0, chr('d'), {"profile_1"}, "profile_1", 0},
      {"delete the other one", {"default", "profile_1"}, "default", 1, chr('d'), {"default"}, "default", 0},
      {"the last of three leaves the new last", {"a", "b", "c"}, "a", 2, code(KeyCodeKind::Delete), {"a", "b"}, "a", 1},
      {"the first of three leaves the first", {"a", "b", "c"}, "b", 0, code(KeyCodeKind::Backspace), {"b", "c"}, "b", 0},
      {"the only profile stays", {"default"}, "default", 0, chr('d'), {"default"}, "default", 0},
      {"D does nothing", {"a", "b"}, "a", 0, chr('D', KeyModifiers::Shift), {"a", "b"}, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config() = {};
    with_profiles(c.ids, c.active);
    open();
    // Overrides the row that opening chose, which is the active one, so that other rows can be
    // deleted too.
    picker().selected_row = c.selected;
    // Throws away what was recorded up to here, so the count below belongs to the key alone.
    analytics.take();
    press(c.key);
    EXPECT_EQ(ids_of(config()), c.left);
    EXPECT_EQ(config().active_profile_id, c.active_after);
    EXPECT_EQ(picker().selected_row, c.selected_after);
    // An unchanged number of profiles means the key did nothing and must not be reported; a
    // deletion reports exactly one event.
    EXPECT_EQ(events().size(), c.left.size() == c.ids.size() ? 0u : 1u);
    // Closes the picker so that the next case can open it with fresh rows.
    press(code(KeyCodeKind::Esc));
    EXPECT_FALSE(state.ui.profile_picker);
  }
}

TEST_F(ProfilePickerTest, EnterOnTheActiveProfileSavesAndReportsAndSetsTheBankCopy) {
  with_profiles({"a", "b"}, "a");
  // The settings say bank B while the copy in the UI says otherwise; Enter has to bring the copy
  // into line even though the profile does not change.
  config().active_bank = perform_fx::FxBank::B;
  state.ui.fx_bank_b = false;
  open();
  press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(state.ui.fx_bank_b);
  EXPECT_THAT(events(), ElementsAre(R"(perform_profile_switched {"profile_id":"a"})"));
  EXPECT_EQ(perform_test::saved_perform_fx()["active_profile_id"], "a");
}

TEST_F(ProfilePickerTest, ARowNoLongerInTheSettingsClosesWithoutSwitching) {
  with_profiles({"a", "b"}, "a");
  open();
  // Removes "b" behind the open picker's back: row 1 still names it, but the settings no longer
  // hold it.
  config().profiles.pop_back();
  picker().selected_row = 1;
  press(chr('d'));  // nothing: fewer than two profiles hold the id
  EXPECT_EQ(ids_of(config()), (std::vector<std::string>{"a"}));
  // The id is looked up in the settings again, and as it is not found the picker closes with no
  // switch and no event.
  press(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state.ui.profile_picker);
  EXPECT_EQ(config().active_profile_id, "a");
  EXPECT_TRUE(events().empty());
}

TEST_F(ProfilePickerTest, EscAfterCreatingKeepsTheNewActiveProfile) {
  open();
  press(chr('n'));
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state.ui.profile_picker);
  // Creating activates and saves at once, so Esc only closes the picker and has nothing to roll
  // back.
  EXPECT_EQ(config().active_profile_id, "profile_1");
  EXPECT_EQ(perform_test::saved_perform_fx()["active_profile_id"], "profile_1");
}

TEST_F(ProfilePickerTest, TheCounterStopsAtItsLargestValue) {
  with_profiles({"default"}, "default");
  // One more increment would wrap an unsigned counter to 0. It has to stay at the maximum, which
  // then also becomes the number in the new id.
  config().next_profile_id = std::numeric_limits<std::uint64_t>::max();
  open();
  press(chr('n'));
  EXPECT_EQ(config().next_profile_id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(config().profiles.back().id, "profile_18446744073709551615");
}

TEST_F(ProfilePickerTest, AFailedSaveWarnsReportsAndKeepsTheChange) {
  test_support::FaultyFileSystem faulty;
  // Both operations fail, so that a save gets through neither by creating a file nor by renaming
  // one into place.
  faulty.fail(test_support::FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::io_error));
  faulty.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::io_error));
  files = &faulty;
  logging::CaptureSink capture;
  open();
  press(chr('n'));
  press(code(KeyCodeKind::Up));
  press(chr('d'));
  press(code(KeyCodeKind::Enter));
  // In memory the steps still build on each other: 'n' adds profile_1 below default, Up selects
  // default, 'd' removes it and Enter picks what is left. No failed save undoes its change.
  EXPECT_EQ(ids_of(config()), (std::vector<std::string>{"profile_1"}));
  EXPECT_EQ(perform_test::saved_perform_fx(), nullptr);
  std::vector<std::string> warnings;
  for (const logging::Record& record : capture.records()) {
    // The part after the first colon is cut off, so that the comparison does not depend on the
    // error text. A message without a colon is kept whole, since substr accepts npos as a length.
    if (record.level == logging::Level::Warn) warnings.push_back(record.message.substr(0, record.message.find(':')));
  }
  EXPECT_THAT(warnings, ElementsAre("Failed to save config after profile creation",
                                    "Failed to save config after profile deletion",
                                    "Failed to save config after profile switch"));
  // One exception report for each of the three failed saves, besides the logged warning.
  EXPECT_EQ(analytics.take_exceptions().size(), 3u);
}

TEST_F(ProfilePickerTest, WithoutItsStateTheHandlerOnlyGoesBack) {
  // Enters the route directly, without the key that builds the picker's state, so picker() must
  // not be used here.
  state.location.navigate(Route::modal(ModalRoute::ProfilePicker));
  press(chr('n'));
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  // Not even the default profile was added: with no state, 'n' is not acted on.
  EXPECT_TRUE(config().profiles.empty());
}

}  // namespace
