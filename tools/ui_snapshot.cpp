// velko-ui-snapshot: draws one frame of the interface from a fixture state
// and prints it, as text (one line per row) or with its colours (--ansi);
// --state prints the state's key values instead. --interactive runs the
// real main loop in the terminal with a demo key layer (it shows the last
// key's name; q quits) and a demo tick hook (it counts interface ticks).
// Developers check frames with it, and end-to-end tests drive it in tmux.
//
//   velko-ui-snapshot [--fixture NAME] [--size WxH] [--flag NAME]...
//                     [--project NAME] [--unsaved] [--confirm VARIANT[:PAYLOAD]]
//                     [--toast TEXT] [--toast-elapsed FRACTION]
//                     [--keys "K1 K2 ..."] [--ansi | --state | --interactive]
//                     [--folder PATH] [--file PATH] [--pending-pad N]
//                     [--output-rate R] [--tutorial] [--intro] [--ticks N]
//                     [--fake-input NAME:CHANNELS[,...]]
//
// The settings come from config.json in the configuration folder, as the
// program reads them at start-up (defaults when there is none); keys that
// change settings save them there. The tutorial is dismissed unless
// --tutorial is given, so that its callout covers no picture by default;
// with it the tutorial's progress is config.json's. --intro shows the
// tutorial offer. --ticks N runs the interface tick N times after the keys
// (the tutorial's fireworks move in ticks). --output-rate R (frames per second) is
// the output rate the loops and the PERFORM tab count in (44,100 by
// default, as without an output device). The "perform" fixture puts three
// bindings (keys "b", "a", "A") in the active bank and an effect status
// with one pending and two sounding effects.
//
// --folder is the browser's folder (a fresh empty one by default). Besides
// the state fixtures, two CREATE-screen pictures decode real files:
// "browse" shows pad 0's browser with the folder's first audio file
// selected and decoded (with --keys the keys start on the pads layer, as in
// the program, the selection kept); "trim" opens the trim view of --file (required),
// decoded, with the browser on its folder. "loops" puts a stopped loop in
// slot 0 and shows the loops layer; --state then also prints each non-empty
// slot, the sequence editor's selection and the undo depth.
//
// --pending-pad N makes pad N (0-9) the one waiting for a sample before the
// keys run. --state ends with the trim view ("trim=cursor:C zoom:Z scroll:O
// playing:B looping:B", or "trim=none"), the trim points and chop markers
// of the trim view's file, else of the selected file ("trim_points=START
// END" with "-" for an unset end; "markers=N:FRAME,..."; "none" without a
// value), the waiting pad ("pending_pad=N" or "pending_pad=none"), the
// running bounce ("bounce=idle|running") and the timed notification
// ("toast=TEXT" or "toast=none"), the tutorial ("onboarding=STEP|none
// done=N active=B completed=B dismissed=B") and its fireworks
// ("celebration=none" or "celebration=particles:N bursts:B") and the
// recording service's state ("recording=idle|armed|countin|sync|recording|
// recorded") and the login dialog's phase ("login=SelectMethod|
// WaitingForEmail|ConnectingToGoogle|WaitingForBrowser|Error|none"). The
// "login" fixture opens the login dialog as a start-up without a stored
// sign-in does, "welcome" the welcome screen of ada@example.com; the
// sign-in requests the keys send print as "auth_request Login EMAIL",
// "auth_request GoogleLogin", ... after the events. --fake-input gives the recorder null input devices (the first
// one the system's default input) that deliver nothing; without it there is
// no input device. The "bounce" fixture is a chain of three
// scenes to bounce from the selected scene, without an output player.
//
// Pane fixtures draw one pane alone over the whole frame: "strip-playing-red"
// (a mixer strip at full level), "loop-playing" (the loop view halfway through
// a 2.0 s loop), "scene-countdown" and "scene-countdown-stop" (the scene view
// counting down to the next scene or to its stop).
//
// --keys feeds key presses, named as tmux names them ("Tab", "Enter",
// "Escape", "BSpace", "Up", "Right", "F2", "C-c", "M-x", "?", "a", "A"), one
// after another through the program's key path (the global layer, then the
// route dispatch, then the tutorial's progress check) before the frame is
// drawn. With --state the tool then also
// prints, in order, one "key NAME global|route|none" line per key (the layer
// that consumed it), one "fx COMMAND" line per performance-effect command
// the keys sent ("fx Trigger preset=ID delay=N|none division_samples=D
// capture_samples=C attack_ms=A release_ms=R", "fx Release preset=ID",
// "fx KillAll") and one "event NAME PROPS" line per analytics event.
// A key "midi:HEX,HEX,..." is a MIDI message from the input port
// "snapshot-in" instead ("key midi:... midi"), 1,000 µs after the previous
// one, dispatched and drained into the monitor at once; --state then prints
// the learn flow's phase ("learn=Listening N" with the selected mapping,
// "learn=Choosing", ..., "learn=none"). The settings come from config.json
// in the configuration folder, as in the program.
//
// --stems-addon STATE opens the stems add-on dialog over the fixture with the
// install in STATE: idle, checking, downloading:RECEIVED/TOTAL (bytes),
// installing, complete or failed:MESSAGE.
//
// Confirm variants (payloads are slot numbers 0-9): ResetChannel:N (add
// ",detail" for the channel-detail wording), ShortenLoop:N, ClearLoop:N,
// ClearTracks:N or ClearTracks:N,PAD, ClearScene:N, CancelBounce, Quit,
// FactoryReset, NewProject, LoadProject:PATH, OverwriteProject:NAME.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analytics/service/service.hpp"
#include "audio/stems/download_status.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/input_thread.hpp"
#include "app/key_name.hpp"
#include "app/main_loop.hpp"
#include "app/midi.hpp"
#include "app/state.hpp"
#include "auth/service.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/quoted.hpp"
#include "core/random.hpp"
#include "core/utf8.hpp"
#include "feature_flags/cache.hpp"
#include "loops/manager.hpp"
#include "loops/state.hpp"
#include "midi/service.hpp"
#include "perform_fx/command.hpp"
#include "playback/service.hpp"
#include "playback/stem_side.hpp"
#include "settings/config.hpp"
#include "stars/store.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/create_screen_fixture.hpp"
#include "support/null_input.hpp"
#include "support/visualizer_fixtures.hpp"
#include "term/io.hpp"
#include "term/session.hpp"
#include "term/tty_event_source.hpp"
#include "tui/ansi.hpp"
#include "tui/buffer.hpp"
#include "tui/dump.hpp"
#include "tui/fd_backend.hpp"
#include "tui/memory_backend.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"
#include "ui/draw.hpp"

