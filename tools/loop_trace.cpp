// velko-loop-trace: runs a loop scenario against the real LoopManager and the
// scheduler core, on a fake monotonic clock and a plain frame counter at
// 44,100 frames per second, and prints everything they send. Commands come
// from standard input, one per line (blank lines and lines starting with '#'
// are skipped):
//
//   arm|cancel|start|overdub|record-key|toggle|cue|clear|extend|duplicate SLOT
//   stop | abort | esc | play-cued | stop-cued | undo | show SLOT
//   hit PAD                      a hit appended to the Recording take, now
//   wait SECONDS                 the clock and the counter advance together by
//                                round(SECONDS × 44,100) frames in steps of at
//                                most 512, with a scheduler pass before the
//                                first step and after each step
//   register SLOT LEN T:PAD,...  a Register sent straight to the scheduler
//   q T LEN SPB GRID SWING SHIFT the grid time of one hit
//   save | load FILE             the saved loops; a session file's loops
//
// Start positions are the counter's value. Output lines:
//
//   -> UPDATE FIELDS             an update the scheduler received
//   <- @COUNTER COMMAND FIELDS   a trigger command the scheduler sent
//   * EVENT {PROPERTIES}         an analytics event (context properties left out)
//   = RESULT                     an operation's result
//   ! ERROR                      an operation's error or a bad command
//   slot N STATE len=FRAMES events=N[ master]
//
// Log records (warnings and errors) go to standard error.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "analytics/service/service.hpp"
#include "core/channel.hpp"
#include "fs/text_file.hpp"
#include "logging/log.hpp"
#include "loops/events.hpp"
#include "loops/manager.hpp"
#include "loops/quantize.hpp"
#include "loops/recorder.hpp"
#include "loops/scheduler.hpp"
#include "state/persistence.hpp"
#include "support/analytics_recorder.hpp"
#include "support/fake_clock.hpp"
#include "stderr_logging.hpp"

namespace {

using loops::LoopState;
using loops::LoopTriggerCommand;
using loops::SchedulerUpdate;

constexpr std::uint32_t kRate = 44'100;
// About 11.6 ms at kRate, the longest stretch that wait lets go by between two scheduler passes.
constexpr std::uint64_t kMaxStep = 512;

// Merges several lambdas into one visitor by inheriting their call operators. std::visit then
// picks the lambda by the alternative's type, so a new alternative without a matching lambda fails
// to compile instead of going unprinted.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Event lists are shown by their size only; InsertEvent alone prints an event's pad and time.
std::string describe(const SchedulerUpdate& update) {
  return std::visit(
      Overloaded{
          [](const SchedulerUpdate::Register& u) {
            std::string text = fmt::format("Register slot={} length={} events={}", u.slot, u.length,
                                           loops::events_of(u.events).size());
            // Added only when it is set, so a Register from the register command, which leaves it
            // empty, ends after the event count.
            if (u.phase_from) text += fmt::format(" phase_from={}", *u.phase_from);
            return text;
          },
          [](const SchedulerUpdate::Remove& u) { return fmt::format("Remove slot={}", u.slot); },
          [](const SchedulerUpdate::SetMasterCycle& u) {
            return fmt::format("SetMasterCycle length={} rate={}", u.length, u.sample_rate);
          },
          [](const SchedulerUpdate::Shutdown&) { return std::string("Shutdown"); },
          [](const SchedulerUpdate::InsertEvent& u) {
            return fmt::format("InsertEvent slot={} pad={} t={}", u.slot, u.event.pad_index,
                               u.event.timestamp_samples);
          },
          [](const SchedulerUpdate::ReplaceEvents& u) {
            return fmt::format("ReplaceEvents slot={} events={}", u.slot, loops::events_of(u.events).size());
          },
          [](const SchedulerUpdate::ReplaceEventsAndLength& u) {
            return fmt::format("ReplaceEventsAndLength slot={} length={} events={}", u.slot, u.length,
                               loops::events_of(u.events).size());
          },
      },
      update.value);
}

std::string describe(const LoopTriggerCommand& command) {
  return std::visit(Overloaded{
                        [](const LoopTriggerCommand::Event& c) {
                          return fmt::format("Event slot={} pad={} velocity={} chop={}", c.slot, c.pad_index,
                                             c.velocity,
                                             c.chop_index ? std::to_string(*c.chop_index) : std::string("none"));
                        },
                        [](const LoopTriggerCommand::CycleStart& c) { return fmt::format("CycleStart slot={}", c.slot); },
                    },
                    command.value);
}

// The properties an event carries about the installation, not about loops.
const std::set<std::string> kContextKeys = {"app_version",     "environment",      "os",
                                            "arch",            "app_type",         "terminal_client",
                                            "terminal_version", "keyboard_layout", "user_id"};

// Filters out the installation's properties so that a trace does not vary with the machine it runs
// on. The ordered object keeps the order in which the properties are visited; an event with
// nothing left prints "{}".
std::string own_properties(const analytics::event::Properties& properties) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : properties) {
    if (!kContextKeys.contains(key)) object[key] = value;
  }
  return object.dump();
}

