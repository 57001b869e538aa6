// The trim view's keys against the playback service on the recording fake
// player, the real sample-type manager, a real config.json in a temporary
// home (and a refused save through the file-system seam), and analytics
// recorded.
#include "app/modals/trim.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/handlers/pad_fixture.hpp"
#include "app/handlers/util.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "playback/fakes.hpp"
#include "support/temp_home.hpp"
#include "tui/dump.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using app::PadView;
using app::Route;
using app::modals::trim::MappedKey;
using app::modals::trim::TrimAction;
using Kind = TrimAction::Kind;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using trim::TrimPoints;

// At this length the quarter positions used below fall on whole frames: cursor 0.25 is frame
// 44100, 0.5 is 88200, 0.75 is 132300 and 0.875 is 154350.
constexpr std::uint64_t kFrames = 176400;  // 4 s at 44.1 kHz
constexpr KeyModifiers kShift = KeyModifiers::Shift;

KeyEvent ch(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent key(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::of(kind), modifiers}; }

// --- The key mapping

TEST(app_trim_keys, EveryKeyMapsToItsActionInBothShiftedForms) {
  // One key press with the two view fields the mapping is tested against: the zoom scales the
  // arrow step, and playing decides whether Space plays or pauses. An empty expected value means
  // the key maps to nothing.
  struct Case {
    std::string name;
    KeyEvent event;
    float zoom = 1.0f;
    bool playing = false;
    std::optional<MappedKey> expected;
  };
  // Builds the usual expectation, an action without a cursor jump. Home and End are written out in
  // the table instead, because they set cursor_first and then ask for a Move.
  const auto act = [](Kind kind, float amount = 0.0f, std::size_t marker = 0) {
    return std::optional(MappedKey{std::nullopt, TrimAction{kind, amount, marker}});
  };
  // Arrow steps shrink more slowly than the window does: 0.01 at zoom 1 becomes 0.005 at zoom 4,
  // half and not a quarter. The Shift step is a tenth of the plain one at both zooms, 0.001 and
  // 0.0005. Letters and symbols appear both as the shifted character and as a character with the
  // Shift modifier, since a terminal may report either. The letter l is the odd one: plain it
  // toggles the loop, shifted it is a fine step.
  const std::vector<Case> cases{
      {"Enter", key(KeyCodeKind::Enter), 1, false, act(Kind::Accept)},
      {"Esc", key(KeyCodeKind::Esc), 1, false, act(Kind::Cancel)},
      {"Backspace", key(KeyCodeKind::Backspace), 1, false, act(Kind::Cancel)},
      {"Space while stopped", ch(U' '), 1, false, act(Kind::Play)},
      {"Space while playing", ch(U' '), 1, true, act(Kind::Pause)},
      {"Left at zoom 1", key(KeyCodeKind::Left), 1, false, act(Kind::Move, -0.01f)},
      {"Right at zoom 4", key(KeyCodeKind::Right), 4, false, act(Kind::Move, 0.005f)},
      {"Shift+Left: fine step", key(KeyCodeKind::Left, kShift), 1, false, act(Kind::Move, -0.001f)},
      {"Shift+Right at zoom 4", key(KeyCodeKind::Right, kShift), 4, false, act(Kind::Move, 0.0005f)},
      {"h: fine step back", ch(U'h'), 1, false, act(Kind::Move, -0.001f)},
      {"L: fine step on", ch(U'L'), 1, false, act(Kind::Move, 0.001f)},
      {"l with Shift: fine step on", ch(U'l', kShift), 1, false, act(Kind::Move, 0.001f)},
      {"l", ch(U'l'), 1, false, act(Kind::ToggleLoop)},
      {"Home", key(KeyCodeKind::Home), 1, false, MappedKey{0.0f, TrimAction{Kind::Move}}},
      {"End", key(KeyCodeKind::End), 1, false, MappedKey{1.0f, TrimAction{Kind::Move}}},
      {"+", ch(U'+'), 1, false, act(Kind::Zoom, 2.0f)},
      {"+ with Shift", ch(U'+', kShift), 1, false, act(Kind::Zoom, 2.0f)},
      {"=", ch(U'='), 1, false, act(Kind::Zoom, 2.0f)},
      {"-", ch(U'-'), 1, false, act(Kind::Zoom, 0.5f)},
      {"_ with Shift", ch(U'_', kShift), 1, false, act(Kind::Zoom, 0.5f)},
      {"[", ch(U'['), 1, false, act(Kind::Nudge, -0.1f)},
      {"]", ch(U']'), 1, false, act(Kind::Nudge, 0.1f)},
      {"r", ch(U'r'), 1, false, act(Kind::Replay)},
      {"s", ch(U's'), 1, false, act(Kind::SetStart)},
      {"S", ch(U'S'), 1, false, act(Kind::ClearStart)},
      {"s with Shift", ch(U's', kShift), 1, false, act(Kind::ClearStart)},
      {"e", ch(U'e'), 1, false, act(Kind::SetEnd)},
      {"E", ch(U'E'), 1, false, act(Kind::ClearEnd)},
      {"e with Shift", ch(U'e', kShift), 1, false, act(Kind::ClearEnd)},
      {"0 is marker 0", ch(U'0'), 1, false, act(Kind::Marker, 0, 0)},
      {"9", ch(U'9'), 1, false, act(Kind::Marker, 0, 9)},
      {"3 with Shift", ch(U'3', kShift), 1, false, act(Kind::ClearMarker, 0, 3)},
      {"0 with Shift", ch(U'0', kShift), 1, false, act(Kind::ClearMarker, 0, 0)},
      {"R is no key here", ch(U'R'), 1, false, std::nullopt},
      {"x", ch(U'x'), 1, false, std::nullopt},
      {"Tab", key(KeyCodeKind::Tab), 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::TrimViewState view;
    view.zoom = c.zoom;
    view.playing = c.playing;
    const std::optional<MappedKey> mapped = app::modals::trim::action_for_key(c.event, view);
    // Has to be an ASSERT: the comparisons below dereference both optionals, so a mismatch must
    // end the test here.
    ASSERT_EQ(mapped.has_value(), c.expected.has_value());
    // Both sides are empty at this point, so an unmapped key has nothing more to compare.
    if (!mapped) continue;
    EXPECT_EQ(mapped->cursor_first, c.expected->cursor_first);
    EXPECT_EQ(mapped->action.kind, c.expected->action.kind);
    EXPECT_EQ(mapped->action.marker, c.expected->action.marker);
    // The amounts are floats scaled by the zoom, so they are compared with a tolerance, one far
    // below the smallest step in the table, 0.0005.
    EXPECT_NEAR(mapped->action.amount, c.expected->action.amount, 1e-7);
  }
  // The shifted digits clear markers 0 to 9 in keyboard order.
  const std::u32string_view shifted = U")!@#$%^&*(";
  // The position in the string is the marker number, so ')' at index 0 must clear marker 0 and '%'
  // at index 5 marker 5.
  for (std::size_t n = 0; n < shifted.size(); ++n) {
    SCOPED_TRACE(n);
    // Sent without the Shift modifier, so the character alone has to be enough to tell a clear
    // from a digit press.
    const auto mapped = app::modals::trim::action_for_key(ch(shifted[n]), app::TrimViewState{});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->action, (TrimAction{Kind::ClearMarker, 0.0f, n}));
  }
}