namespace {

using namespace std::chrono_literals;

enum class Output { Text, Ansi, State, Interactive };

struct Options {
  std::string fixture = "empty";
  tui::Size size{80, 24};
  std::vector<std::string> flags;
  std::optional<std::string> project;
  bool unsaved = false;
  std::optional<std::string> confirm;
  std::optional<std::string> toast;
  double toast_elapsed = 0.0;
  std::vector<std::string> keys;  // tmux key names
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> file;
  std::optional<std::size_t> pending_pad;
  std::optional<std::uint32_t> output_rate;
  bool tutorial = false;  // the tutorial's progress from config.json; else dismissed
  bool intro = false;     // the tutorial offer is shown
  std::uint64_t ticks = 0;  // interface ticks after the keys
  std::optional<audio::stems::DemucsDownloadStatus> stems_addon;
  // Null input devices, the first the default; none: no input device.
  std::vector<test_support::NullInputDevice> fake_inputs;
  Output output = Output::Text;
};

// A stem side whose install state is fixed, for drawing the add-on dialog.
class FixedInstallStemSide final : public playback::StemSide {
 public:
  explicit FixedInstallStemSide(audio::stems::DemucsDownloadStatus status) : status_(std::move(status)) {}
  std::optional<playback::StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) override {
    return std::nullopt;
  }
  bool tool_available() const override { return false; }
  void set_tool_available(bool) override {}
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                                std::size_t) override {
    return core::fail("Demucs not installed");
  }
  std::vector<playback::StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }
  const audio::stems::DemucsDownloadStatus& download_status() const override { return status_; }

 private:
  audio::stems::DemucsDownloadStatus status_;
  std::set<std::size_t> waiting_;
};

core::Result<audio::stems::DemucsDownloadStatus> parse_stems_addon(std::string_view text);

constexpr auto kToastDuration = 4s;

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<tui::Size> parse_size(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_number<std::uint16_t>(text.substr(0, x));
  const auto h = parse_number<std::uint16_t>(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return tui::Size{*w, *h};
}

core::Result<audio::stems::DemucsDownloadStatus> parse_stems_addon(std::string_view text) {
  namespace status = audio::stems::download_status;
  if (text == "idle") return status::Idle{};
  if (text == "checking") return status::FetchingVersion{};
  if (text == "installing") return status::Extracting{};
  if (text == "complete") return status::Complete{};
  if (text.starts_with("failed:")) return status::Failed{std::string(text.substr(7))};
  if (text.starts_with("downloading:")) {
    const std::string_view counts = text.substr(12);
    const std::size_t slash = counts.find('/');
    const auto received = parse_number<std::uint64_t>(counts.substr(0, slash));
    const auto total = slash == std::string_view::npos ? std::nullopt : parse_number<std::uint64_t>(counts.substr(slash + 1));
    if (received && total) return status::Downloading{*received, *total};
  }
  return core::fail(fmt::format("bad stems add-on state {}: expected idle, checking, downloading:N/T, installing, "
                                "complete or failed:MESSAGE",
                                core::quoted(text)));
}

// "Mic:1,Interface:4": names and channel counts (1 to 255) of input devices.
core::Result<std::vector<test_support::NullInputDevice>> parse_fake_inputs(std::string_view text) {
  std::vector<test_support::NullInputDevice> inputs;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t colon = item.rfind(':');
    const auto channels =
        colon == std::string_view::npos ? std::nullopt : parse_number<std::uint16_t>(item.substr(colon + 1));
    if (!channels || *channels == 0 || *channels > 255 || colon == 0) {
      return core::fail(fmt::format("bad input {}: expected NAME:CHANNELS", core::quoted(item)));
    }
    inputs.push_back(test_support::NullInputDevice{std::string(item.substr(0, colon)), *channels});
  }
  return inputs;
}

