// The CREATE screen through the whole frame (ui::draw with its default
// plan): a real folder listed by the navigator and a file decoded by the
// real decoder, the rows under the body, and every layout drawn into
// terminals far too small for it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav/pcm16.hpp"
#include "support/app_state_fixture.hpp"
#include "support/create_screen_fixture.hpp"
#include "support/tui_print.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/draw_main.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::PadView;
using app::Route;
using app::SlotView;

// A short stereo tone at 48 kHz: `seconds` long.
void write_tone(const std::filesystem::path& path, double seconds) {
  // Half a second gives 24000 frames, and the vector holds two samples for each, left and right in
  // turn.
  const auto frames = static_cast<std::size_t>(48000 * seconds);
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = 0.5f * std::sin(0.05f * i);
  // A fatal assertion in a helper returns from the helper only. The calling test is marked failed
  // but carries on.
  ASSERT_TRUE(audio::wav::write_pcm16(path, samples, 2, 48000)) << path;
}

// Draws through the same entry point for the whole frame, header and footer included, into a blank
// buffer, so nothing is left over from an earlier draw.
tui::Buffer draw_frame(app::AppState& state, tui::Size size) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, size.width, size.height});
  tui::Frame frame(buffer);
  ui::draw(frame, state);
  return buffer;
}

// Each test gets its own state and browser folder. Both accessors refer into the fixture, so what
// they return is valid for the length of one test.
class ui_create_screen : public testing::Test {
 protected:
  app::AppState& state() { return fixture_.state(); }
  const std::filesystem::path& folder() const { return fixture_.browser_folder(); }
  test_support::AppStateFixture fixture_;
};

// The files are created after the fixture has been built, so the navigator must be refreshed
// before it can list them. A folder is added beside the tone to show that the helper passes it by
// and picks the first audio file.
TEST_F(ui_create_screen, RealFolderAndDecoderGiveTheFormatLine) {
  std::filesystem::create_directory(folder() / "kits");
  write_tone(folder() / "tone.wav", 0.5);
  ASSERT_TRUE(state().services.navigator.refresh());
  const auto shown = test_support::show_browser_with_first_audio(state());
  ASSERT_TRUE(shown) << shown.error().full_message();
  // The result has two layers: the outer one carries an error, the inner one is empty if there was
  // no audio file to show. Both are checked before the path is read.
  ASSERT_TRUE(shown->has_value());
  // Compares the files themselves, not the spelling of their paths, so a temporary folder reached
  // through a symbolic link still matches.
  EXPECT_TRUE(std::filesystem::equivalent(**shown, folder() / "tone.wav"));

  const tui::Buffer buffer = draw_frame(state(), {100, 40});
  // 24000 frames at 48000 Hz make the 0.50s.
  EXPECT_TRUE(ui_test::has_text(buffer, "Format: 48000 Hz / 2 ch / 0.50s"));
  EXPECT_TRUE(ui_test::has_text(buffer, "[DIR] kits/"));
  EXPECT_TRUE(ui_test::has_text(buffer, "tone.wav [t] trim & edit"));
  EXPECT_TRUE(ui_test::has_text(buffer, "█"));  // the waveform
}