// --- The effects, on an open view of a 4 s file

class TrimView : public pads_test::PadFixture {
 protected:
  // Each test starts with tone.wav open in the trim view. A test that needs another file calls
  // open() again and points file_ at it if it uses points() or marker().
  TrimView() {
    file_ = fixture.browser_folder() / "tone.wav";
    open(file_, kFrames);
  }

  // Puts a decoded file of `frames` frames in the cache and opens its trim
  // view over "/pads/0".
  void open(const stdfs::path& path, std::size_t frames) {
    // Goes in before the view is opened, so that the frames are already decoded when the view asks
    // for the file's figures.
    state().services.playback->insert_decoded(path, playback_test::synthetic_audio(path, frames));
    // A fresh location on every call keeps loops that open several files from piling up history,
    // which the exit test counts.
    state().location = app::Location{};  // "/pads/0" with no history
    ASSERT_TRUE(app::handlers::util::open_trim_view(path, state()));
    // Entering the route is a step of its own here and leaves "/pads/0" as the one history entry
    // to go back to. The analytics recorded so far are then dropped, so a test sees only the
    // events it causes itself.
    state().location.navigate(Route::Trim{path});
    (void)analytics.take();
  }

  // Valid only while the view is open, as it dereferences the optional. Tests that close the view
  // look at state().ui.trim_view directly.
  app::TrimViewState& view() { return *state().ui.trim_view; }
  sample_type::SampleTypeManager& types() { return state().services.sample_types; }
  const Route& route() { return state().location.current(); }
  // Runs an action without the key mapping, for cases that set the view's fields by hand. press()
  // takes the whole way from key to action and reports whether the key was consumed.
  void apply(const TrimAction& action) { app::modals::trim::apply_action(action, state(), files); }
  bool press(const KeyEvent& event) {
    return app::modals::trim::handle_key(event, state(), files).is_consumed();
  }
  // Looks up file_, not the file of the open view, so the two must be kept in step by the test.
  std::optional<TrimPoints> points() { return types().get_trim_points(file_); }
  // Gives nullopt both when the file has no marker set at all and when only marker n is unset. A
  // test that has to tell these apart asks get_chop_markers itself.
  std::optional<std::uint64_t> marker(std::size_t n) {
    const auto markers = types().get_chop_markers(file_);
    return markers ? markers->markers[n] : std::nullopt;
  }

  stdfs::path file_;
  // Handed to each action and key press as the way to the disk. Saves work as usual until a test
  // makes an operation fail.
  test_support::FaultyFileSystem files;
};

// The duration follows from the other two figures: 176400 frames at 44100 per second are 4
// seconds.
TEST_F(TrimView, OpeningKeepsTheFileFigures) {
  EXPECT_EQ(view().total_frames, kFrames);
  EXPECT_FLOAT_EQ(view().duration_secs, 4.0f);
  EXPECT_EQ(view().sample_rate, 44100u);
  EXPECT_EQ(status(), "Trim view");
}