core::Result<Options> parse_options(const std::vector<std::string_view>& args) {
  Options options;
  int modes = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> core::Result<std::string_view> {
      if (i + 1 >= args.size()) return core::fail(fmt::format("{} needs a value", arg));
      return args[++i];
    };
    if (arg == "--ansi" || arg == "--state" || arg == "--interactive") {
      options.output = arg == "--ansi" ? Output::Ansi : arg == "--state" ? Output::State : Output::Interactive;
      ++modes;
    } else if (arg == "--unsaved") {
      options.unsaved = true;
    } else if (arg == "--tutorial") {
      options.tutorial = true;
    } else if (arg == "--intro") {
      options.intro = true;
    } else if (arg == "--fixture" || arg == "--size" || arg == "--flag" || arg == "--project" || arg == "--confirm" ||
               arg == "--toast" || arg == "--toast-elapsed" || arg == "--keys" || arg == "--folder" ||
               arg == "--file" || arg == "--pending-pad" || arg == "--output-rate" || arg == "--ticks" ||
               arg == "--stems-addon" || arg == "--fake-input") {
      auto v = value();
      if (!v) return core::fail(std::move(v).error());
      if (arg == "--fixture") {
        options.fixture = std::string(*v);
      } else if (arg == "--size") {
        const auto size = parse_size(*v);
        if (!size) return core::fail(fmt::format("bad size {}: expected WxH", core::quoted(*v)));
        options.size = *size;
      } else if (arg == "--flag") {
        options.flags.emplace_back(*v);
      } else if (arg == "--project") {
        options.project = std::string(*v);
      } else if (arg == "--confirm") {
        options.confirm = std::string(*v);
      } else if (arg == "--toast") {
        options.toast = std::string(*v);
      } else if (arg == "--folder") {
        options.folder = std::filesystem::path(*v);
      } else if (arg == "--file") {
        options.file = std::filesystem::path(*v);
      } else if (arg == "--pending-pad") {
        const auto pad = parse_number<std::size_t>(*v);
        if (!pad || *pad > 9) return core::fail(fmt::format("bad pad {}: expected 0-9", core::quoted(*v)));
        options.pending_pad = *pad;
      } else if (arg == "--output-rate") {
        const auto rate = parse_number<std::uint32_t>(*v);
        if (!rate || *rate == 0) return core::fail(fmt::format("bad output rate {}: expected frames per second", core::quoted(*v)));
        options.output_rate = *rate;
      } else if (arg == "--ticks") {
        const auto ticks = parse_number<std::uint64_t>(*v);
        if (!ticks) return core::fail(fmt::format("bad tick count {}", core::quoted(*v)));
        options.ticks = *ticks;
      } else if (arg == "--stems-addon") {
        auto status = parse_stems_addon(*v);
        if (!status) return core::fail(std::move(status).error());
        options.stems_addon = std::move(*status);
      } else if (arg == "--fake-input") {
        auto inputs = parse_fake_inputs(*v);
        if (!inputs) return core::fail(std::move(inputs).error());
        options.fake_inputs = std::move(*inputs);
      } else if (arg == "--keys") {
        for (std::string_view rest = *v; !rest.empty();) {
          const std::size_t space = rest.find(' ');
          if (space != 0) options.keys.emplace_back(rest.substr(0, space));
          rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
      } else {
        const auto fraction = parse_number<double>(*v);
        if (!fraction) return core::fail(fmt::format("bad fraction {}", core::quoted(*v)));
        options.toast_elapsed = *fraction;
      }
    } else {
      return core::fail(fmt::format("unknown option {}", core::quoted(arg)));
    }
  }
  if (modes > 1) return core::fail("--ansi, --state and --interactive exclude each other");
  return options;
}

core::Result<std::vector<std::size_t>> parse_indices(std::string_view payload) {
  std::vector<std::size_t> numbers;
  while (!payload.empty()) {
    const std::size_t comma = payload.find(',');
    const auto number = parse_number<std::size_t>(payload.substr(0, comma));
    if (!number) return core::fail(fmt::format("bad slot number in {}", core::quoted(payload)));
    numbers.push_back(*number);
    payload = comma == std::string_view::npos ? std::string_view() : payload.substr(comma + 1);
  }
  return numbers;
}

// "ResetChannel:3,detail" and the like, as the dialog's opener would store it.
core::Result<std::pair<app::PendingAction, app::ConfirmOpener::Screen>> parse_confirm(std::string_view text) {
  using A = app::PendingAction;
  const std::size_t colon = text.find(':');
  const std::string_view variant = text.substr(0, colon);
  std::string_view payload = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  auto screen = app::ConfirmOpener::Screen::Other;
  if (variant == "ResetChannel" && payload.ends_with(",detail")) {
    payload.remove_suffix(std::string_view(",detail").size());
    screen = app::ConfirmOpener::Screen::ChannelDetail;
  }
  if (variant == "LoadProject") return std::pair{A(A::LoadProject{std::string(payload)}), screen};
  if (variant == "OverwriteProject") return std::pair{A(A::OverwriteProject{std::string(payload)}), screen};
  if (variant == "CancelBounce") return std::pair{A(A::CancelBounce{}), screen};
  if (variant == "Quit") return std::pair{A(A::Quit{}), screen};
  if (variant == "FactoryReset") return std::pair{A(A::FactoryReset{}), screen};
  if (variant == "NewProject") return std::pair{A(A::NewProject{}), screen};

  auto numbers = parse_indices(payload);
  if (!numbers) return core::fail(std::move(numbers).error());
  const std::size_t wanted = variant == "ClearTracks" ? (numbers->size() == 2 ? 2 : 1) : 1;
  if (numbers->size() != wanted) return core::fail(fmt::format("{} needs a slot number", variant));
  const std::size_t n = numbers->front();
  if (variant == "ResetChannel") return std::pair{A(A::ResetChannel{n}), screen};
  if (variant == "ShortenLoop") return std::pair{A(A::ShortenLoop{n}), screen};
  if (variant == "ClearLoop") return std::pair{A(A::ClearLoop{n}), screen};
  if (variant == "ClearScene") return std::pair{A(A::ClearScene{n}), screen};
  if (variant == "ClearTracks") {
    const std::optional<std::size_t> pad = numbers->size() == 2 ? std::optional((*numbers)[1]) : std::nullopt;
    return std::pair{A(A::ClearTracks{n, pad}), screen};
  }
  return core::fail(fmt::format("unknown confirm variant {}", core::quoted(variant)));
}