// Gives an empty result unless the whole text is a number that fits T. The callers lean on T for
// the range: a pad of 256 or a shift of 200 is refused here.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_seconds(const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    // stod stops at the first character it cannot use, so "0.5s" gives used = 3 against a size of
    // 4 and is refused. It also reads "inf" and "nan", and a NaN would pass the test for negative
    // values, hence isfinite.
    if (used != text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The index in kNoteValueNames is cast to the enum, so the names have to stay in the order of
// NoteValue's values.
std::optional<loops::NoteValue> parse_grid(std::string_view text) {
  for (std::size_t i = 0; i < loops::kNoteValueNames.size(); ++i) {
    if (loops::kNoteValueNames[i] == text) return static_cast<loops::NoteValue>(i);
  }
  return std::nullopt;
}

// "T:PAD,T:PAD,..." in time order.
std::optional<std::vector<loops::LoopEvent>> parse_hits(std::string_view text) {
  std::vector<loops::LoopEvent> events;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Moves past the comma, or to the end after the last item. "0:1," is accepted, as nothing is
    // left after the comma, while "0:1,,5:2" yields an empty item with no colon and fails the
    // whole list.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto time = parse_number<std::uint64_t>(item.substr(0, colon));
    const auto pad = parse_number<std::uint8_t>(item.substr(colon + 1));
    if (!time || !pad) return std::nullopt;
    events.push_back(loops::LoopEvent{*pad, *time, 127, std::nullopt, std::nullopt});
  }
  // Lets the command line give hits in any order: "4410:2,0:1" comes out with pad 1 at 0 first.
  loops::sort_by_time(events);
  return events;
}

// Plays both sides of the scheduler link on one thread. The manager sends updates into a channel,
// drain() prints them and applies them to core_, and core_ answers through emit(). Because run()
// drains after a command, the next one starts with its predecessor's updates applied. Time moves
// only in wait(), which keeps the clock and counter_ in step.
class Trace {
 public:
  // Makes the channel once and delegates, so that both of its ends can be handed out to members.
  Trace() : Trace(core::channel<SchedulerUpdate>()) {}

  // Members are initialized in declaration order: clock_ has to come before origin_ and manager_,
  // which read it. sender_ copies the sending end here, before the body moves the original into
  // the manager's bridge.
  explicit Trace(std::pair<core::Sender<SchedulerUpdate>, core::Receiver<SchedulerUpdate>> channel)
      : clock_(std::make_shared<test_support::FakeClock>()),
        origin_(clock_->now()),
        updates_(std::move(channel.second)),
        sender_(channel.first),
        manager_(std::make_unique<loops::LoopManager>(clock_, kRate)) {
    manager_->bridge().connect(std::move(channel.first));
    // Whatever this records is taken and dropped right after, so that it does not show up under
    // the first command.
    analytics::service::identify("loop-trace", "loop-trace@localhost");
    (void)analytics_.take();
  }