// One action on a view in a given state: the fields, the call made to the
// player, the status line, the unsaved flag and what the file stores.
TEST_F(TrimView, ActionsChangeTheViewThePlayerAndTheFile) {
  // The starting view, the action and what must hold afterwards. Only the cursor, scroll and zoom
  // expectations can mean "unchanged". Every other field is compared as it stands, so a case that
  // starts with trim points has to repeat them in points_after even if the action leaves them
  // alone.
  struct Case {
    std::string name{};
    TrimAction action{};
    float cursor = 0.0f;
    float zoom = 1.0f;
    // Left edge of the visible window as a fraction of the file. The window is 1/zoom wide, so at
    // zoom 4 it covers 0.25 and the scroll can reach 0.75 at most. A nudge of 0.1 moves it by 0.1
    // of that width, 0.025; from 0.74 that would give 0.765, which is held at 0.75.
    float scroll = 0.0f;
    bool playing = false;
    bool looping = false;
    std::optional<TrimPoints> points{};
    // Expected:
    std::string status{};
    // A real cursor, scroll or zoom is not negative, so -1 leaves 0 free as a value to expect.
    float cursor_after = -1.0f;  // -1: unchanged
    float scroll_after = -1.0f;
    float zoom_after = -1.0f;
    bool playing_after = false;
    // Frame at which playback from the cursor began. It stays empty after a Replay, which starts
    // from the trim points instead.
    std::optional<std::uint64_t> play_start{};
    bool plays = false;  // the preview voice is started
    // Range handed to the player, compared only if plays is set. Empty then means the whole file;
    // a range without an end runs to the file's end.
    std::optional<TrimPoints> region{};
    bool looped = false;
    std::optional<TrimPoints> points_after{};
    bool unsaved = false;
  };
  // The trim points one and three seconds into the file, cursor positions 0.25 and 0.75.
  const TrimPoints both{44100, 132300};
  // A trim end counts for playing only if it lies after the start: from frame 154350 with the end
  // at 88200 the region has no end. Trim points must enclose something, so a start at frame 176400
  // of 176400 and an end at frame 0 are both refused, and the status names the limit that was hit.
  // Moving to 0.74 in the window 0.5 to 0.75 scrolls to 0.515, which leaves a tenth of the window,
  // 0.025, to the right of the cursor. Zooming in to 2 around 0.5 puts the left edge at 0.5 - 0.25
  // = 0.25.
  const std::vector<Case> cases{
      {.name = "Play from the cursor to the end", .action = {Kind::Play}, .cursor = 0.25f,
       .status = "▶ playing", .playing_after = true, .play_start = 44100, .plays = true,
       .region = TrimPoints{44100, std::nullopt}},
      {.name = "Play looped up to the trim end", .action = {Kind::Play}, .cursor = 0.25f, .looping = true,
       .points = both, .status = "▶ playing (loop)", .playing_after = true, .play_start = 44100, .plays = true,
       .region = both, .looped = true, .points_after = both},
      {.name = "Play from past the trim end plays to the file's end", .action = {Kind::Play}, .cursor = 0.875f,
       .points = TrimPoints{std::nullopt, 88200}, .status = "▶ playing", .playing_after = true,
       .play_start = 154350, .plays = true, .region = TrimPoints{154350, std::nullopt},
       .points_after = TrimPoints{std::nullopt, 88200}},
      {.name = "Pause", .action = {Kind::Pause}, .cursor = 0.5f, .playing = true, .status = "paused"},
      {.name = "Replay from the trim start", .action = {Kind::Replay}, .cursor = 0.9f, .points = both,
       .status = "▶ restart", .cursor_after = 0.25f, .playing_after = true, .plays = true, .region = both,
       .points_after = both},
      {.name = "Replay of an inverted pair plays to the end", .action = {Kind::Replay},
       .points = TrimPoints{132300, 44100}, .status = "▶ restart", .cursor_after = 0.75f, .playing_after = true,
       .plays = true, .region = TrimPoints{132300, std::nullopt}, .points_after = TrimPoints{132300, 44100}},
      {.name = "Replay looped of the whole file", .action = {Kind::Replay}, .cursor = 0.5f, .looping = true,
       .status = "▶ restart (loop)", .cursor_after = 0.0f, .playing_after = true, .plays = true, .looped = true},
      {.name = "SetStart", .action = {Kind::SetStart}, .cursor = 0.25f, .status = "set start: 00:01.00",
       .points_after = TrimPoints{44100, std::nullopt}, .unsaved = true},
      {.name = "SetStart at the file's end is refused", .action = {Kind::SetStart}, .cursor = 1.0f,
       .status = "start must be before end (00:04.00)"},
      {.name = "SetStart past the trim end is refused", .action = {Kind::SetStart}, .cursor = 0.5f,
       .points = TrimPoints{std::nullopt, 44100}, .status = "start must be before end (00:01.00)",
       .points_after = TrimPoints{std::nullopt, 44100}},
      {.name = "SetEnd keeps the start", .action = {Kind::SetEnd}, .cursor = 0.75f,
       .points = TrimPoints{44100, std::nullopt}, .status = "set end: 00:03.00", .points_after = both,
       .unsaved = true},
      {.name = "SetEnd at frame 0 is refused", .action = {Kind::SetEnd}, .status = "end must be after start (00:00.00)"},
      {.name = "SetEnd before the trim start is refused", .action = {Kind::SetEnd}, .cursor = 0.25f,
       .points = TrimPoints{88200, std::nullopt}, .status = "end must be after start (00:02.00)",
       .points_after = TrimPoints{88200, std::nullopt}},
      {.name = "ClearStart keeps the end", .action = {Kind::ClearStart}, .points = both, .status = "cleared start",
       .points_after = TrimPoints{std::nullopt, 132300}, .unsaved = true},
      {.name = "ClearEnd leaves the points set", .action = {Kind::ClearEnd}, .status = "cleared end",
       .points_after = TrimPoints{}, .unsaved = true},
      {.name = "ToggleLoop", .action = {Kind::ToggleLoop}, .status = "loop: on", .unsaved = true},
      {.name = "Move inside the window", .action = {Kind::Move, 0.01f}, .cursor = 0.5f, .zoom = 4.0f,
       .scroll = 0.375f, .cursor_after = 0.51f, .scroll_after = 0.375f},
      {.name = "Move past the window's end scrolls", .action = {Kind::Move, 0.24f}, .cursor = 0.5f, .zoom = 4.0f,
       .scroll = 0.5f, .cursor_after = 0.74f, .scroll_after = 0.515f},
      {.name = "Move stops at 0", .action = {Kind::Move, -2.0f}, .cursor = 0.3f, .cursor_after = 0.0f,
       .scroll_after = 0.0f},
      {.name = "Move while playing seeks", .action = {Kind::Move, 0.25f}, .cursor = 0.25f, .playing = true,
       .points = both, .cursor_after = 0.5f, .playing_after = true, .play_start = 88200, .plays = true,
       .region = TrimPoints{88200, 132300}, .points_after = both},
      {.name = "Zoom in centres the cursor", .action = {Kind::Zoom, 2.0f}, .cursor = 0.5f, .scroll_after = 0.25f,
       .zoom_after = 2.0f},
      {.name = "Zoom in at 1024 changes nothing", .action = {Kind::Zoom, 2.0f}, .cursor = 0.5f, .zoom = 1024.0f,
       .scroll = 0.1f, .scroll_after = 0.1f, .zoom_after = 1024.0f},
      {.name = "Zoom out at 1 changes nothing", .action = {Kind::Zoom, 0.5f}, .cursor = 0.5f, .scroll_after = 0.0f,
       .zoom_after = 1.0f},
      {.name = "Zoom out to 1 shows the whole file", .action = {Kind::Zoom, 0.5f}, .cursor = 0.9f, .zoom = 2.0f,
       .scroll = 0.5f, .scroll_after = 0.0f, .zoom_after = 1.0f},
      {.name = "Nudge cannot scroll at zoom 1", .action = {Kind::Nudge, 0.1f}, .scroll_after = 0.0f},
      {.name = "Nudge moves a tenth of the window", .action = {Kind::Nudge, 0.1f}, .zoom = 4.0f,
       .scroll_after = 0.025f},
      {.name = "Nudge stops at the last window", .action = {Kind::Nudge, 0.1f}, .zoom = 4.0f, .scroll = 0.74f,
       .scroll_after = 0.75f},
      {.name = "ClearMarker without markers", .action = {Kind::ClearMarker, 0.0f, 3}, .status = "marker 3 cleared",
       .unsaved = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trim points, loop mode and markers are kept per path, so a file of its own keeps each case
    // clear of what the earlier ones stored.
    const stdfs::path path = fixture.browser_folder() / (c.name + ".wav");
    open(path, kFrames);
    file_ = path;
    view().cursor = c.cursor;
    view().zoom = c.zoom;
    view().scroll = c.scroll;
    view().playing = c.playing;
    view().looping = c.looping;
    // An entry is made only for cases that need one, because the ClearMarker case checks that none
    // exists afterwards.
    if (c.points) types().entry_for_change(path).trim_points = c.points;
    // Opening wrote "Trim view" here. With the line emptied, an empty expected status means that
    // the action wrote nothing.
    state().ui.status.clear();
    // An earlier case may have left this set, so it is lowered after the setup and right before
    // the action.
    state().ui.unsaved_changes = false;
    // The recording player is shared by all cases and its list keeps growing, so only the
    // difference made by this action counts.
    const std::size_t previews = player().previews.size();

    apply(c.action);

    EXPECT_EQ(status(), c.status);
    EXPECT_NEAR(view().cursor, c.cursor_after < 0 ? c.cursor : c.cursor_after, 1e-6);
    EXPECT_NEAR(view().scroll, c.scroll_after < 0 ? c.scroll : c.scroll_after, 1e-6);
    EXPECT_FLOAT_EQ(view().zoom, c.zoom_after < 0 ? c.zoom : c.zoom_after);
    EXPECT_EQ(view().playing, c.playing_after);
    EXPECT_EQ(view().play_start, c.play_start);
    ASSERT_EQ(player().previews.size(), previews + (c.plays ? 1 : 0));
    // The player keeps the values of its latest preview, which belong to an earlier case if this
    // one started none.
    if (c.plays) {
      EXPECT_EQ(player().preview_trim, c.region);
      EXPECT_EQ(player().preview_looped, c.looped);
    }
    EXPECT_EQ(points(), c.points_after);
    EXPECT_EQ(state().ui.unsaved_changes, c.unsaved);
    // The loop switch lives in two places, the open view and the stored entry of the file, and
    // both have to follow.
    if (c.action.kind == Kind::ToggleLoop) {
      EXPECT_TRUE(view().looping);
      EXPECT_EQ(types().get_loop_mode(path), std::optional<bool>(true));
    }
    if (c.action.kind == Kind::ClearMarker) {
      EXPECT_FALSE(types().find(path)) << "a clear creates no entry";
    }
  }
}

TEST_F(TrimView, PlayStopsTheBrowsersPreviewOfTheSameFileFirst) {
  // The browser's autoplay left the file sounding from its start.
  ASSERT_TRUE(state().services.playback->play_with_mode(file_, false, std::nullopt, playback::DecodeMode::Fast));
  // Read once the browser's preview is already running, so that the rise seen below comes from
  // Play itself.
  const int stops = player().stops;
  view().cursor = 0.5f;
  apply({Kind::Play});
  EXPECT_GT(player().stops, stops);
  ASSERT_EQ(player().previews.size(), 2u) << "the player was asked again, from the cursor";
  EXPECT_EQ(player().preview_trim, (TrimPoints{88200, std::nullopt}));
}

TEST_F(TrimView, AFailedPlayShowsTheErrorAndStopsTheView) {
  state().services.playback = test_support::deviceless_playback();
  // The new service has its own cache, so the file has to be decoded into it and the view opened
  // again.
  open(file_, kFrames);
  // The marker number 4 only matters to Kind::Marker. There the play error has to win over the
  // message that the marker was set.
  for (const Kind kind : {Kind::Play, Kind::Replay, Kind::Marker}) {
    SCOPED_TRACE(static_cast<int>(kind));
    view().playing = false;
    apply({kind, 0.0f, 4});
    EXPECT_EQ(status(), "play error: audio output device unavailable");
    EXPECT_FALSE(view().playing);
    EXPECT_FALSE(view().play_start);
  }
  // The opposite direction: the view believes it is playing, and a seek that cannot start the
  // player must take that back.
  view().playing = true;
  apply({Kind::Move, 0.1f});
  EXPECT_EQ(status(), "seek error: audio output device unavailable");
  EXPECT_FALSE(view().playing);
}

TEST_F(TrimView, HomeWhilePlayingRestartsAtTheFilesStartNotTheTrimStart) {
  types().entry_for_change(file_).trim_points = TrimPoints{44100, 132300};
  view().cursor = 0.5f;
  ASSERT_TRUE(press(ch(U' ')));
  // Home sets the cursor to 0 and then applies a Move, which seeks because the view is playing.
  // The region therefore starts at frame 0, ahead of the trim start 44100, while the trim end
  // 132300 still holds.
  ASSERT_TRUE(press(key(KeyCodeKind::Home)));
  EXPECT_EQ(view().cursor, 0.0f);
  EXPECT_EQ(view().play_start, std::optional<std::uint64_t>(0));
  EXPECT_EQ(player().preview_trim, (TrimPoints{0, 132300}));
  EXPECT_TRUE(view().playing);
}

// Part of the tutorial's progress: markers are counted and saved at once.
TEST_F(TrimView, ADigitPlacesAMarkerAtTheCursorThenJumpsToIt) {
  // The view is stopped, so the marker lands at the cursor, 0.5 of 176400 frames, and playback
  // starts from there.
  view().cursor = 0.5f;
  ASSERT_TRUE(press(ch(U'5')));
  EXPECT_EQ(marker(5), std::optional<std::uint64_t>(88200));
  EXPECT_EQ(status(), "▶ marker 5 set");
  EXPECT_TRUE(view().playing);
  EXPECT_EQ(view().play_start, std::optional<std::uint64_t>(88200));
  EXPECT_EQ(player().preview_trim, (TrimPoints{88200, std::nullopt}));
  EXPECT_FALSE(player().preview_looped);
  EXPECT_EQ(state().ui.settings.onboarding.chop_markers_placed_count, 1);
  // Read back from the disk with no save asked for by the test, which shows that the key press
  // itself wrote the count.
  const auto saved = test_support::read_file(*settings::SettingsConfig::config_path());
  ASSERT_TRUE(saved);
  EXPECT_THAT(*saved, testing::HasSubstr("\"chop_markers_placed_count\": 1"));

  ASSERT_TRUE(press(ch(U' ')));  // paused
  // Takes the cursor away from the marker, as otherwise the jump back to 0.5 could not be seen.
  // Pausing first keeps Home from seeking.
  ASSERT_TRUE(press(key(KeyCodeKind::Home)));
  ASSERT_TRUE(press(ch(U'5')));
  EXPECT_EQ(status(), "▶ marker 5");
  EXPECT_NEAR(view().cursor, 0.5f, 1e-6);
  EXPECT_EQ(marker(5), std::optional<std::uint64_t>(88200));
  EXPECT_EQ(state().ui.settings.onboarding.chop_markers_placed_count, 1) << "a jump places nothing";

  // '%' is the shifted 5, here as a plain character without the modifier.
  ASSERT_TRUE(press(ch(U'%')));
  EXPECT_EQ(status(), "marker 5 cleared");
  EXPECT_FALSE(marker(5));
  EXPECT_TRUE(types().get_chop_markers(file_)) << "the markers stay set, marker 5 unset";
}

TEST_F(TrimView, AMarkerPlacedWhilePlayingLandsAtThePlayingPosition) {
  types().entry_for_change(file_).trim_points = TrimPoints{std::nullopt, 132300};
  view().cursor = 0.25f;
  ASSERT_TRUE(press(ch(U' ')));
  // The position counts from where playback began, so one second means 44100 + 44100 = frame
  // 88200. No tick runs in between: view().cursor was last set to 0.25, and the marker has to come
  // from the player's position instead.
  player().preview_position = 1s;  // from frame 44100: 2 s of 4
  ASSERT_TRUE(press(ch(U'2')));
  EXPECT_EQ(marker(2), std::optional<std::uint64_t>(88200));
  EXPECT_EQ(status(), "marker 2 @ 00:02.00");
  EXPECT_EQ(view().play_start, std::optional<std::uint64_t>(44100)) << "the playback runs on";
}

TEST_F(TrimView, TheMarkerCountStopsAt255) {
  state().ui.settings.onboarding.chop_markers_placed_count = 254;
  // Three different digits, because a second press of the same one would jump to its marker and
  // count nothing. The first brings 254 to 255, and the other two must leave it there instead of
  // wrapping.
  for (const char32_t digit : {U'1', U'2', U'3'}) ASSERT_TRUE(press(ch(digit)));
  EXPECT_EQ(state().ui.settings.onboarding.chop_markers_placed_count, 255);
}

TEST_F(TrimView, AFailedSettingsSaveKeepsTheMarkerAndTheCount) {
  // Set before the key press, so the first attempt to create the config file is the one refused.
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  const logging::CaptureSink log;
  view().cursor = 0.25f;
  ASSERT_TRUE(press(ch(U'7')));
  EXPECT_EQ(marker(7), std::optional<std::uint64_t>(44100));
  EXPECT_EQ(state().ui.settings.onboarding.chop_markers_placed_count, 1);
  const auto warnings = log.at_or_above(logging::Level::Warn);
  // Searched for by its text, so that other warnings in the log do not matter.
  const auto warning = std::ranges::find_if(
      warnings, [](const logging::Record& r) { return r.message.starts_with("Failed to save config: "); });
  ASSERT_NE(warning, warnings.end());
  EXPECT_EQ(warning->target, "velko_sampler::settings::config");
  // The user still sees the normal message; the failed save shows up only in the log.
  EXPECT_EQ(status(), "▶ marker 7 set");
}

TEST_F(TrimView, AZeroLengthFileRefusesTrimPointsAndPutsMarkersAtZero) {
  const stdfs::path empty = fixture.browser_folder() / "empty.wav";
  open(empty, 0);
  file_ = empty;
  EXPECT_EQ(view().total_frames, 0u);
  // The steps run in order on one view and build on each other: marker 4 starts playback, r
  // restarts it, and so Space finds the view playing and pauses. End puts the cursor at 1, but 1
  // times 0 frames is still frame 0, so neither a start before the end nor an end after the start
  // is possible.
  const std::vector<std::pair<KeyEvent, std::string>> steps{
      {key(KeyCodeKind::End), ""},
      {ch(U's'), "start must be before end (00:00.00)"},
      {ch(U'e'), "end must be after start (00:00.00)"},
      {ch(U'4'), "▶ marker 4 set"},
      {ch(U'+'), ""},
      {key(KeyCodeKind::Right), ""},
      {ch(U'r'), "▶ restart"},
      {ch(U' '), "paused"},
      {ch(U'l'), "loop: on"},
      {ch(U'S'), "cleared start"},
  };
  for (const auto& [event, expected] : steps) {
    SCOPED_TRACE(term::describe(event));
    state().ui.status.clear();
    ASSERT_TRUE(press(event));
    EXPECT_EQ(status(), expected);
  }
  EXPECT_EQ(marker(4), std::optional<std::uint64_t>(0));
  // Clearing the start left an entry with both points unset, which is not the same as having no
  // trim points stored.
  EXPECT_EQ(points(), (TrimPoints{}));
}

TEST_F(TrimView, WithoutItsStateTheRouteGoesBackAndTakesTheKey) {
  state().ui.trim_view.reset();
  // The key counts as consumed although it did nothing as a trim key: the route goes back and no
  // start is stored.
  EXPECT_TRUE(press(ch(U's')));
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
  EXPECT_FALSE(points());
}

TEST_F(TrimView, EveryKeyIsTakenThroughTheDispatch) {
  // Keys without a meaning here, Ctrl+Q among them, are swallowed as well, so nothing behind the
  // trim view reacts to them.
  for (const KeyEvent& event : {ch(U'x'), key(KeyCodeKind::Tab), ch(U'q', KeyModifiers::Control), ch(U'+')}) {
    SCOPED_TRACE(term::describe(event));
    EXPECT_TRUE(app::handlers::dispatch_route(state(), route(), event).is_consumed());
    EXPECT_TRUE(route().is<Route::Trim>());
  }
}

// Leaving: pending pad, chop-return pad and the pad's sample decide where to.
TEST_F(TrimView, TheExitStepAssignsReturnsToTheChopViewOrGoesBack) {
  // What is waiting when the view is left, and where that leads. Pads count from 0 in the state
  // and from 1 on the status line, so pad 2 is reported as "pad 3".
  struct Case {
    std::string name;
    KeyEvent event;
    std::optional<std::size_t> pending;
    std::optional<std::size_t> chop_return;
    bool pad_has_markers = false;  // pad 4 holds a sample with a marker
    Route route;
    // Entries left after leaving. open() puts one there, "/pads/0"; it stays when the file is
    // assigned and is used up on the other ways out.
    std::size_t history;
    std::string status;
    std::vector<std::string> events;
    bool assigned = false;  // the file went on the pending pad
    bool chop_view = false;
  };
  // A waiting pad is served by Enter and dropped by Esc. With none waiting, the chop view is
  // opened again only if the chop-return pad exists and its sample has at least one marker,
  // whichever key was used. In the remaining cases the view just goes back.
  const std::vector<Case> cases{
      {"Enter with a waiting pad assigns", key(KeyCodeKind::Enter), 2, std::nullopt, false,
       Route::Pads{2, PadView::Root}, 1, "Assigned to pad 3", {"trim_accepted", "pad_assigned"}, true},
      {"Esc with a waiting pad discards it", key(KeyCodeKind::Esc), 2, std::nullopt, false,
       Route::Pads{0, PadView::Root}, 0, "", {}},
      {"Enter returns to the pad's chop view", key(KeyCodeKind::Enter), std::nullopt, 4, true,
       Route::Pads{4, PadView::Chop}, 0, "chop mode: ON", {}, false, true},
      {"Esc returns to the chop view as well", key(KeyCodeKind::Esc), std::nullopt, 4, true,
       Route::Pads{4, PadView::Chop}, 0, "chop mode: ON", {}, false, true},
      {"Enter without markers goes back", key(KeyCodeKind::Enter), std::nullopt, 4, false,
       Route::Pads{0, PadView::Root}, 0, "", {}},
      {"a chop-return pad past 9 goes back", key(KeyCodeKind::Enter), std::nullopt, 12, true,
       Route::Pads{0, PadView::Root}, 0, "", {}},
      {"Backspace with nothing waiting goes back", key(KeyCodeKind::Backspace), std::nullopt, std::nullopt, false,
       Route::Pads{0, PadView::Root}, 0, "", {}},
  };
  const stdfs::path chopped = fixture.browser_folder() / "chopped.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case that assigns leaves the file on pad 2, and a chop return leaves its flags set, so
    // all of this is reset for each round.
    state().services.drum_pads.pad(2) = {};
    state().ui.chop_view = false;
    state().ui.chop_mode = {};
    assign(4, chopped);
    // Without pad_has_markers the entry still gets a marker set, with no marker in it. This shows
    // that an actual marker is needed and not merely a stored set.
    trim::ChopMarkers markers;
    if (c.pad_has_markers) markers.markers[1] = 100;
    types().entry_for_change(chopped).chop_markers = markers;
    // Comes after the setup of pad 4, since it drops the analytics recorded until then. It also
    // leaves "Trim view" on the status line, so an empty expected status means that leaving
    // cleared it.
    open(file_, kFrames);
    // Only an end is set, which is why the event below must report has_trim_end but not
    // has_trim_start.
    types().entry_for_change(file_).trim_points = TrimPoints{std::nullopt, 1000};
    state().ui.remote_load_channel = c.pending;
    state().ui.chop_return_pad = c.chop_return;
    state().ui.channel_return = 7;

    ASSERT_TRUE(press(c.event));

    EXPECT_FALSE(state().ui.trim_view);
    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(state().location.history().size(), c.history);
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(state().ui.remote_load_channel);
    EXPECT_EQ(state().services.drum_pads.pad(2).path.has_value(), c.assigned);
    EXPECT_EQ(state().ui.chop_view, c.chop_view);
    EXPECT_EQ(state().ui.chop_mode[4], c.chop_view);
    EXPECT_EQ(state().ui.channel_return, std::optional<std::size_t>(7)) << "the channel to return to stays";
    if (!c.pending) {
      EXPECT_FALSE(state().ui.chop_return_pad);
    }
    const auto events = analytics.take_tracks();
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.name());
    EXPECT_EQ(names, c.events);
    if (c.assigned) {
      EXPECT_EQ(state().services.drum_pads.pad(2).name, "tone.wav");
      // The first event is trim_accepted; its properties describe the file as it was when the view
      // was left.
      const auto& props = events[0].properties();
      EXPECT_EQ(props.at("has_trim_start"), false);
      EXPECT_EQ(props.at("has_trim_end"), true);
      EXPECT_EQ(props.at("chop_marker_count"), 0);
      EXPECT_EQ(props.at("is_recorded_sample"), true);
    }
  }
}

