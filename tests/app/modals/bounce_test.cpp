// The bounce: its plan, the dialog's keys and checks, the start, the
// advance by the clock with its capture tail, the completion's files,
// messages and flags, the video export's result, the cancel.
#include "app/modals/bounce.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers/modals/bounce.hpp"
#include "app/handlers/modals/confirm.hpp"
#include "app/scenes/launch.hpp"
#include "app/modals/bounce_files.hpp"
#include "app/tick.hpp"
#include "app/transport_fixture.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "mixer/channel_detail.hpp"
#include "platform/folders.hpp"
#include "settings/config.hpp"

namespace {

namespace bounce = app::modals::bounce;
using audio::capture::CapturedChunk;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The frame rate that finish() and the tick test use to turn seconds into frames for the fixture's
// clock.
constexpr std::uint32_t kRate = transport_test::kRate;

KeyEvent key(KeyCodeKind kind) { return {KeyCode::of(kind)}; }
KeyEvent space() { return {KeyCode::character(U' ')}; }

// Stands in for the desktop's opener: it succeeds on each call and starts nothing. Only folders
// are remembered, in call order, so a test can check both that a folder was opened and how many
// times.
class RecordingOpener final : public platform::Opener {
 public:
  core::Result<void> open_url(std::string_view) override { return {}; }
  core::Result<void> open_folder(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    return {};
  }
  std::vector<std::filesystem::path> folders;
};

// These flags live at namespace scope and outlast a test. The fixture clears them both when it is
// built and when it goes, so a bounce finished in one test can't pass for the result of another.
void reset_bounce_flags() {
  bounce::BOUNCE_JUST_COMPLETED.exchange(false);
  bounce::FIRST_EXPORT_MILESTONE_SENT.exchange(false);
  bounce::FIRST_EXPORT_MILESTONE_NEEDS_SAVE.exchange(false);
}

// A constant stereo block of `frames` frames.
std::vector<float> block(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }

class BounceFixture : public transport_test::TransportFixture {
 protected:
  BounceFixture() { reset_bounce_flags(); }
  ~BounceFixture() override { reset_bounce_flags(); }

  // Scenes 2, 3, 4 chained, as the snapshot tool's fixture, with loops of
  // `lengths` frames.
  void chain(std::vector<std::uint64_t> lengths, std::uint8_t first_repeats = 1) {
    // Slot n goes into scene n + 2 and nowhere else, so a scene's length is that one slot's length
    // and the first scene without a loop ends the chain. With ten scenes, `lengths` may hold at
    // most eight entries; a ninth would index past the end.
    std::vector<scenes::SavedScene> saved(10);
    for (std::size_t slot = 0; slot < lengths.size(); ++slot) {
      stopped(slot, lengths[slot]);
      saved[slot + 2].loop_mask[slot] = true;
    }
    saved[2].repeats = first_repeats;
    scene_manager().restore_from_saved(saved);
  }

  // The returned reference points into the UI state and is good only while the dialog is open.
  // Enter on a valid plan and Esc both drop the dialog, so copy what is needed, such as
  // output_path, before pressing them.
  app::BounceModalState& open(std::size_t start = 2) {
    bounce::open_bounce_modal(state(), start);
    state().location.navigate(app::Route::modal(app::ModalRoute::Bounce));
    return *state().ui.bounce_modal;
  }
  void press(const KeyEvent& event, const fs::FileSystem& files = fs::os_file_system()) {
    // A key press in the dialog must come back as consumed, even when it changes nothing, such as
    // Up on the first row.
    EXPECT_TRUE(app::handlers::modals::bounce(event, state(), playback, files).is_consumed());
  }
  // Starts a bounce of the open dialog with the options given.
  void start(bool master, bool channels, bool wav, bool video, bool open_after) {
    app::BounceModalState& modal = *state().ui.bounce_modal;
    modal.export_master = master;
    modal.export_channels = channels;
    modal.export_wav = wav;
    modal.generate_video = video;
    modal.open_folder_after = open_after;
    press(key(KeyCodeKind::Enter));
    // A failed ASSERT returns from this helper, not from the test that called it; the test then
    // goes on without a running bounce.
    ASSERT_TRUE(state().ui.bounce_running);
  }
  // A chunk as a tap would send it.
  void capture(std::size_t channel, std::uint64_t start_frame, std::vector<float> samples) {
    // Needs a running bounce: the capture exists from the start until the completion or the
    // cancel, and is empty outside that span. Samples are interleaved stereo, two floats a frame.
    state().ui.bounce_capture->handle(channel).send(start_frame, std::move(samples));
  }
  // Built anew for each tick, so a test may swap `files` or clear `video_starts` between the start
  // and the finish. A launched job is kept in `jobs`, and with it the sending end of its result,
  // so the video counts as still running until the test sends a result or drops the job.
  bounce::BounceSeams seams() {
    return bounce::BounceSeams{.opener = &opener, .files = files, .launch_video = [this](video::VideoJob job) {
                                 if (!video_starts) return core::Result<void>(core::fail("no threads left"));
                                 jobs.push_back(std::move(job));
                                 return core::Result<void>();
                               }};
  }
  void tick() { bounce::advance_bounce(state(), playback, seams()); }
  // Moves the clock past the chain's end and its capture tail, and ticks.
  void finish() {
    // One second past the end is well beyond the tail, which is over at a quarter of a second. The
    // sum is added to wherever the clock stands, so it is also enough after earlier advances.
    advance_frames(state().ui.bounce_total_samples + kRate);
    tick();
  }
  std::string toast() const {
    return fixture.state().ui.notification ? fixture.state().ui.notification->text : std::string("none");
  }
  std::filesystem::path folder() const { return bounce::bounces_folder(); }
  std::vector<std::string> files_in_folder() const {
    std::vector<std::string> names;
    // With an error code a missing folder, or a file in its place, gives an empty list instead of
    // an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, and the tests index the result. '-' sorts before '.', so
    // "bounce-CH1.wav" comes ahead of "bounce.wav" and the master is last.
    std::sort(names.begin(), names.end());
    return names;
  }