  // Ends the manager, which sends Shutdown, and shows it.
  void finish() {
    manager_.reset();
    drain();
  }

  void run(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    // Tests the first word and not the first character, so an indented comment is skipped too.
    if (args.empty() || args[0].starts_with('#')) return;
    // False means that the line could not be read. An operation that was read but failed returns
    // true and reports through result().
    if (!dispatch(args)) fmt::print("! cannot read command: {}\n", line);
    drain();
    // Results wait until after the drain, so an operation's "=" or "!" line follows the updates
    // and events it caused.
    for (const std::string& text : results_) fmt::print("{}\n", text);
    results_.clear();
  }

 private:
  bool dispatch(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    // A two-word command is taken to name a slot unless it is listed here. A new one with another
    // kind of argument has to be added to this test, or its argument is parsed as a slot number.
    if (args.size() == 2 && command != "wait" && command != "hit" && command != "load") {
      const auto slot = parse_number<std::size_t>(args[1]);
      // The only range check on the slot commands; show() indexes the slots without another.
      if (!slot || *slot >= loops::kSlotCount) return false;
      return slot_command(command, *slot);
    }
    if (args.size() == 1) return plain_command(command);
    if (command == "hit" && args.size() == 2) return hit(args[1]);
    if (command == "wait" && args.size() == 2) return wait(args[1]);
    if (command == "load" && args.size() == 2) return load(args[1]);
    if (command == "register" && args.size() == 4) return register_loop(args);
    if (command == "q" && args.size() == 7) return quantize(args);
    return false;
  }

  // Operations that need the present position are given counter_. Those without a result line show
  // their effect only through what drain() prints afterwards.
  bool slot_command(const std::string& command, std::size_t slot) {
    loops::LoopManager& m = *manager_;
    if (command == "arm") {
      const core::Result<void> armed = m.arm(slot);
      result(armed ? "= ok" : fmt::format("! {}", armed.error().message()));
    } else if (command == "cancel") {
      m.cancel_arm(slot);
    } else if (command == "start") {
      m.start_armed_recording(slot);
    } else if (command == "overdub") {
      result(fmt::format("= {}", m.start_overdub_playback(slot, counter_)));
    } else if (command == "record-key") {
      const auto [transition, at] = m.handle_record_key(slot, counter_);
      result(fmt::format("= {} {}", loops::name(transition), at));
    } else if (command == "toggle") {
      m.toggle_play(slot, counter_);
    } else if (command == "cue") {
      m.toggle_cue(slot);
    } else if (command == "clear") {
      m.clear(slot);
    } else if (command == "extend") {
      result(fmt::format("= {}", m.extend(slot)));
    } else if (command == "duplicate") {
      result(fmt::format("= {}", m.duplicate(slot)));
    } else if (command == "show") {
      show(slot);
    } else {
      return false;
    }
    return true;
  }

  bool plain_command(const std::string& command) {
    loops::LoopManager& m = *manager_;
    if (command == "stop") {
      const std::optional<std::size_t> committed = m.stop_recording(counter_);
      // Names the slot that was committed, or "none" when stopping committed nothing.
      result(committed ? fmt::format("= {}", *committed) : std::string("= none"));
    } else if (command == "abort") {
      m.abort_recording();
    } else if (command == "esc") {
      const auto [transition, slot] = m.handle_esc();
      result(fmt::format("= {} {}", loops::name(transition), slot));
    } else if (command == "play-cued") {
      result(fmt::format("= {}", m.play_all_cued(counter_)));
    } else if (command == "stop-cued") {
      result(fmt::format("= {}", m.stop_all_to_cued()));
    } else if (command == "undo") {
      result(fmt::format("= {}", m.undo()));
    } else if (command == "save") {
      save();
    } else {
      return false;
    }
    return true;
  }