TEST_F(TrimView, ClosingForAnotherScreenKeepsThePendingPadAndGoesBack) {
  state().ui.remote_load_channel = 3;
  state().ui.chop_return_pad = 1;
  // Starts playback, so that the check on the player below shows that closing stops it.
  ASSERT_TRUE(press(ch(U' ')));
  app::modals::trim::close_trim_view(state());
  EXPECT_FALSE(state().ui.trim_view);
  EXPECT_FALSE(state().ui.chop_return_pad);
  EXPECT_EQ(state().ui.remote_load_channel, std::optional<std::size_t>(3));
  EXPECT_FALSE(player().preview_playing);
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
}

// Shift+A from the trim view: the flat list replaces it, and Esc there
// returns to the screen before the trim view.
TEST_F(TrimView, FlattenModeFromTheTrimViewClosesIt) {
  ASSERT_TRUE(app::handlers::try_global(state(), ch(U'A', kShift)).is_consumed());
  EXPECT_FALSE(state().ui.trim_view);
  EXPECT_EQ(route(), Route(Route::Flatten{}));
  // Esc has to land on "/pads/0" directly. If the trim route had stayed in the history, it would
  // come up again without its state.
  ASSERT_TRUE(app::handlers::dispatch_route(state(), route(), key(KeyCodeKind::Esc)).is_consumed());
  EXPECT_EQ(route(), Route(Route::Pads{0, PadView::Root}));
  EXPECT_EQ(status(), "flatten: off");
}