  RecordingOpener opener;
  // Not owned. A test that points this at its own local file system must not tick after that local
  // is gone.
  const fs::FileSystem* files = &fs::os_file_system();
  bool video_starts = true;
  std::vector<video::VideoJob> jobs;
};

// --- The plan

TEST_F(BounceFixture, bounce_plan_follows_play_next_scene_and_stops_at_an_empty_scene) {
  chain({88'200, 44'100, 3'307'500}, 2);
  // An entry holds the scene, its whole length and its repeats: 88,200 frames played twice make
  // 176,400. Scene 5 has no loop and ends the plan.
  const auto plan = bounce::build_plan(scene_manager(), manager().slots(), 2);
  EXPECT_THAT(plan, ElementsAre(app::BouncePlanEntry{2, 176'400, 2}, app::BouncePlanEntry{3, 44'100, 1},
                                app::BouncePlanEntry{4, 3'307'500, 1}));
}

TEST_F(BounceFixture, bounce_plan_ends_before_it_would_come_back_to_its_start) {
  std::vector<scenes::SavedScene> saved(10);
  // All ten scenes have a loop and none stops the chain, so from scene 3 it runs 3, 4, up to 9,
  // then 0, 1, 2. Going on would reach 3 again and never end. Scene 4, with no repeats, keeps its
  // entry at length zero and doesn't break the chain.
  for (std::size_t i = 0; i < 10; ++i) {
    stopped(i, 1'000 * (i + 1));
    saved[i].loop_mask[i] = true;
  }
  saved[4].repeats = 0;  // only an edited file can say so: no length at all
  scene_manager().restore_from_saved(saved);
  const auto plan = bounce::build_plan(scene_manager(), manager().slots(), 3);
  ASSERT_EQ(plan.size(), 10u);
  EXPECT_EQ(plan.front().scene, 3u);
  EXPECT_EQ(plan.back().scene, 2u);
  EXPECT_EQ(plan[1], (app::BouncePlanEntry{4, 0, 0}));
}

TEST_F(BounceFixture, bounce_plan_counts_only_slots_that_hold_a_loop_length) {
  std::vector<scenes::SavedScene> saved(10);
  saved[0].loop_mask = {true, true};
  saved[0].after_behavior = scenes::SceneAfterBehavior::Stop;
  saved[1].loop_mask[2] = true;
  scene_manager().restore_from_saved(saved);
  // An armed slot is chosen by the scene but has no length yet, and slot 1 is still without a
  // loop, so scene 0 counts as empty. Once slot 1 holds 96,000 frames it alone gives the scene its
  // length.
  slot_state(0) = loops::LoopState::Armed{};
  EXPECT_TRUE(bounce::build_plan(scene_manager(), manager().slots(), 0).empty());
  stopped(1, 96'000);
  EXPECT_THAT(bounce::build_plan(scene_manager(), manager().slots(), 0),
              ElementsAre(app::BouncePlanEntry{0, 96'000, 1}));  // Stop ends the chain
}

// --- The dialog

TEST_F(BounceFixture, bounce_dialog_opens_with_the_plan_its_length_and_a_free_path) {
  chain({88'200, 44'100, 3'307'500}, 2);
  state().ui.settings.bounce.export_channels = true;
  const app::BounceModalState& modal = open();
  // 176,400 + 44,100 + 3,307,500 = 3,528,000 frames, which is 80 seconds at 44,100 a second.
  EXPECT_EQ(modal.duration_text, "1:20");
  EXPECT_EQ(modal.sample_rate, 44'100u);
  EXPECT_TRUE(modal.export_channels);
  EXPECT_EQ(modal.output_path.parent_path(), folder());
  // Opening the dialog already creates the folder, before anything is bounced.
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
  EXPECT_THAT(modal.output_path.filename().string(), HasSubstr(" bounce.wav"));
}

TEST_F(BounceFixture, bounce_dialog_rows_clamp_and_space_toggles_the_row_under_the_cursor) {
  chain({44'100});
  open();
  press(key(KeyCodeKind::Up));
  EXPECT_EQ(state().ui.bounce_modal->selected_row, 0u);
  // Six presses from row 0 stop at row 4, so the rows run from 0 to 4. Row 4 is the open-folder
  // option, which starts switched on, and row 3 above it is the video.
  for (int i = 0; i < 6; ++i) press(key(KeyCodeKind::Down));
  EXPECT_EQ(state().ui.bounce_modal->selected_row, 4u);
  press(space());
  EXPECT_FALSE(state().ui.bounce_modal->open_folder_after);
  press(key(KeyCodeKind::Up));
  press(space());
  EXPECT_TRUE(state().ui.bounce_modal->generate_video);
}

TEST_F(BounceFixture, bounce_dialog_enter_checks_sources_then_formats_then_the_plan) {
  chain({44'100});
  open();
  app::BounceModalState& modal = *state().ui.bounce_modal;
  // With everything off, both the source and the format check would fail; the message shows which
  // one runs first. These two refusals keep the dialog open so the choice can be mended, while a
  // plan that can't be played closes it.
  modal.export_master = modal.export_channels = modal.export_wav = modal.generate_video = false;
  press(key(KeyCodeKind::Enter));
  EXPECT_EQ(status(), "Select at least one source");
  modal.export_channels = true;
  press(key(KeyCodeKind::Enter));
  EXPECT_EQ(status(), "Select at least one output format");
  EXPECT_TRUE(state().ui.bounce_modal);
  EXPECT_FALSE(state().ui.bounce_running);

  // The reopened dialog has a source and a format chosen, so Enter gets through the first two
  // checks and stops at the empty plan.
  open(7);  // a scene without loops
  press(key(KeyCodeKind::Enter));
  EXPECT_EQ(status(), "No scenes to bounce");
  EXPECT_FALSE(state().ui.bounce_modal);
}

TEST_F(BounceFixture, bounce_dialog_enter_refuses_a_plan_without_length) {
  std::vector<scenes::SavedScene> saved(10);
  saved[0].loop_mask[0] = true;
  // The plan still has one entry, so it isn't empty and passes the "No scenes" check. Its total is
  // zero frames, which a separate check catches.
  saved[0].repeats = 0;
  stopped(0, 44'100);
  scene_manager().restore_from_saved(saved);
  open(0);
  press(key(KeyCodeKind::Enter));
  EXPECT_EQ(status(), "No audio duration to bounce");
  EXPECT_FALSE(state().ui.bounce_modal);
  EXPECT_FALSE(state().ui.bounce_running);
}

TEST_F(BounceFixture, bounce_dialog_esc_stops_the_scene_and_loops_and_sends_nothing) {
  chain({44'100});
  // A scene has to be playing before the dialog opens, or there would be nothing for Esc to stop.
  // The events of this launch are drained next, so that the empty list checked at the end speaks
  // for Esc alone.
  ASSERT_TRUE(app::scenes::launch_scene(state(), playback, 2));
  (void)analytics.take();
  const std::string before = status();
  open();
  press(key(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.bounce_modal);
  EXPECT_FALSE(scene_manager().active_scene);
  EXPECT_TRUE(slot_state(0).is<loops::LoopState::Stopped>());
  EXPECT_EQ(status(), before);  // a quiet stop
  EXPECT_TRUE(analytics.track_names().empty());
  EXPECT_NE(state().location.current(), app::Route::modal(app::ModalRoute::Bounce));
}

TEST_F(BounceFixture, bounce_start_saves_the_options_plays_the_first_scene_and_reports) {
  chain({88'200, 44'100, 3'307'500}, 2);
  open();
  const std::filesystem::path output = state().ui.bounce_modal->output_path;
  start(true, true, true, false, false);
  const app::AppUiState& ui = state().ui;
  EXPECT_FALSE(ui.bounce_modal);
  EXPECT_EQ(ui.bounce_total_samples, 3'528'000u);
  EXPECT_EQ(ui.bounce_output_path, output);
  EXPECT_EQ(ui.bounce_options, (app::BounceOptions{true, true, true, false, false}));
  EXPECT_TRUE(ui.bounce_capture->active());
  EXPECT_EQ(scene_manager().active_scene, std::optional<std::size_t>(2));
  EXPECT_EQ(playback.stop_alls, 1);
  EXPECT_EQ(toast(), "Bouncing in realtime, press [ESC] to cancel");
  // Read back from disk, so this proves that the options were written and not just changed in
  // memory.
  const auto saved = settings::SettingsConfig::load();
  EXPECT_TRUE(saved.bounce.export_channels);
  EXPECT_FALSE(saved.bounce.open_folder_after);
  const auto events = analytics.take_tracks();
  // Searched by name because the start may report other events too, and their order doesn't matter
  // here.
  const auto started = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name() == "bounce_started"; });
  ASSERT_NE(started, events.end());
  EXPECT_EQ(started->properties().at("scene_count"), 3);
  EXPECT_EQ(started->properties().at("total_duration_seconds"), 80.0);
}

// The video's channel colours are taken once, at the start: a colour chosen
// in the mixer, else the Auto colour of the pad's sample type, else the
// colour of a channel without a sample.
TEST_F(BounceFixture, bounce_start_takes_each_channels_colour_from_the_mixer_the_sample_type_or_none) {
  const auto rgb = [](tui::Color c) { return app::ChannelRgb{c.r(), c.g(), c.b()}; };
  const std::filesystem::path folder = home.path();
  const auto put_pad = [&](std::size_t pad, std::string name) {
    state().services.drum_pads.pad(pad) = {folder / name, name, std::nullopt, false};
  };
  put_pad(0, "kick_01.wav");
  // The type belongs to the path, not to the pad. Pads 0 and 1 hold the same file, so both are a
  // Snare in spite of the name; only pad 0's chosen colour hides it.
  state().services.sample_types.set_type(folder / "kick_01.wav", types::SampleType::Snare);
  state().services.mixer.colors[0] = mixer::ChannelColor::Teal;  // the chosen colour wins over the type
  put_pad(1, "kick_01.wav");                                       // Auto: the type set by hand
  put_pad(2, "open_hihat.wav");                                    // Auto: the type the name gives
  state().services.mixer.colors[3] = mixer::ChannelColor::Rose;  // chosen, without a sample

  chain({44'100});
  open();
  start(true, false, true, false, false);

  const auto& colors = state().ui.bounce_channel_colors;
  EXPECT_EQ(colors[0], rgb(mixer::rgb(mixer::ChannelColor::Teal)));
  EXPECT_EQ(colors[1], (app::ChannelRgb{255, 235, 80}));  // Snare's
  // Checks first that the name really gives Hihat. If that rule changed, the test would stop here
  // instead of blaming the colour below.
  ASSERT_EQ(state().services.sample_types.get(folder / "open_hihat.wav"), types::SampleType::Hihat);
  EXPECT_EQ(colors[2], (app::ChannelRgb{255, 165, 0}));  // Hihat's
  EXPECT_EQ(colors[3], rgb(mixer::rgb(mixer::ChannelColor::Rose)));
  for (std::size_t channel = 4; channel < colors.size(); ++channel) {
    EXPECT_EQ(colors[channel], (app::ChannelRgb{60, 70, 85})) << channel;
  }
}

TEST_F(BounceFixture, bounce_start_goes_on_when_the_options_cannot_be_saved) {
  chain({44'100});
  open();
  // Only this Enter gets the refusing file system, which is why the key is pressed directly and
  // not through start(). The lost settings cost a warning, not the bounce.
  test_support::FaultyFileSystem refusing;
  refusing.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  logging::CaptureSink logs;
  press(key(KeyCodeKind::Enter), refusing);
  EXPECT_TRUE(state().ui.bounce_running);
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Failed to save bounce export settings: "));
}

// --- The advance

TEST_F(BounceFixture, bounce_advance_launches_each_scene_at_its_boundary_and_finishes_after_the_tail) {
  chain({44'100, 44'100, 44'100});
  open();
  start(true, false, true, false, false);
  capture(0, 0, block(100, 0.5f));
  // Scene 2 lasts until frame 44,100. At 22,050 it is still the current one; at exactly 44,100 the
  // next scene is due, so a boundary belongs to the scene that begins there.
  advance_frames(22'050);
  tick();
  EXPECT_EQ(state().ui.bounce_playlist_index, 0u);
  advance_frames(22'050);  // 1.0 s exactly
  tick();
  EXPECT_EQ(state().ui.bounce_playlist_index, 1u);
  EXPECT_EQ(scene_manager().active_scene, std::optional<std::size_t>(3));
  // The clock jumps from 1.0 s to 3.0 s, over the whole of scene 4, with no tick in between. By
  // then the chain has ended, so scene 4 is never launched and scene 3 stays active.
  advance_frames(88'200);  // 3.0 s: the chain is over, the tail still captures
  tick();
  EXPECT_TRUE(state().ui.bounce_running);
  EXPECT_EQ(scene_manager().active_scene, std::optional<std::size_t>(3));  // no launch in the tail
  advance_frames(11'025);  // 3.25 s
  tick();
  EXPECT_FALSE(state().ui.bounce_running);
  EXPECT_FALSE(state().ui.bounce_capture);
}

TEST_F(BounceFixture, bounce_advance_over_two_boundaries_launches_only_the_current_scene) {
  chain({44'100, 44'100, 44'100});
  open();
  start(true, false, true, false, false);
  (void)sent();
  // Frame 100,000 lies between the boundaries at 88,200 and 132,300, inside the third entry. Scene
  // 3 is skipped: starting it now would only cut it off at once.
  advance_frames(100'000);
  tick();
  EXPECT_EQ(state().ui.bounce_playlist_index, 2u);
  EXPECT_EQ(scene_manager().active_scene, std::optional<std::size_t>(4));
}

TEST_F(BounceFixture, bounce_advance_moves_past_a_scene_whose_loops_went_away) {
  chain({44'100, 44'100, 44'100});
  open();
  start(true, false, true, false, false);
  // The plan was fixed at the start, so scene 3 keeps its time from 44,100 to 88,200 although it
  // has nothing left to play. The index moves on with the clock, the launch brings no new scene,
  // and scene 2 stays the active one.
  scene_manager().scenes[3].loop_mask = {};
  advance_frames(50'000);
  tick();
  EXPECT_EQ(state().ui.bounce_playlist_index, 1u);
  EXPECT_EQ(scene_manager().active_scene, std::optional<std::size_t>(2));
}

// --- The completion

TEST_F(BounceFixture, bounce_completion_writes_exactly_the_chains_frames_and_the_sounding_tracks) {
  chain({44'100});
  open();
  start(true, true, true, false, true);
  // Channel 0's two chunks cover frames 0 to 2,204 and 1,000 to 3,204, so frame 1,500 gets 0.5 +
  // 0.25 = 0.75. Channel 2 starts at 44,000 and keeps 100 of its 2,205 frames.
  capture(0, 0, block(2'205, 0.5f));
  capture(0, 1'000, block(2'205, 0.25f));  // overlaps: summed
  capture(2, 44'000, block(2'205, 0.1f));  // reaches past the end: cut
  capture(3, 44'100, block(2'205, 0.9f));  // starts at the end (in the tail): nothing, no file
  capture(4, 40'000, block(10, 0.00005f));  // silent: no file
  finish();

  const auto names = files_in_folder();
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_THAT(names[0], HasSubstr(" bounce-CH1.wav"));
  // File names count channels from 1, so channel 2 is written as CH3.
  EXPECT_THAT(names[1], HasSubstr(" bounce-CH3.wav"));
  EXPECT_THAT(names[2], HasSubstr(" bounce.wav"));
  for (const std::string& name : names) {
    // A 44-byte header and four bytes a frame, two 16-bit samples: 176,444 bytes. A track is as
    // long as the master, however little of it sounds, so the files line up when loaded side by
    // side.
    EXPECT_EQ(std::filesystem::file_size(folder() / name), 44u + 44'100u * 4) << name;
  }
  const std::string wav = test_support::read_file(folder() / names[2]).value();
  // Reads the left sample of a frame, low byte first. The bytes go through an unsigned type
  // because a plain char may be signed, and a negative low byte would spoil the upper bits.
  auto sample_at = [&wav](std::size_t frame) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[44 + frame * 4]) |
                                     (static_cast<std::uint8_t>(wav[45 + frame * 4]) << 8));
  };
  // 0.5 * 32,767 is 16,383.5; the conversion cuts the fraction off and doesn't round.
  EXPECT_EQ(sample_at(0), 16'383);
  EXPECT_EQ(sample_at(1'500), static_cast<std::int16_t>(0.75f * 32'767));
  EXPECT_EQ(sample_at(44'099), static_cast<std::int16_t>(0.1f * 32'767));
  EXPECT_THAT(toast(), HasSubstr(" + 2 tracks (0:01)"));
  EXPECT_THAT(toast(), HasSubstr("Exported ~/Documents/Velko Zuzuzir/Bounces/"));
  EXPECT_THAT(opener.folders, ElementsAre(folder()));
  EXPECT_TRUE(bounce::BOUNCE_JUST_COMPLETED.load());
  EXPECT_TRUE(bounce::FIRST_EXPORT_MILESTONE_NEEDS_SAVE.load());
}

TEST_F(BounceFixture, bounce_completion_with_tracks_only_names_the_track_count) {
  chain({44'100 * 16});
  open();
  start(false, true, true, false, false);
  // Three tracks of 16 seconds come to about 8 MB on disk. The event still says 0.0, because its
  // size is the master's alone and none was asked for; a shorter chain could have reached 0.0 by
  // rounding.
  for (std::size_t channel : {1, 5, 9}) capture(channel, 0, block(100, 0.3f));
  finish();
  EXPECT_EQ(toast(), "Exported 3 tracks (0:16)");
  EXPECT_EQ(files_in_folder().size(), 3u);
  const auto events = analytics.take_tracks();
  const auto done = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name() == "bounce_completed"; });
  ASSERT_NE(done, events.end());
  EXPECT_EQ(done->properties().at("file_size_mb"), 0.0);
  EXPECT_EQ(done->properties().at("track_count"), 3);
}

TEST_F(BounceFixture, bounce_completion_without_any_chunk_fails_and_writes_nothing) {
  chain({44'100});
  open();
  start(true, true, true, false, true);
  finish();
  EXPECT_EQ(toast(), "Bounce failed: no audio captured");
  EXPECT_TRUE(files_in_folder().empty());
  EXPECT_TRUE(opener.folders.empty());
  EXPECT_FALSE(bounce::BOUNCE_JUST_COMPLETED.load());
  EXPECT_FALSE(state().ui.bounce_running);
  const auto exceptions = analytics.take_exceptions();
  (void)exceptions;
}

TEST_F(BounceFixture, bounce_completion_reports_a_master_that_cannot_be_written) {
  chain({44'100});
  open();
  start(true, true, true, false, true);
  capture(0, 0, block(100, 0.5f));
  // Must come after the start, since opening the dialog creates the folder. With a plain file in
  // its place no path below it can be created, so the master fails, and the folder isn't opened
  // although the option is on.
  std::filesystem::remove_all(folder());
  test_support::write_file(folder(), "not a folder");  // Bounces is a file now
  finish();
  EXPECT_THAT(toast(), HasSubstr("Bounce failed: "));
  EXPECT_FALSE(bounce::BOUNCE_JUST_COMPLETED.load());
  EXPECT_TRUE(opener.folders.empty());
  EXPECT_FALSE(state().ui.bounce_running);
}

TEST_F(BounceFixture, bounce_completion_goes_on_after_a_refused_track) {
  chain({44'100});
  open();
  start(false, true, true, false, false);
  capture(0, 0, block(100, 0.5f));
  capture(1, 0, block(100, 0.5f));
  // track_path counts from 1 as well, so this is channel 0's file. The fault is tied to that one
  // name, which lets channel 1's file through.
  const std::string refused = bounce::track_path(state().ui.bounce_output_path, 1).filename().string();
  test_support::FaultyFileSystem faulty;
  faulty.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied),
              refused);
  files = &faulty;
  logging::CaptureSink logs;
  finish();
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Failed to write track "));
  // Only the tracks that were written are counted, not the ones that were captured.
  EXPECT_EQ(toast(), "Exported 1 tracks (0:01)");
  ASSERT_EQ(files_in_folder().size(), 1u);
  EXPECT_THAT(files_in_folder()[0], HasSubstr("-CH2.wav"));
}

TEST_F(BounceFixture, bounce_completion_levels_a_loud_master_to_0_99) {
  chain({44'100});
  open();
  start(true, false, true, false, false);
  capture(0, 0, block(10, 0.8f));
  capture(1, 0, block(10, 0.8f));
  finish();
  const std::string wav = test_support::read_file(folder() / files_in_folder()[0]).value();
  const auto first = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[44]) | (static_cast<std::uint8_t>(wav[45]) << 8));
  // The sum peaks at 1.6, so the master is scaled by 0.99 / 1.6 and the loudest sample lands at
  // 0.99, about 32,439. The expected value is worked out in floats too, because the cut to an
  // integer would show a difference in rounding.
  EXPECT_EQ(first, static_cast<std::int16_t>(1.6f * (0.99f / 1.6f) * 32'767));
}

TEST_F(BounceFixture, bounce_completion_sends_the_first_export_milestone_once) {
  chain({44'100});
  // The second run finds the sent flag still set by the first. The fixture clears it before the
  // test and not between the runs.
  for (int run = 0; run < 2; ++run) {
    open();
    start(true, false, true, false, false);
    capture(0, 0, block(10, 0.5f));
    finish();
  }
  EXPECT_THAT(analytics.track_names(), ::testing::Contains("milestone_first_export").Times(1));
}

// --- The video

TEST_F(BounceFixture, bounce_video_gets_the_master_and_the_folder_opens_only_with_its_result) {
  chain({44'100});
  open();
  start(true, false, true, true, true);
  capture(0, 0, block(4'410, 0.5f));
  finish();
  ASSERT_EQ(jobs.size(), 1u);
  video::VideoJob& job = jobs[0];
  // The master handed over covers the whole chain, 44,100 frames of two samples, although only the
  // first 4,410 were captured; the rest is silence.
  EXPECT_EQ(job.master.size(), 44'100u * 2);
  // One second in bins of 10 ms gives 100 levels. The chunk lasts 100 ms and fills bins 0 to 9,
  // each raised to 0.95 as the channel's peak, and bin 10 is the first silent one.
  EXPECT_EQ(job.channel_levels[0].size(), 100u);
  EXPECT_FLOAT_EQ(job.channel_levels[0][0], 0.95f);
  EXPECT_EQ(job.channel_levels[0][10], 0.0f);
  EXPECT_THAT(job.output_path.string(), HasSubstr(" bounce-video.mp4"));
  EXPECT_THAT(toast(), HasSubstr("  |  Generating video... 0%  [ESC] cancel"));
  EXPECT_TRUE(opener.folders.empty());

  // No result has been sent yet, so this poll must leave the folder closed.
  bounce::poll_video_export(state(), opener);
  EXPECT_TRUE(opener.folders.empty());
  // A failed video opens the folder as well, since the audio file is there to be seen. The poll
  // then drops the receiver, so the result is handled once.
  job.result.send("Video failed: not available in this build");
  bounce::poll_video_export(state(), opener);
  EXPECT_EQ(toast(), "Video failed: not available in this build");
  EXPECT_THAT(opener.folders, ElementsAre(folder()));
  EXPECT_FALSE(state().ui.video_result_rx);
}

TEST_F(BounceFixture, bounce_video_result_after_a_cancel_shows_nothing_and_opens_nothing) {
  chain({44'100});
  open();
  start(true, false, true, true, true);
  capture(0, 0, block(10, 0.5f));
  finish();
  ASSERT_EQ(jobs.size(), 1u);
  (*state().ui.video_cancel)->store(true);
  // Cleared so that "none" below shows that the poll put up no message. A result already on its
  // way when the user cancels has to be taken and thrown away, along with the folder waiting to be
  // opened.
  state().ui.notification.reset();
  jobs[0].result.send("Video exported: x");
  bounce::poll_video_export(state(), opener);
  EXPECT_EQ(toast(), "none");
  EXPECT_TRUE(opener.folders.empty());
  EXPECT_FALSE(state().ui.pending_video_folder);
}

TEST_F(BounceFixture, bounce_video_that_ends_without_a_result_or_cannot_start_is_reported) {
  chain({44'100});
  open();
  start(true, false, true, true, true);
  capture(0, 0, block(10, 0.5f));
  finish();
  jobs.clear();  // the sender goes with the job
  bounce::poll_video_export(state(), opener);
  EXPECT_EQ(toast(), "Video generation failed unexpectedly");
  EXPECT_EQ(opener.folders.size(), 1u);

  // Now the launcher itself fails, so no result will ever come. The completion therefore opens the
  // folder at once, the second opening in this test, and adds the failure to the export message.
  video_starts = false;
  open();
  start(true, false, true, true, true);
  capture(0, 0, block(10, 0.5f));
  logging::CaptureSink logs;
  finish();
  EXPECT_THAT(toast(), HasSubstr("  |  Video failed: could not start"));
  EXPECT_EQ(opener.folders.size(), 2u);
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Failed to spawn video generation thread: "));
}

TEST_F(BounceFixture, bounce_video_progress_waits_for_an_older_message_and_keeps_its_instant) {
  // The sender stays alive to the end of the test. If it went away, the poll would take the closed
  // channel for a video that died and report a failure instead of progress.
  auto [tx, rx] = core::channel<std::string>();
  state().ui.video_result_rx = std::move(rx);
  auto progress = std::make_shared<std::atomic<std::uint32_t>>(37);
  state().ui.video_progress = progress;
  state().ui.set_notification("pack downloaded", state().now(), app::NotificationDuration::of_seconds(3));
  const auto shown = state().ui.notification->shown_at;
  // After one second the other message is still left alone. After two the progress takes its
  // place, although the message had asked for three seconds.
  clock->advance(1s);
  bounce::poll_video_export(state(), opener);
  EXPECT_EQ(toast(), "pack downloaded");
  clock->advance(1s);
  bounce::poll_video_export(state(), opener);
  EXPECT_EQ(toast(), "Generating video... 37%  [ESC] cancel");
  // The progress takes over the older message's instant and doesn't start a new one; with no end
  // of its own it stays until something replaces it.
  EXPECT_EQ(state().ui.notification->shown_at, shown);
  EXPECT_EQ(state().ui.notification->duration, app::NotificationDuration::until_replaced());
  (void)tx;
}

// --- Cancel, tick order and the flags

TEST_F(BounceFixture, bounce_cancel_confirm_cleans_up_only_a_running_bounce) {
  chain({44'100});
  open();
  start(true, false, true, false, false);
  capture(0, 0, block(10, 0.5f));
  // Runs the action straight away, as if the user had said yes to the question. The captured audio
  // is dropped and no file is written.
  app::handlers::modals::run_pending_action(app::PendingAction::CancelBounce{}, state(), {});
  EXPECT_EQ(toast(), "Bounce cancelled");
  EXPECT_FALSE(state().ui.bounce_running);
  EXPECT_FALSE(state().ui.bounce_capture);
  EXPECT_TRUE(files_in_folder().empty());
  EXPECT_THAT(analytics.track_names(), ::testing::Contains("bounce_cancelled"));

  // Finished while the question was open: the result stays.
  open();
  start(true, false, true, false, false);
  capture(0, 0, block(10, 0.5f));
  finish();
  const std::string result = toast();
  // The same action with no bounce running: it must not touch the finished file or replace the
  // export message with "Bounce cancelled".
  app::handlers::modals::run_pending_action(app::PendingAction::CancelBounce{}, state(), {});
  EXPECT_EQ(toast(), result);
  EXPECT_EQ(files_in_folder().size(), 1u);
}

TEST_F(BounceFixture, tick_modals_runs_its_steps_in_order_so_a_later_notice_wins) {
  chain({44'100});
  open();
  start(true, false, true, false, false);
  capture(0, 0, block(10, 0.5f));
  // Two seconds are past the one-second chain and its tail, so step 2 finishes the bounce within
  // this one tick.
  advance_frames(2 * kRate);
  std::vector<std::string> order;
  // Step 2 raises the just-completed flag and step 4 uses it up, so with this order the session is
  // saved in the tick that ends the bounce. The other way round it would wait for the next tick.
  app::tick::ModalSteps steps{
      .folder_analysis = [&](app::AppState&) { order.push_back("1"); },
      .bounce_sequence = [&](app::AppState& s) { order.push_back("2"); bounce::advance_bounce(s, playback, seams()); },
      .video_export = [&](app::AppState& s) { order.push_back("3"); bounce::poll_video_export(s, opener); },
      .bounce_completed = [&](app::AppState& s) { order.push_back("4"); bounce::apply_bounce_completed(s); },
      .recording = [&](app::AppState&) { order.push_back("5"); },
      .factory_packs = [&](app::AppState& s) {
        order.push_back("6");
        // Step 6 runs after the bounce has put up its export message, and the later message
        // replaces it.
        s.ui.set_notification("Installed 1 pack", s.now(), app::NotificationDuration::of_seconds(4));
      },
      .online_catalogue = [&](app::AppState&) { order.push_back("7"); },
  };
  app::tick::tick_modals(state(), steps);
  EXPECT_THAT(order, ElementsAre("1", "2", "3", "4", "5", "6", "7"));
  EXPECT_EQ(toast(), "Installed 1 pack");
  EXPECT_FALSE(state().ui.bounce_running);
  // The finished bounce was saved in the same tick.
  EXPECT_TRUE(std::filesystem::exists(*state::SessionState::config_path()));
  EXPECT_TRUE(state().ui.settings.onboarding.export_completed);
  EXPECT_FALSE(bounce::BOUNCE_JUST_COMPLETED.load());
}

TEST_F(BounceFixture, tick_modals_milestone_records_the_first_export_in_the_settings) {
  // Raised by hand, as a first completed bounce would leave it. Applying it writes the settings
  // file, updates the state in memory and lowers the flag, so the save isn't repeated.
  bounce::FIRST_EXPORT_MILESTONE_NEEDS_SAVE.store(true);
  bounce::apply_first_export_milestone(state());
  EXPECT_TRUE(settings::SettingsConfig::load().analytics.first_export_completed);
  EXPECT_TRUE(state().ui.settings.onboarding.export_completed);
  EXPECT_FALSE(bounce::FIRST_EXPORT_MILESTONE_NEEDS_SAVE.load());

  settings::SettingsConfig loaded;
  loaded.analytics.first_export_completed = true;
  // Lowered so that the load has to raise it again. That is how a milestone recorded in an earlier
  // session keeps the next one from sending it a second time.
  bounce::FIRST_EXPORT_MILESTONE_SENT.store(false);
  bounce::load_first_export_milestone(loaded);
  EXPECT_TRUE(bounce::FIRST_EXPORT_MILESTONE_SENT.load());
}

// --- Assembly

TEST(bounce_capture_assembly, a_chunk_far_past_the_end_adds_nothing_and_cannot_overflow) {
  // The first start is 2^63; doubled for stereo it wraps to 0 in 64 bits and would land on the
  // first frame. The second wraps as soon as one frame is added. Both must be ruled out by
  // comparing frames before any such sum. The third starts at frame 3 of 4, so its second frame is
  // cut.
  const std::vector<CapturedChunk> chunks{
      {0, std::numeric_limits<std::uint64_t>::max() / 2 + 1, {1.0f, 1.0f}},
      {0, std::numeric_limits<std::uint64_t>::max(), {1.0f, 1.0f}},
      {0, 3, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  const auto track = bounce::assembly::mix_track(chunks, 4, [](const auto&) { return true; });
  EXPECT_THAT(track, ElementsAre(0, 0, 0, 0, 0, 0, 0.5f, 0.5f));
}

TEST(bounce_capture_assembly, normalising_scales_only_peaks_above_one_and_nan_never_wins) {
  // The peak is taken without its sign, so -1.6 sets the scale of 0.99 / 1.6. If NaN became the
  // peak, the scale would be NaN too and spoil the whole buffer.
  std::vector<float> loud{0.5f, -1.6f, std::numeric_limits<float>::quiet_NaN()};
  bounce::assembly::normalise(loud);
  EXPECT_FLOAT_EQ(loud[1], -0.99f);
  EXPECT_FLOAT_EQ(loud[0], 0.5f * 0.99f / 1.6f);
  // A peak of exactly 1.0 still fits, so nothing is scaled, not even down to 0.99.
  std::vector<float> full{1.0f, -0.7f};
  bounce::assembly::normalise(full);
  EXPECT_THAT(full, ElementsAre(1.0f, -0.7f));
}

TEST(bounce_capture_assembly, envelopes_bin_by_10_ms_and_survive_a_rate_under_100_hz) {
  const std::vector<CapturedChunk> chunks{{1, 0, {0.2f, -0.4f, 0.1f, 0.1f}}, {12, 0, {1.0f, 1.0f}}};
  // At 48,000 a bin is 480 frames, so 960 frames make two. Channel 1's peak of 0.4 becomes 0.95
  // although channel 12 reaches 1.0: each channel is measured against its own peak.
  const auto at_48k = bounce::assembly::envelopes(chunks, 960, 48'000);
  EXPECT_EQ(at_48k[1].size(), 2u);
  EXPECT_FLOAT_EQ(at_48k[1][0], 0.95f);
  // 50 / 100 is 0 in whole numbers, and bins of no frames would mean a division by zero. The size
  // is held at one frame at least, so bin 1 is the second frame alone: 0.1 * 0.95 / 0.4 = 0.2375.
  const auto at_50 = bounce::assembly::envelopes(chunks, 3, 50);
  ASSERT_EQ(at_50[1].size(), 3u);  // one frame a bin
  EXPECT_FLOAT_EQ(at_50[1][1], 0.1f * 0.95f / 0.4f);
}

}  // namespace