  void show(std::size_t slot) {
    const loops::LoopSlot& s = manager_->slots()[slot];
    const std::optional<LoopState::Loop> loop = s.state.loop();
    const std::optional<std::vector<loops::LoopEvent>> events = s.state.all_events_including_uncommitted();
    // A state without a loop or events prints zeros. The comparison with an empty master_slot() is
    // false, so no slot is marked when there is no master.
    result(fmt::format("slot {} {} len={} events={}{}", slot, s.state.name(), loop ? loop->length : 0,
                       events ? events->size() : 0, manager_->master_slot() == slot ? " master" : ""));
  }

  bool hit(const std::string& text) {
    const auto pad = parse_number<std::uint8_t>(text);
    if (!pad) return false;
    const std::optional<std::size_t> slot = manager_->recording_slot();
    // Null both when no slot is recording and when the slot's state is not a Recording; either way
    // the command was readable, so it reports the error and returns true.
    auto* recording = slot ? manager_->slots()[*slot].state.get<LoopState::Recording>() : nullptr;
    if (recording == nullptr) {
      result("! no Recording take");
      return true;
    }
    // Timed from the take's start on the fake clock, not from counter_: 0.5 s after started_at
    // gives 22,050 frames at 44,100. The event goes straight into the take, past the manager's own
    // methods.
    const std::uint64_t t = loops::frames_in(clock_->now() - recording->started_at, manager_->sample_rate());
    recording->take.push_back(loops::LoopEvent{*pad, t, 127, std::nullopt, std::nullopt});
    return true;
  }

  bool wait(const std::string& text) {
    const std::optional<double> seconds = parse_seconds(text);
    if (!seconds) return false;
    // "wait 0.03" gives 1,323 frames, walked in steps of 512, 512 and 299. With the pass below
    // that makes four passes, at offsets 0, 512, 1,024 and 1,323.
    std::uint64_t remaining = static_cast<std::uint64_t>(std::llround(*seconds * kRate));
    // Lets the scheduler act at the present position before time moves; "wait 0" does this and
    // nothing else.
    pass();
    while (remaining > 0) {
      const std::uint64_t step = std::min(remaining, kMaxStep);
      remaining -= step;
      counter_ += step;
      // Set from the total count and not by adding up step lengths: 512 frames are not a whole
      // number of nanoseconds, and the rounding would pile up over many steps. It precedes the
      // pass, so clock and counter agree while the scheduler runs.
      clock_->set_now(origin_ + loops::duration_of_frames(counter_, kRate));
      pass();
    }
    return true;
  }

  // Goes around the manager, which does not learn of this loop, so show will not reflect it. The
  // update is applied when run() drains.
  bool register_loop(const std::vector<std::string>& args) {
    const auto slot = parse_number<std::size_t>(args[1]);
    const auto length = parse_number<std::uint64_t>(args[2]);
    const std::optional<std::vector<loops::LoopEvent>> events = parse_hits(args[3]);
    if (!slot || !length || !events) return false;
    (void)sender_.send(SchedulerUpdate::Register{loops::share_events(*events), *slot, *length, std::nullopt});
    return true;
  }

  // A pure calculation that touches neither the manager nor the scheduler. SHIFT is signed, SWING
  // is not.
  bool quantize(const std::vector<std::string>& args) {
    const auto t = parse_number<std::uint64_t>(args[1]);
    const auto length = parse_number<std::uint64_t>(args[2]);
    const auto spb = parse_number<std::uint64_t>(args[3]);
    const std::optional<loops::NoteValue> grid = parse_grid(args[4]);
    const auto swing = parse_number<std::uint8_t>(args[5]);
    const auto shift = parse_number<std::int8_t>(args[6]);
    if (!t || !length || !spb || !grid || !swing || !shift) return false;
    result(fmt::format("= {}", loops::quantize_event(*t, *length, *spb, loops::QuantizeParams{*grid, *swing, *shift})));
    return true;
  }

