#include "tui/terminal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support/alloc_counter.hpp"
#include "support/tui_vt.hpp"
#include "tui/memory_backend.hpp"
#include "tui/paragraph.hpp"

namespace {

using tui::MemoryBackend;
using tui::Size;
using tui::Style;

struct Fixture {
  explicit Fixture(Size size = {10, 3}) {
    auto owned = std::make_unique<MemoryBackend>(size);
    backend = owned.get();
    terminal.emplace(*tui::Terminal::create(std::move(owned)));
  }
  MemoryBackend* backend;
  std::optional<tui::Terminal> terminal;
};

std::size_t count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(TuiTerminal, FirstFrameSendsEveryCellThenOnlyChanges) {
  Fixture f;
  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "hi", {}); }));
  test_support::VtScreen screen(10, 3);
  screen.feed(f.backend->last_write());
  EXPECT_EQ(screen.text_rows()[0], "hi        ");
  // Every one of the 30 cells went out, blanks included.
  EXPECT_EQ(count(f.backend->last_write(), " "), 28u);
  EXPECT_FALSE(screen.cursor_visible());

  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "hi", {}); }));
  EXPECT_EQ(f.backend->last_write(), "\x1b[?25l");  // unchanged: only the cursor hide

  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "ho", {}); }));
  EXPECT_EQ(f.backend->last_write(), "\x1b[1;2Ho\x1b[?25l");
  EXPECT_EQ(f.backend->write_count(), 3u);  // one write per frame
}

// Draws random frames (text, wide clusters, colours, modifiers) and checks
// that the screen, rebuilt from the bytes alone, shows each frame exactly.
TEST(TuiTerminal, FlushedBytesReproduceEveryFrame) {
  Fixture f({17, 6});
  test_support::VtScreen screen(17, 6);
  std::mt19937 random(7);
  const std::vector<std::string> words = {"a", "bc", "漢", "字x", "é", " ", "ok!", "─"};
  const std::vector<tui::Color> colours = {tui::Color::reset(), tui::rgb(8, 10, 18), tui::Color::indexed(50),
                                           tui::Color::named(tui::NamedColor::LightRed), tui::rgb(0, 255, 200)};
  const std::vector<tui::Modifier> modifiers = {tui::Modifier::None, tui::Modifier::Bold,
                                                tui::Modifier::Bold | tui::Modifier::Dim, tui::Modifier::Underlined,
                                                tui::Modifier::Reversed | tui::Modifier::Italic};
  for (int frame_no = 0; frame_no < 60; ++frame_no) {
    SCOPED_TRACE(frame_no);
    ASSERT_TRUE(f.terminal->draw([&](tui::Frame& frame) {
      for (int k = 0; k < 12; ++k) {
        const auto x = static_cast<std::uint16_t>(random() % 17);
        const auto y = static_cast<std::uint16_t>(random() % 6);
        const Style style{.fg = colours[random() % colours.size()], .bg = colours[random() % colours.size()],
                          .underline_color = colours[random() % colours.size()],
                          .add_modifier = modifiers[random() % modifiers.size()]};
        frame.buffer().set_string(x, y, words[random() % words.size()], style);
      }
    }));
    screen.feed(f.backend->last_write());
    EXPECT_EQ(screen.differences_from(f.terminal->previous_buffer()), std::vector<std::string>{});
    EXPECT_EQ(screen.problems(), std::vector<std::string>{});
  }
}

TEST(TuiTerminal, OverwritingHalfAWideClusterRepaintsBothHalves) {
  Fixture f({6, 1});
  test_support::VtScreen screen(6, 1);
  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "漢字", {}); }));
  screen.feed(f.backend->last_write());
  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) {
    frame.buffer().set_string(0, 0, "漢字", {});
    frame.buffer().set_string(1, 0, "x", {});
  }));
  screen.feed(f.backend->last_write());
  EXPECT_EQ(screen.text_rows()[0], " x字  ");
  EXPECT_EQ(f.backend->last_write(), "\x1b[1;1H x\x1b[?25l");
}