TEST_F(TrimView, ANameWithControlCharactersIsDrawnWithoutThem) {
  const stdfs::path odd = fixture.browser_folder() / "odd\x1b[31m\x07.wav";
  open(odd, kFrames);
  // The route keeps the raw name, as it has to lead to the real file; the control characters are
  // dropped only when drawing.
  EXPECT_EQ(route().path(), "/trim/" + odd.string());
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 100, 24});
  tui::Frame frame(buffer);
  ui::draw(frame, state());
  bool found = false;
  // Every row is searched, because the name could be drawn in more than one place on the screen.
  for (const std::string& row : tui::text_rows(buffer)) {
    EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
    EXPECT_EQ(row.find('\x07'), std::string::npos) << row;
    if (row.find("TRIM: odd") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
}

// The view's own Play and the interface tick follow the same range.
TEST_F(TrimView, TheTickFollowsThePlaybackThatPlayStarted) {
  struct Case {
    std::chrono::milliseconds position;  // of the playback from the cursor at 0.5
    float cursor;
    float scroll;
  };
  // The cursor is 0.5 plus the position over 4 s, and the window of 0.25 keeps a tenth, 0.025,
  // free on either side. After 80 ms the cursor is at 0.52, too close to the left edge at 0.5, so
  // the scroll becomes 0.52 - 0.025 = 0.495. After 960 ms it is at 0.74 and the scroll moves on to
  // 0.515. At 0.6 it is clear of both edges and the scroll stays.
  const Case cases[] = {{80ms, 0.52f, 0.495f}, {960ms, 0.74f, 0.515f}, {400ms, 0.6f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position.count());
    // The previous round left the view playing, and Space would then pause instead of play.
    view().playing = false;
    view().zoom = 4.0f;
    view().cursor = 0.5f;
    ASSERT_TRUE(press(ch(U' ')));
    // Set after the key press, so that the tick starts from this window whatever playing did to
    // the scroll.
    view().scroll = 0.5f;
    player().preview_position = c.position;
    state().on_tick();
    EXPECT_NEAR(view().cursor, c.cursor, 1e-5);
    EXPECT_NEAR(view().scroll, c.scroll, 1e-5);
    EXPECT_TRUE(view().playing);
  }
}

// A start past the trim end (from an older session) must not leave the
// tick following a one-frame loop: the file plays, and is followed, to its end.
TEST_F(TrimView, ThePlayedRangeOfAnInvertedPairIsTheOneFollowed) {
  types().entry_for_change(file_).trim_points = TrimPoints{132300, 44100};
  // Replay moves the cursor to the trim start, 132300 of 176400 or 0.75, and records no
  // play_start. The tick has to arrive at the same start and the same open end from the trim
  // points.
  ASSERT_TRUE(press(ch(U'r')));
  EXPECT_EQ(player().preview_trim, (TrimPoints{132300, std::nullopt}));
  player().preview_position = 500ms;  // 3.0 s + 0.5 s of 4
  state().on_tick();
  EXPECT_NEAR(view().cursor, 0.875f, 1e-5);
}

}  // namespace