  void save() {
    state::SessionState session;
    session.loops = manager_->to_saved();
    const std::optional<std::size_t> master = manager_->master_slot();
    session.session_loop_source =
        master ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*master)) : std::nullopt;
    // Goes through the whole session's JSON, so the loops are printed in the form that a session
    // file gives them.
    const core::Result<std::string> text = state::session_state_to_json(session);
    if (!text) {
      result(fmt::format("! {}", text.error().full_message()));
      return;
    }
    // Only the loop keys of the whole session.
    const nlohmann::ordered_json whole = nlohmann::ordered_json::parse(*text);
    nlohmann::ordered_json loops_only;
    // at() throws if the key is missing, so a renamed key stops the program instead of going
    // unnoticed.
    loops_only["loops"] = whole.at("loops");
    loops_only["session_loop_source"] = whole.at("session_loop_source");
    result(loops_only.dump(2));
  }

  bool load(const std::string& file) {
    const core::Result<std::string> text = fs::read_text_file(file);
    if (!text) {
      result(fmt::format("! {}", text.error().full_message()));
      return true;
    }
    const core::Result<state::SessionState> session = state::session_state_from_json(*text);
    if (!session) {
      result(fmt::format("! {}", session.error().full_message()));
      return true;
    }
    // Reached only after both reading and parsing succeed, so a failed load leaves the manager as
    // it was. The rest of the session is ignored.
    manager_->restore_from_saved(session->loops, session->session_loop_source);
    return true;
  }

  void result(std::string text) { results_.push_back(std::move(text)); }

  // Everything sent since the last drain: updates (applied to the scheduler
  // core now, as its thread would before its next pass), then analytics.
  void drain() {
    while (auto update = updates_.try_recv()) {
      // Printed before it is applied, so any trigger command that the update sets off appears
      // below it.
      fmt::print("-> {}\n", describe(*update));
      (void)core_.apply(std::move(*update), counter_, emit());
    }
    for (const analytics::service::AnalyticsMessage& message : analytics_.take()) {
      // Only these two kinds of message are shown; others are taken from the recorder and dropped.
      if (const auto* track = std::get_if<analytics::service::Track>(&message)) {
        fmt::print("* {} {}\n", track->event.name(), own_properties(track->event.properties()));
      } else if (const auto* property = std::get_if<analytics::service::SetUserProperty>(&message)) {
        fmt::print("* set_user_property {}\n", own_properties(property->properties));
      }
    }
  }

  void pass() { (void)core_.pass(counter_, emit()); }

  // The callback holds `this` and reads counter_ when it is called. It prints at once and not
  // through results_, so trigger commands keep their place among the updates.
  loops::SchedulerCore::Emit emit() {
    return [this](LoopTriggerCommand command) {
      fmt::print("<- @{} {}\n", counter_, describe(command));
      return true;
    };
  }

  test_support::AnalyticsRecorder analytics_;
  std::shared_ptr<test_support::FakeClock> clock_;
  const std::chrono::steady_clock::time_point origin_;
  // Position in frames since origin_; only wait() advances it.
  std::uint64_t counter_ = 0;
  core::Receiver<SchedulerUpdate> updates_;
  core::Sender<SchedulerUpdate> sender_;  // for register, beside the manager's
  loops::SchedulerCore core_;
  // Held by pointer so that finish() can end it while the channel and core_ still exist. It is
  // null afterwards, so no command may run after finish().
  std::unique_ptr<loops::LoopManager> manager_;
  std::vector<std::string> results_;
};

}  // namespace

int main() {
  const tools::StderrLogging logging_to_stderr(logging::Filter::at_level(logging::Level::Warn));
  Trace trace;
  for (std::string line; std::getline(std::cin, line);) {
    trace.run(line);
    // Flushed after each input line, so a program driving this through pipes can read the output
    // before it sends the next command.
    std::fflush(stdout);
  }
  trace.finish();
  return 0;
}