// A tmux key name as the terminal would report the press: C-, M- and S-
// prefixes for Control, Alt and Shift; an upper-case letter carries Shift, as
// terminals report it.
std::optional<term::KeyEvent> parse_key_name(std::string_view name) {
  using term::KeyCode;
  using term::KeyCodeKind;
  term::KeyEvent event;
  while (name.size() > 2 && name[1] == '-') {
    if (name[0] == 'C') {
      event.modifiers |= term::KeyModifiers::Control;
    } else if (name[0] == 'M') {
      event.modifiers |= term::KeyModifiers::Alt;
    } else if (name[0] == 'S') {
      event.modifiers |= term::KeyModifiers::Shift;
    } else {
      break;
    }
    name.remove_prefix(2);
  }
  struct Named {
    std::string_view name;
    KeyCodeKind kind;
  };
  constexpr Named kNamed[] = {
      {"Enter", KeyCodeKind::Enter},   {"Escape", KeyCodeKind::Esc},     {"Tab", KeyCodeKind::Tab},
      {"BTab", KeyCodeKind::BackTab},  {"BSpace", KeyCodeKind::Backspace}, {"Up", KeyCodeKind::Up},
      {"Down", KeyCodeKind::Down},     {"Left", KeyCodeKind::Left},      {"Right", KeyCodeKind::Right},
      {"Home", KeyCodeKind::Home},     {"End", KeyCodeKind::End},        {"PPage", KeyCodeKind::PageUp},
      {"PageUp", KeyCodeKind::PageUp}, {"NPage", KeyCodeKind::PageDown}, {"PageDown", KeyCodeKind::PageDown},
      {"DC", KeyCodeKind::Delete},     {"Delete", KeyCodeKind::Delete}, {"IC", KeyCodeKind::Insert},
  };
  for (const Named& named : kNamed) {
    if (name == named.name) {
      event.code = KeyCode::of(named.kind);
      return event;
    }
  }
  if (name == "Space") {
    event.code = KeyCode::character(U' ');
    return event;
  }
  if (name.size() >= 2 && name[0] == 'F') {
    const auto number = parse_number<std::uint8_t>(name.substr(1));
    if (!number || *number == 0 || *number > 24) return std::nullopt;
    event.code = KeyCode::function(*number);
    return event;
  }
  if (name.empty()) return std::nullopt;
  const core::Utf8Step step = core::decode_utf8_step(name);
  if (!step.valid || step.length != name.size()) return std::nullopt;
  if (step.code_point >= U'A' && step.code_point <= U'Z') event.modifiers |= term::KeyModifiers::Shift;
  event.code = KeyCode::character(step.code_point);
  return event;
}

// "name {props}" with the event's own properties as compact JSON in the order
// the code set them (the user id that sending adds left out).
std::string event_line(const analytics::event::AnalyticsEvent& event) {
  nlohmann::ordered_json props = nlohmann::ordered_json::object();
  for (const auto& [key, value] : event.properties()) {
    if (key != "user_id") props[key] = value;
  }
  return props.empty() ? fmt::format("event {}\n", event.name())
                       : fmt::format("event {} {}\n", event.name(), props.dump());
}

// "Login a@b.c", "GoogleLogin", "ValidateSession" (the token left out),
// "Logout".
std::string auth_request_text(const auth::AuthRequest& request) {
  if (const auto* login = std::get_if<auth::AuthRequest::Login>(&request.value)) return "Login " + login->email;
  if (std::holds_alternative<auth::AuthRequest::GoogleLogin>(request.value)) return "GoogleLogin";
  if (std::holds_alternative<auth::AuthRequest::ValidateSession>(request.value)) return "ValidateSession";
  if (std::holds_alternative<auth::AuthRequest::Logout>(request.value)) return "Logout";
  return "Shutdown";
}

// --keys "midi:99,24,64": one MIDI message of hex bytes, as from the input
// port "snapshot-in", 1,000 µs after the one before; its event is
// dispatched and the monitor drained at once.
constexpr std::string_view kMidiKeyPrefix = "midi:";

std::optional<std::vector<std::uint8_t>> parse_midi_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return bytes;
}