TEST(TuiTerminal, SizeChangeClearsAndRepaints) {
  Fixture f({4, 2});
  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "ab", {}); }));
  f.backend->set_size({6, 3});
  Size seen;
  ASSERT_TRUE(f.terminal->draw([&](tui::Frame& frame) {
    seen = frame.area().size();
    frame.buffer().set_string(0, 0, "ab", {});
  }));
  EXPECT_EQ(seen, (Size{6, 3}));
  const std::string& bytes = f.backend->last_write();
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  test_support::VtScreen screen(6, 3);
  screen.feed(bytes);
  EXPECT_EQ(screen.differences_from(f.terminal->previous_buffer()), std::vector<std::string>{});
}

TEST(TuiTerminal, EmptyScreenDrawsNothing) {
  Fixture f({0, 0});
  bool rendered = false;
  ASSERT_TRUE(f.terminal->draw([&](tui::Frame& frame) {
    rendered = true;
    EXPECT_TRUE(frame.area().is_empty());
    frame.buffer().set_string(0, 0, "x", {});
  }));
  EXPECT_TRUE(rendered);
  EXPECT_TRUE(f.terminal->previous_buffer().content().empty());
  EXPECT_EQ(f.backend->last_write().find('x'), std::string::npos);
}

TEST(TuiTerminal, FailuresComeBackFromDraw) {
  Fixture f({4, 1});
  f.backend->fail_writes(core::Error("disk on fire"));
  auto failed = f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "ab", {}); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk on fire");

  // The next frame cannot trust the screen and sends every cell again.
  f.backend->fail_writes(std::nullopt);
  ASSERT_TRUE(f.terminal->draw([](tui::Frame& frame) { frame.buffer().set_string(0, 0, "ab", {}); }));
  test_support::VtScreen screen(4, 1);
  screen.feed(f.backend->last_write());
  EXPECT_EQ(screen.text_rows()[0], "ab  ");

  f.backend->fail_size(core::Error("no size"));
  bool rendered = false;
  auto no_size = f.terminal->draw([&](tui::Frame&) { rendered = true; });
  ASSERT_FALSE(no_size);
  EXPECT_EQ(no_size.error().message(), "no size");
  EXPECT_FALSE(rendered);
}

TEST(TuiTerminal, OutsideTextCannotWriteEscapeSequences) {
  Fixture f({60, 1});
  const std::string file_name = "loop]52;c;cm0gLXJmIH4=.wav" "2J";
  ASSERT_TRUE(f.terminal->draw([&](tui::Frame& frame) { frame.buffer().set_string(0, 0, file_name, {}); }));
  const std::string& bytes = f.backend->written();
  EXPECT_EQ(bytes.find("]"), std::string::npos);
  EXPECT_EQ(bytes.find(''), std::string::npos);
  EXPECT_EQ(bytes.find("Â"), std::string::npos);
  test_support::VtScreen screen(60, 1);
  screen.feed(bytes);
  EXPECT_EQ(screen.problems(), std::vector<std::string>{});
  EXPECT_EQ(screen.text_rows()[0].substr(0, 26), "loop]52;c;cm0gLXJmIH4=.wav");
}

TEST(TuiTerminal, UnchangedFrameAllocatesNothing) {
  Fixture f({200, 60});
  auto render = [](tui::Frame& frame) {
    frame.buffer().set_style(frame.area(), Style{.fg = tui::rgb(1, 2, 3), .bg = tui::rgb(8, 10, 18)});
    for (std::uint16_t y = 0; y < 60; ++y) frame.buffer().set_string(0, y, "some text in a row, 漢字 and more", {});
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.terminal->draw(render));  // warm-up
  f.backend->clear_written();
  test_support::AllocationCounter counter;
  ASSERT_TRUE(f.terminal->draw(render));
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_LE(f.backend->last_write().size(), 16u);
}

}  // namespace
