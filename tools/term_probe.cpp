// velko-term-probe: exercises the terminal session in a real terminal. It
// takes the terminal over, shows the splash, then lists every key event it
// reads as "<kind> <code> <modifiers>", starting with the key that ended the
// splash; `q` quits. End-to-end tests drive it in tmux.
//
//   velko-term-probe [--exit-after-splash] [--fail-at=raw|alt|size|splash]
//
// --exit-after-splash restores the terminal right after the splash.
// --fail-at makes that takeover step fail, to check that the terminal comes
// back as it was: raw mode, the alternate screen, the size query, or the
// splash frame's write.

#include <fmt/format.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_thread.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "term/event_source.hpp"
#include "term/io.hpp"
#include "term/key.hpp"
#include "term/session.hpp"
#include "term/tty_event_source.hpp"
#include "tui/block.hpp"
#include "tui/fd_backend.hpp"
#include "tui/paragraph.hpp"
#include "tui/terminal.hpp"
#include "ui/splash.hpp"
#include "ui/waveform_util.hpp"

namespace {

using namespace std::chrono_literals;

enum class FailAt { Nothing, Raw, Alternate, Size, Splash };

struct Options {
  bool exit_after_splash = false;
  FailAt fail_at = FailAt::Nothing;
};

std::optional<Options> parse_options(const std::vector<std::string_view>& args) {
  Options options;
  for (std::string_view arg : args) {
    if (arg == "--exit-after-splash") {
      options.exit_after_splash = true;
    } else if (arg == "--fail-at=raw") {
      options.fail_at = FailAt::Raw;
    } else if (arg == "--fail-at=alt") {
      options.fail_at = FailAt::Alternate;
    } else if (arg == "--fail-at=size") {
      options.fail_at = FailAt::Size;
    } else if (arg == "--fail-at=splash") {
      options.fail_at = FailAt::Splash;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The real terminal, refusing raw mode or the alternate screen on request.
class FailingIo final : public term::TerminalIo {
 public:
  explicit FailingIo(FailAt fail_at) : fail_at_(fail_at) {}

  core::Result<termios> get_attributes() override { return real_.get_attributes(); }
  core::Result<void> set_attributes(const termios& attributes) override {
    if (fail_at_ == FailAt::Raw) return core::fail("raw mode refused (--fail-at=raw)");
    return real_.set_attributes(attributes);
  }
  core::Result<void> write_all(std::string_view bytes) override {
    if (fail_at_ == FailAt::Alternate && bytes.find("\x1b[?1049h") != std::string_view::npos) {
      return core::fail("alternate screen refused (--fail-at=alt)");
    }
    return real_.write_all(bytes);
  }
  core::Result<term::WaitResult> wait_readable(std::chrono::milliseconds timeout) override {
    return real_.wait_readable(timeout);
  }
  core::Result<std::size_t> read_some(std::span<char> buffer) override { return real_.read_some(buffer); }
  std::optional<Descriptors> descriptors() const override { return real_.descriptors(); }

 private:
  term::TtyIo real_;
  FailAt fail_at_;
};

// Standard output, failing the size query or the frame writes on request.
class FailingBackend final : public tui::Backend {
 public:
  explicit FailingBackend(FailAt fail_at) : fail_at_(fail_at) {}

  core::Result<tui::Size> size() override {
    if (fail_at_ == FailAt::Size) return core::fail("no terminal size (--fail-at=size)");
    return real_.size();
  }
  core::Result<void> write_all(std::string_view bytes) override {
    if (fail_at_ == FailAt::Splash) return core::fail("the splash could not be written (--fail-at=splash)");
    return real_.write_all(bytes);
  }

 private:
  tui::FdBackend real_;
  FailAt fail_at_;
};

bool is_quit(const term::KeyEvent& key) {
  return key.kind == term::KeyEventKind::Press && key.code.is_char(U'q') && key.modifiers == term::KeyModifiers::None;
}

// Waits on the main thread for the key that ends the splash, as the
// start-up screens do before the input thread exists.
core::Result<term::KeyEvent> first_key(term::EventSource& events) {
  while (true) {
    auto ready = events.poll(100ms);
    if (!ready) return core::fail(std::move(ready).error());
    if (!*ready) continue;
    auto event = events.read();
    if (!event) return core::fail(std::move(event).error());
    if (const auto* key = std::get_if<term::KeyEvent>(&*event)) return *key;
  }
}

core::Result<void> draw_events(tui::Terminal& terminal, const std::deque<std::string>& lines) {
  return terminal.draw([&](tui::Frame& frame) {
    tui::Text text;
    text.lines.push_back(tui::Line::styled("velko-term-probe: key events (q quits)",
                                           {.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold}));
    const std::size_t room = frame.area().height > 1 ? frame.area().height - 1u : 0u;
    const std::size_t first = lines.size() > room ? lines.size() - room : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
      text.lines.push_back(tui::Line::styled(lines[i], {.fg = tui::rgb(235, 238, 255)}));
    }
    frame.render_widget(tui::Paragraph{.text = std::move(text), .style = {.bg = tui::rgb(8, 10, 18)}}, frame.area());
    if (!ui::waveform_util::is_true_color_supported()) ui::waveform_util::downgrade_buffer(frame.buffer());
  });
}

core::Result<void> run(const Options& options) {
  std::shared_ptr<term::TerminalIo> io = std::make_shared<FailingIo>(options.fail_at);
  auto events = std::make_shared<term::TtyEventSource>(io);
  auto takeover = term::take_over(io, *events);
  if (!takeover) return core::fail(std::move(takeover).error());
  auto terminal = tui::Terminal::create(std::make_unique<FailingBackend>(options.fail_at));
  if (!terminal) return core::fail(std::move(terminal).error());
  if (auto splash = ui::splash::draw(*terminal); !splash) return splash;
  if (options.exit_after_splash) return {};

  auto first = first_key(*events);
  if (!first) return core::fail(std::move(first).error());
  if (is_quit(*first)) return {};
  std::deque<std::string> lines{term::describe(*first)};

  auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
  app::InputThread input(events);
  input.start(std::move(keys_tx));
  while (true) {
    if (auto drawn = draw_events(*terminal, lines); !drawn) return drawn;
    auto key = keys_rx.recv();
    if (!key) return core::fail("Terminal input closed");
    if (is_quit(*key)) break;
    lines.push_back(term::describe(*key));
    if (lines.size() > 1000) lines.pop_front();
  }
  input.stop();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto options = parse_options(args);
  if (!options) {
    fmt::print(stderr, "usage: velko-term-probe [--exit-after-splash] [--fail-at=raw|alt|size|splash]\n");
    return 2;
  }
  // The takeover's guard has restored the terminal by the time run returns,
  // so the message lands on the normal screen.
  const auto result = run(*options);
  if (result) return 0;
  std::fflush(stdout);
  fmt::print(stderr, "Error: {}\n", result.error().report());
  return 1;
}