class SnapshotMidiInput {
 public:
  explicit SnapshotMidiInput(app::AppState& state) : state_(state) {
    auto [events_tx, events_rx] = core::channel<midi::MidiEvent>();
    auto [monitor_tx, monitor_rx] = core::channel<midi::monitor::MonitorEvent>();
    port_.emplace(midi::service::ConnectionState{std::move(events_tx), std::move(monitor_tx), "snapshot-in"});
    events_.emplace(std::move(events_rx));
    state_.services.midi_monitor_rx.emplace(std::move(monitor_rx));
  }

  void receive(const std::vector<std::uint8_t>& bytes) {
    midi::service::handle_midi_message(next_time_us_, bytes, *port_);
    next_time_us_ += 1000;
    while (auto event = events_->try_recv()) app::midi::handle_midi_event(state_, *event);
    app::midi::drain_midi_monitor(state_);
  }

 private:
  app::AppState& state_;
  std::optional<midi::service::ConnectionState> port_;
  std::optional<core::Receiver<midi::MidiEvent>> events_;
  std::uint64_t next_time_us_ = 0;
};

// Feeds the keys through a main loop whose key layers and progress check
// are the program's, on a terminal in memory, and returns one "key NAME LAYER" line per key. Keys
// after one that sets the quit flag are not taken, as in the program.
core::Result<std::string> feed_keys(const Options& options, app::AppState& state) {
  auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
  std::vector<std::optional<term::KeyEvent>> presses;  // none: a MIDI message
  for (const std::string& name : options.keys) {
    if (name.starts_with(kMidiKeyPrefix)) {
      if (!parse_midi_bytes(std::string_view(name).substr(kMidiKeyPrefix.size()))) {
        return core::fail(fmt::format("bad MIDI bytes in {}", core::quoted(name)));
      }
      presses.emplace_back();
      continue;
    }
    const auto key = parse_key_name(name);
    if (!key) return core::fail(fmt::format("unknown key name {}", core::quoted(name)));
    presses.emplace_back(*key);
  }
  auto terminal = tui::Terminal::create(std::make_unique<tui::MemoryBackend>(options.size));
  if (!terminal) return core::fail(std::move(terminal).error());

  std::vector<std::string_view> layers;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&layers](app::AppState& s, const term::KeyEvent& key) {
    app::handlers::KeyDisposition result = app::handlers::try_global(s, key);
    layers.push_back(result.is_consumed() ? "global" : "none");
    return result;
  };
  hooks.route_layer = [&layers](app::AppState& s, app::Route route, const term::KeyEvent& key) {
    app::handlers::KeyDisposition result = app::handlers::dispatch_route(s, route, key);
    if (result.is_consumed()) layers.back() = "route";
    return result;
  };
  hooks.after_key = [](app::AppState& s) { s.check_onboarding_completion(); };
  core::SeededRandom random(1);
  app::MainLoop loop(state, *terminal, std::move(keys_rx), std::move(hooks), random);
  SnapshotMidiInput midi_input(state);
  for (std::size_t i = 0; i < options.keys.size() && !state.ui.should_quit; ++i) {
    if (!presses[i]) {
      midi_input.receive(*parse_midi_bytes(std::string_view(options.keys[i]).substr(kMidiKeyPrefix.size())));
      layers.push_back("midi");
      continue;
    }
    keys_tx.send(*presses[i]);
    auto pass = loop.try_sources();
    if (!pass) return core::fail(std::move(pass).error());
  }
  std::string lines;
  for (std::size_t i = 0; i < options.keys.size(); ++i) {
    lines += fmt::format("key {} {}\n", options.keys[i], i < layers.size() ? layers[i] : std::string_view("none"));
  }
  return lines;
}

// "loops": a stopped two-second loop in slot 0 (pad 0 at 0 and 66150, pad 2
// at 22050 and 44100, 88200 frames at 44.1 kHz) on the loops layer.
void show_loop_fixture(app::AppState& state) {
  constexpr auto hit = [](std::uint8_t pad, std::uint64_t at) {
    loops::LoopEvent event;
    event.pad_index = pad;
    event.timestamp_samples = at;
    event.velocity = 127;
    return event;
  };
  state.services.loops.slots()[0].state = loops::LoopState::Stopped{
      loops::share_events({hit(0, 0), hit(2, 22050), hit(2, 44100), hit(0, 66150)}), 88200};
  state.ui.selected_loop = 0;
  state.location.replace(app::Route::Loops{0, app::SlotView::Root});
}

// The CREATE-screen pictures; false for another fixture name.
core::Result<bool> apply_create_fixture(const Options& options, app::AppState& state) {
  if (options.fixture == "browse") {
    // The stars of the configuration folder, as start-up loads them.
    state.services.stars = stars::store::StarStore::load();
    auto shown = test_support::show_browser_with_first_audio(state);
    if (!shown) return core::fail(std::move(shown).error());
    // Keys start where the program starts, on the pads layer, with the
    // selection and its decode in place; the picture alone shows the
    // focused browser.
    if (!options.keys.empty()) state.location.back();
    return true;
  }
  if (options.fixture == "loops") {
    show_loop_fixture(state);
    return true;
  }
  if (options.fixture == "trim") {
    if (!options.file) return core::fail("--fixture trim needs --file");
    if (auto opened = test_support::open_trim_view(state, *options.file); !opened) {
      return core::fail(std::move(opened).error());
    }
    return true;
  }
  return false;
}

