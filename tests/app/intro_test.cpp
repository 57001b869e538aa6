// The logo intro, read from a scripted event source into a terminal in
// memory: its length, the key that ends it, and its pictures.

#include "app/intro.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_scripted_events.hpp"
#include "tui/dump.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/animations/logo_spin.hpp"
#include "ui/draw.hpp"
#include "ui/waveform_util.hpp"

namespace {

using test_support::ScriptedEventSource;
namespace logo_spin = ui::animations::logo_spin;

term::KeyEvent press(char32_t c, term::KeyEventKind kind = term::KeyEventKind::Press) {
  term::KeyEvent event;
  event.code = term::KeyCode::character(c);
  event.kind = kind;
  return event;
}

class LogoIntro : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<tui::MemoryBackend>(tui::Size{100, 30});
    backend_ = backend.get();
    auto terminal = tui::Terminal::create(std::move(backend));
    ASSERT_TRUE(terminal);
    terminal_.emplace(std::move(*terminal));
  }

  core::Result<std::size_t> play() { return app::intro::play_logo_intro(*terminal_, events_, fixture_.state()); }

  // Focus changes are dropped like a time-out, so they step the intro
  // without waiting.
  void push_focus_changes(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) events_.push(term::FocusEvent{true});
  }

  ui::waveform_util::TrueColorOverride true_colour_{true};
  test_support::AppStateFixture fixture_;
  tui::MemoryBackend* backend_ = nullptr;
  std::optional<tui::Terminal> terminal_;
  ScriptedEventSource events_;
};

TEST_F(LogoIntro, ShowsAll44PicturesWhenNoKeyArrives) {
  push_focus_changes(logo_spin::kFrameCount);
  push_focus_changes(1);  // one more, which the intro must leave alone
  const auto shown = play();
  ASSERT_TRUE(shown) << shown.error().report();
  EXPECT_EQ(*shown, logo_spin::kFrameCount);
  EXPECT_EQ(backend_->write_count(), logo_spin::kFrameCount);
  EXPECT_EQ(events_.polls(), logo_spin::kFrameCount);
}

TEST_F(LogoIntro, AKeyOfAnyKindEndsItAndIsConsumed) {
  for (const term::KeyEventKind kind : {term::KeyEventKind::Press, term::KeyEventKind::Release}) {
    SCOPED_TRACE(static_cast<int>(kind));
    push_focus_changes(3);
    events_.push(press(U'q', kind));
    const auto shown = play();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, 4u);
  }
  // Nothing was left behind for the key handlers: the next poll times out.
  EXPECT_EQ(events_.poll(std::chrono::milliseconds(0)), false);
}

// The interface with picture `picture` of the animation over it.
std::vector<std::string> expected_rows(app::AppState& state, std::size_t picture) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 100, 30});
  tui::Frame frame(buffer);
  ui::draw(frame, state);
  logo_spin::draw_logo_spin(frame, 0, picture);
  return tui::text_rows(buffer);
}

TEST_F(LogoIntro, FrameNShowsPictureNOverTheInterface) {
  push_focus_changes(2);
  events_.push(press(U'x'));
  ASSERT_TRUE(play());
  const std::vector<std::string> third = tui::text_rows(terminal_->previous_buffer());
  EXPECT_EQ(third, expected_rows(fixture_.state(), 2));
  EXPECT_NE(third, expected_rows(fixture_.state(), 3));
  EXPECT_THAT(third[0], ::testing::HasSubstr("CREATE"));
}

TEST_F(LogoIntro, TerminalFailuresEndItWithTheirError) {
  events_.push(ScriptedEventSource::EndOfInput{});
  const auto ended = play();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "Terminal input closed");

  backend_->fail_writes(core::Error("write failed"));
  const auto unwritable = play();
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message(), "write failed");
}

}  // namespace