TEST_F(ui_create_screen, AFileThatIsNotAudioFailsTheDecodeButDraws) {
  {
    std::FILE* f = std::fopen((folder() / "broken.wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a wave file", f);
    // Closing the file flushes the text to disk before the navigator and the decoder look at it.
    std::fclose(f);
  }
  ASSERT_TRUE(state().services.navigator.refresh());
  // The error comes back to the caller and no decoded audio is stored, so the pane keeps its
  // waiting text and leaves out the Format line.
  EXPECT_FALSE(test_support::show_browser_with_first_audio(state()));
  const tui::Buffer buffer = draw_frame(state(), {100, 40});
  EXPECT_TRUE(ui_test::has_text(buffer, "Waveform pending decode…"));
  EXPECT_FALSE(ui_test::has_text(buffer, "Format: "));
}

// Loaded pads split the body: the three rows sit under it, pads first.
TEST_F(ui_create_screen, LoadedPadsBringTheThreeRows) {
  // Drawn once without any loaded pad, to show that the rows appear because of the pads set below.
  EXPECT_FALSE(ui_test::has_text(draw_frame(state(), {100, 30}), "║[1]"));
  state().services.drum_pads.pad(0).path = folder() / "kick.wav";
  state().services.drum_pads.pad(0).name = "Kick A";
  state().services.drum_pads.pad(3).path = folder() / "gone.wav";
  state().services.drum_pads.pad(3).name = "Gone";
  // A missing file keeps its pad loaded: the name is still shown, with "! " before it and on
  // another background.
  state().services.drum_pads.pad(3).missing = true;
  const tui::Buffer buffer = draw_frame(state(), {100, 30});
  // Rows 17-20 pads, 21-24 loops, 25-28 scenes, above the footer.
  EXPECT_TRUE(ui_test::row_text(buffer, 18).starts_with("║[1]     ║│[2]     │")) << ui_test::screen_text(buffer);
  EXPECT_TRUE(ui_test::row_text(buffer, 19).starts_with("║Kick A  ║│---     ││---     ││! Gone  │"));
  // Boxes are 10 columns wide at this frame width, so pad 4 starts at column 30, and column 32 on
  // the name row lies inside it.
  EXPECT_EQ(ui_test::at(buffer, 32, 19).bg, tui::rgb(40, 30, 30));
  EXPECT_TRUE(ui_test::row_text(buffer, 23).starts_with("│---     ││---     │"));
  EXPECT_TRUE(ui_test::row_text(buffer, 27).starts_with("│---     ││---     │"));
  EXPECT_TRUE(ui_test::has_text(buffer, "S  A  M  P  L  E  R"));  // the output history's logo
}

// Every layout into terminals of 1 × 1 and 20 × 5, and into a small area of
// a larger buffer whose other cells must stay as they were.
TEST_F(ui_create_screen, TinyAreasClipEveryLayout) {
  write_tone(folder() / "tone.wav", 0.1);
  ASSERT_TRUE(state().services.navigator.refresh());
  ASSERT_TRUE(test_support::show_browser_with_first_audio(state()));
  state().services.drum_pads.pad(0).path = folder() / "tone.wav";
  // The tone has 4800 frames, so both trim points lie inside the file.
  state().services.sample_types.entry_for_change(folder() / "tone.wav").trim_points = trim::TrimPoints{10, 2000};

  struct Case {
    const char* name;
    std::function<void(app::AppState&)> setup;
  };
  const Case cases[] = {
      {"browse", [](app::AppState& s) { s.location.navigate(Route::Pads{0, PadView::Browser}); }},
      {"mixer", [](app::AppState& s) { s.location.navigate(Route::Pads{0, PadView::Root}); }},
      {"loop details", [](app::AppState& s) { s.location.navigate(Route::Loops{0, SlotView::Details}); }},
      {"scenes", [](app::AppState& s) { s.location.navigate(Route::Scenes{0, SlotView::Root}); }},
      {"capture", [](app::AppState& s) { s.services.loops.slots()[0].state = loops::LoopState::Armed{}; }},
      {"chops", [](app::AppState& s) {
         s.ui.chop_view = true;
         s.location.navigate(Route::Pads{0, PadView::Chop});
       }},
      {"trim", [this](app::AppState& s) { ASSERT_TRUE(test_support::open_trim_view(s, folder() / "tone.wav")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(state());
    // Besides the tiny sizes there is a frame that is tall but very narrow and one that is wide
    // but two rows high, so each direction runs out on its own.
    for (const tui::Size size : {tui::Size{1, 1}, tui::Size{20, 5}, tui::Size{3, 40}, tui::Size{200, 2}}) {
      const tui::Buffer buffer = draw_frame(state(), size);
      EXPECT_EQ(buffer.area().width, size.width);
    }
    // Whole cells are compared with this one, so a change of colour outside the area counts as
    // much as a stray character.
    const tui::Cell sentinel = [] {
      tui::Cell cell;
      cell.set_symbol("#", 1);
      return cell;
    }();
    // The last area has no width and so contains no cell at all: the whole buffer must come back
    // unchanged.
    for (const tui::Rect area : {tui::Rect{5, 5, 1, 1}, tui::Rect{5, 5, 20, 5}, tui::Rect{5, 5, 0, 9}}) {
      tui::Buffer buffer = tui::Buffer::filled({0, 0, 40, 20}, sentinel);
      // The body is drawn directly, since drawing the whole frame gives no way to choose an area
      // inside a larger buffer.
      ui::draw_main(buffer, area, state());
      for (std::uint16_t y = 0; y < 20; ++y) {
        for (std::uint16_t x = 0; x < 40; ++x) {
          if (!area.contains(x, y)) {
            ASSERT_EQ(ui_test::at(buffer, x, y), sentinel) << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