test_support::AppStateOptions fixture_options(const Options& options, std::shared_ptr<const core::Clock> clock) {
  test_support::AppStateOptions fixture{.clock = std::move(clock)};
  fixture.settings = settings::SettingsConfig::load();
  if (!options.tutorial) fixture.settings.onboarding.dismissed = true;
  if (const auto* pane = test_support::find_pane_fixture(options.fixture); pane && pane->needs_player) {
    fixture.make_playback = test_support::playback_with_scripted_player;
  }
  if (options.stems_addon) {
    fixture.make_playback = [status = *options.stems_addon] {
      playback::PlaybackDependencies deps;
      deps.online_processors = [] { return std::optional<long>(2); };
      deps.make_player = [] {
        return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("no output device"));
      };
      deps.make_stems = [status] { return std::make_unique<FixedInstallStemSide>(status); };
      return std::make_unique<playback::PlaybackService>(std::move(deps));
    };
  }
  if (!options.fake_inputs.empty()) {
    fixture.input_devices = test_support::NullInputs::create(options.fake_inputs).devices();
  }
  if (options.folder) {
    fixture.browser_folder = options.folder;
  } else if (options.file && options.fixture == "trim") {
    fixture.browser_folder = options.file->parent_path();
  }
  return fixture;
}

// "login": the login dialog as start-up opens it without a stored sign-in;
// "welcome": the welcome screen after ada@example.com signed in. False for
// another fixture name.
bool apply_account_fixture(const Options& options, app::AppState& state) {
  if (options.fixture == "login") {
    state.ui.login_modal = auth::LoginModalState{};
    state.location.navigate(app::Route::modal(app::ModalRoute::Login));
    return true;
  }
  if (options.fixture == "welcome") {
    state.ui.account_status.value = app::AccountStatus::SignedIn{"ada@example.com"};
    state.ui.account = app::WelcomeState{"ada@example.com"};
    return true;
  }
  return false;
}

core::Result<void> prepare(const Options& options, app::AppState& state) {
  auto create = apply_create_fixture(options, state);
  if (!create) return core::fail(std::move(create).error());
  const test_support::PaneFixture* pane = test_support::find_pane_fixture(options.fixture);
  if (pane) pane->apply(state);
  const bool account = apply_account_fixture(options, state);
  if (!*create && !pane && !account && !test_support::apply_fixture(options.fixture, state)) {
    return core::fail(fmt::format("unknown fixture {}", core::quoted(options.fixture)));
  }
  if (options.output_rate) {
    state.services.loops = loops::LoopManager(std::make_shared<core::SystemClock>(), *options.output_rate);
  }
  state.ui.project_name = options.project;
  state.ui.unsaved_changes = options.unsaved;
  state.ui.show_onboarding = options.intro;
  if (options.pending_pad) state.ui.remote_load_channel = options.pending_pad;
  if (options.toast) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options.toast_elapsed * std::chrono::duration<double>(kToastDuration).count()));
    state.ui.set_notification(*options.toast, state.now() - elapsed,
                              app::NotificationDuration::of_seconds(kToastDuration.count()));
  }
  if (options.stems_addon) state.ui.demucs_install_open = true;
  if (options.confirm) {
    auto confirm = parse_confirm(*options.confirm);
    if (!confirm) return core::fail(std::move(confirm).error());
    app::open_confirm_dialog(state, std::move(confirm->first), confirm->second);
  }
  return {};
}

std::string frame_text(const tui::Buffer& buffer) {
  std::string out;
  for (const std::string& row : tui::text_rows(buffer)) out.append(row).append("\n");
  return out;
}

// Each row with the SGR changes of its cells, reset at its end.
std::string frame_ansi(const tui::Buffer& buffer) {
  std::string out;
  const tui::Rect area = buffer.area();
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    tui::ansi::Pen pen;
    for (std::uint16_t x = area.left(); x < area.right(); ++x) {
      const tui::Cell& cell = *buffer.cell(x, y);
      if (cell.is_continuation()) continue;
      const tui::ansi::Pen next{cell.fg, cell.bg, cell.underline_color, cell.modifier};
      tui::ansi::append_pen_change(out, pen, next);
      pen = next;
      out.append(cell.symbol());
    }
    out.append(tui::ansi::kResetAttributes).append("\n");
  }
  return out;
}

// One "loop<n>=<state> len=<frames> events=<t>:<pad>,..." line per slot that
// is not empty; the sequence editor's "seq=<track|->/<note|-> open|closed
// [repos]"; the undo stack's "undo=<entries>".
std::string loop_state_text(const app::AppState& state) {
  std::string out;
  const auto& slots = state.services.loops.slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const loops::LoopState& slot = slots[i].state;
    if (slot.is<loops::LoopState::Empty>()) continue;
    const std::optional<loops::LoopState::Loop> loop = slot.loop();
    std::string events;
    for (const loops::LoopEvent& event : slot.all_events_including_uncommitted().value_or(std::vector<loops::LoopEvent>{})) {
      if (!events.empty()) events += ',';
      events += fmt::format("{}:{}", event.timestamp_samples, event.pad_index);
    }
    out += fmt::format("loop{}={} len={} events={}\n", i, slot.name(), loop ? loop->length : 0, events);
  }
  const auto& editor = state.ui.sequence_editor;
  auto part = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("-"); };
  out += fmt::format("seq={}/{} {}{}\n", part(editor.selected_track), part(editor.selected_event),
                     editor.open ? "open" : "closed", editor.repositioning ? " repos" : "");
  out += fmt::format("undo={}\n", state.services.loops.undo_stack().size());
  return out;
}

// The trim view, its file's (else the selection's) trim points and chop
// markers, and the pad waiting for a sample.
std::string trim_state_text(const app::AppState& state) {
  const app::AppUiState& ui = state.ui;
  std::string out = "trim=none\n";
  if (const auto& view = ui.trim_view) {
    out = fmt::format("trim=cursor:{:.4f} zoom:{:.4f} scroll:{:.4f} playing:{} looping:{}\n", view->cursor, view->zoom,
                      view->scroll, view->playing, view->looping);
  }
  const std::filesystem::path* file =
      ui.trim_view ? &ui.trim_view->path : ui.selected_path ? &*ui.selected_path : nullptr;
  const auto end_text = [](const std::optional<std::uint64_t>& end) {
    return end ? fmt::format("{}", *end) : std::string("-");
  };
  const auto points = file ? state.services.sample_types.get_trim_points(*file) : std::nullopt;
  out += points ? fmt::format("trim_points={} {}\n", end_text(points->start_sample), end_text(points->end_sample))
                : std::string("trim_points=none\n");
  const auto chops = file ? state.services.sample_types.get_chop_markers(*file) : std::nullopt;
  std::string markers = chops ? std::string() : std::string("none");
  if (chops) {
    for (std::size_t i = 0; i < chops->markers.size(); ++i) {
      if (!chops->markers[i]) continue;
      if (!markers.empty()) markers += ',';
      markers += fmt::format("{}:{}", i, *chops->markers[i]);
    }
  }
  out += fmt::format("markers={}\n", markers);
  out += ui.remote_load_channel ? fmt::format("pending_pad={}\n", *ui.remote_load_channel)
                                : std::string("pending_pad=none\n");
  return out;
}

// The running bounce and the timed notification: "bounce=idle|running",
// "toast=<text>|none".
std::string bounce_state_text(const app::AppState& state) {
  const app::AppUiState& ui = state.ui;
  return fmt::format("bounce={}\ntoast={}\n", ui.bounce_running ? "running" : "idle",
                     ui.notification ? core::strip_control_chars(ui.notification->text) : std::string("none"));
}

// The MIDI tab's learn phase, with the selected mapping while it listens
// ("learn=Listening 0"); "learn=none" outside the tab.
std::string learn_state_text(const app::AppState& state) {
  const auto& flow = state.ui.midi_learn;
  if (!flow) return "learn=none\n";
  if (std::holds_alternative<midi::learn::Listening>(flow->phase)) return fmt::format("learn=Listening {}\n", flow->selected);
  if (std::holds_alternative<midi::learn::Assigned>(flow->phase)) return "learn=Assigned\n";
  if (std::holds_alternative<midi::learn::Choosing>(flow->phase)) return "learn=Choosing\n";
  return "learn=Conflict\n";
}

// The tutorial's step and progress, and its fireworks.
std::string onboarding_state_text(const app::AppState& state) {
  const settings::OnboardingConfig& tutorial = state.ui.settings.onboarding;
  const std::string_view step = tutorial.current_step ? settings::name(*tutorial.current_step) : "none";
  std::string out = fmt::format("onboarding={} done={} active={} completed={} dismissed={}\n", step,
                                tutorial.completed_steps.size(), tutorial.active, tutorial.completed,
                                tutorial.dismissed);
  const auto& celebration = state.ui.celebration;
  out += celebration ? fmt::format("celebration=particles:{} bursts:{}\n", celebration->particles.size(),
                                   celebration->bursts_launched)
                     : std::string("celebration=none\n");
  return out;
}

// The recording service's state: "recording=idle|armed|countin|sync|recording|recorded".
std::string recording_state_text(const app::AppState& state) {
  constexpr std::array<std::string_view, 6> kNames{"idle", "armed", "countin", "sync", "recording", "recorded"};
  const std::size_t index = state.services.recording ? state.services.recording->state().index() : 0;
  return fmt::format("recording={}\n", kNames[index]);
}

// The login dialog's phase ("login=WaitingForEmail"), "login=none" without one.
std::string login_state_text(const app::AppState& state) {
  const auto& dialog = state.ui.login_modal;
  return fmt::format("login={}\n", dialog ? auth::debug_name(dialog->phase) : std::string_view("none"));
}

std::string state_text(const app::AppState& state) {
  const app::AppUiState& ui = state.ui;
  // Absent values print as "none"; the dialog line names the action it asks
  // about, the pending line adds the action's payload.
  const std::string_view confirm =
      ui.confirm_modal && ui.pending_action ? ui.pending_action->name() : std::string_view("none");
  const std::string pending = ui.pending_action ? ui.pending_action->debug_text() : std::string("none");
  return fmt::format(
      "route={}\ntab={}\nstatus={}\nhelp={}\nlogo={}\nconfirm={}\npending={}\nquit={}\nskip_save={}\n",
      state.location.current().path(), app::debug_name(ui.tab), core::strip_control_chars(ui.status), ui.help_open,
      ui.logo_spin ? "on" : "off", confirm, pending, ui.should_quit, ui.skip_save) +
         loop_state_text(state) + trim_state_text(state) + bounce_state_text(state) +
         learn_state_text(state) + onboarding_state_text(state) + recording_state_text(state) +
         login_state_text(state);
}

core::Result<void> print_snapshot(const Options& options) {
  test_support::AppStateFixture fixture(fixture_options(options, nullptr));
  app::AppState& state = fixture.state();
  if (auto prepared = prepare(options, state); !prepared) return prepared;
  // Events go to a recorder as for a signed-in user, so they are sent at
  // once and nothing leaves the machine.
  test_support::AnalyticsRecorder analytics;
  analytics::service::identify("ui-snapshot", "ui-snapshot@localhost");
  analytics.take();
  // The performance-effect commands the keys send, as the bus would take them.
  std::optional<perform_fx::FxCommandReceiver> fx_commands;
  if (!state.services.fx_command_tx) {
    perform_fx::FxChannels fx = perform_fx::make_fx_channels();
    state.services.fx_command_tx = std::move(fx.command_sender);
    fx_commands.emplace(std::move(fx.command_receiver));
  }
  // The sign-in requests the keys send, as the worker would take them.
  std::optional<auth::WorkerEnds> auth_worker;
  if (!state.services.auth) {
    auto [service, ends] = auth::AuthService::unattended();
    state.services.auth.emplace(std::move(service));
    auth_worker.emplace(std::move(ends));
  }
  auto key_lines = feed_keys(options, state);
  if (!key_lines) return core::fail(std::move(key_lines).error());
  for (std::uint64_t i = 0; i < options.ticks; ++i) state.on_tick();
  if (options.output == Output::State) {
    fmt::print("{}", state_text(state));
    fmt::print("{}", *key_lines);
    if (fx_commands) {
      while (auto command = fx_commands->try_recv()) fmt::print("fx {}\n", perform_fx::describe(*command));
    }
    for (const auto& event : analytics.take_tracks()) fmt::print("{}", event_line(event));
    if (auth_worker) {
      while (auto request = auth_worker->requests.try_recv()) fmt::print("auth_request {}\n", auth_request_text(*request));
    }
    std::fflush(stdout);
    return {};
  }
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, options.size.width, options.size.height});
  tui::Frame frame(buffer);
  if (const test_support::PaneFixture* pane = test_support::find_pane_fixture(options.fixture)) {
    pane->draw(buffer, buffer.area(), state);  // the pane alone, over the whole frame
  } else {
    ui::draw(frame, state);
  }
  fmt::print("{}", options.output == Output::Ansi ? frame_ansi(buffer) : frame_text(buffer));
  std::fflush(stdout);
  return {};
}

// The real loop in the terminal, with the demo layer and tick hook in place
// of the program's.
core::Result<void> run_interactive(const Options& options) {
  test_support::AppStateFixture fixture(fixture_options(options, std::make_shared<core::SystemClock>()));
  app::AppState& state = fixture.state();
  if (auto prepared = prepare(options, state); !prepared) return prepared;

  auto io = std::make_shared<term::TtyIo>();
  auto events = std::make_shared<term::TtyEventSource>(io);
  auto takeover = term::take_over(io, *events);
  if (!takeover) return core::fail(std::move(takeover).error());
  auto terminal = tui::Terminal::create(std::make_unique<tui::FdBackend>());
  if (!terminal) return core::fail(std::move(terminal).error());
  state.ui.keyboard_enhanced = takeover->keyboard_enhancement;

  std::string last_key = "none";
  app::MainLoopHooks hooks;
  hooks.global_layer = [&last_key](app::AppState& s, const term::KeyEvent& key) {
    last_key = app::release_key_name(key.code).value_or(term::to_string(key.code));
    if (key.code.is_char(U'q') && key.modifiers == term::KeyModifiers::None) s.ui.should_quit = true;
    return app::handlers::KeyDisposition::consumed();
  };
  hooks.on_tick = [](app::AppState& s) { ++s.ui.tick_count; };
  hooks.draw = [&last_key](tui::Frame& frame, app::AppState& s) {
    ui::draw(frame, s);
    const tui::Style style{.fg = tui::rgb(235, 238, 255), .bg = tui::rgb(8, 10, 18)};
    frame.buffer().set_string(1, 1, fmt::format("last key: {}", last_key), style);
    frame.buffer().set_string(1, 2, fmt::format("ticks: {}", s.ui.tick_count), style);
  };

  auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
  app::InputThread input(events);
  input.start(std::move(keys_tx));
  core::SeededRandom random = core::SeededRandom::from_entropy();
  app::MainLoop loop(state, *terminal, std::move(keys_rx), std::move(hooks), random);
  auto ran = loop.run();
  input.stop();
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = parse_options(args);
  if (!options) {
    fmt::print(stderr, "velko-ui-snapshot: {}\n", options.error().message());
    return 2;
  }
  std::optional<feature_flags::ScopedFlags> flags;
  if (!options->flags.empty()) {
    feature_flags::FlagMap map;
    for (const std::string& name : options->flags) map.insert_or_assign(name, true);
    flags.emplace(std::move(map));
  }
  const auto result = options->output == Output::Interactive ? run_interactive(*options) : print_snapshot(*options);
  if (result) return 0;
  std::fflush(stdout);
  fmt::print(stderr, "Error: {}\n", result.error().report());
  return 1;
}
