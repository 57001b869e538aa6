// The MIDI input service over RtMidi on the JACK dummy server of
// scripts/test-services: a virtual output port made here sends, the service
// receives. Each test names its port uniquely and looks only at its own
// messages. The suite runs with the device tests, one test at a time: under
// the full parallel suite the JACK server was seen to publish a new port too
// late for the service's start-up listing.
#include <rtmidi/RtMidi.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/clock.hpp"
#include "midi/rtmidi_backend.hpp"
#include "midi/service.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using midi::monitor::MonitorEvent;
using midi::monitor::MonitorKind;

std::string unique_client_name(std::string_view what) {
  static std::atomic<int> counter{0};
  return fmt::format("velko-{}-{}-{}", what, ::getpid(), counter++);
}

// A virtual JACK output port "CLIENT:out".
struct VirtualKeyboard {
  explicit VirtualKeyboard(std::string_view what) : client(unique_client_name(what)) {
    out.openVirtualPort("out");
  }
  std::string port_name() const { return client + ":out"; }
  void send(std::vector<unsigned char> bytes) { out.sendMessage(&bytes); }

  std::string client;
  RtMidiOut out{RtMidi::UNIX_JACK, client};
};

std::unique_ptr<midi::Backend> jack_backend() {
  return midi::make_rtmidi_backend(midi::MidiApi::Jack, std::make_shared<core::SystemClock>());
}

// The next monitor event from `port`, others skipped; none by the deadline.
std::optional<MonitorEvent> next_from(core::Receiver<MonitorEvent>& monitor, const std::string& port,
                                      std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = monitor.recv_timeout(deadline - std::chrono::steady_clock::now());
    if (!event) return std::nullopt;
    if (event->source == port) return std::move(*event);
  }
  return std::nullopt;
}

TEST(midi_jack_on_device, NotesClockAndSysExArriveFromAVirtualPort) {
  VELKO_REQUIRE_TEST_SERVICES();
  VirtualKeyboard keyboard("loopback");
  auto backend = jack_backend();
  midi::service::MidiService service = midi::service::MidiService::start(*backend);
  ASSERT_GE(service.connection_count(), 1u) << "the service connected no JACK source";
  auto monitor = service.take_monitor_receiver();
  auto events = service.take_event_receiver();
  ASSERT_TRUE(monitor && events);

  // The connection is live once a message gets through.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool through = false;
  while (!through && std::chrono::steady_clock::now() < deadline) {
    keyboard.send({0xFE});
    through = next_from(*monitor, keyboard.port_name(), std::chrono::steady_clock::now() + 100ms).has_value();
  }
  ASSERT_TRUE(through) << "nothing arrived from " << keyboard.port_name();
  while (next_from(*monitor, keyboard.port_name(), std::chrono::steady_clock::now() + 50ms)) {
  }

  std::vector<unsigned char> sysex(1024, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  keyboard.send({0x99, 36, 100});
  keyboard.send({0x89, 36, 0});
  keyboard.send({0xF8});
  keyboard.send(sysex);

  const auto until = std::chrono::steady_clock::now() + 5s;
  const auto note_on = next_from(*monitor, keyboard.port_name(), until);
  const auto note_off = next_from(*monitor, keyboard.port_name(), until);
  const auto clock = next_from(*monitor, keyboard.port_name(), until);
  const auto sysex_event = next_from(*monitor, keyboard.port_name(), until);
  ASSERT_TRUE(note_on && note_off && clock && sysex_event);
  EXPECT_EQ(note_on->kind, MonitorKind::NoteOn);
  EXPECT_EQ(note_on->channel, 9);
  EXPECT_EQ(note_on->data1, 36);
  EXPECT_EQ(note_on->data2, 100);
  EXPECT_EQ(note_off->kind, MonitorKind::NoteOff);
  EXPECT_EQ(clock->kind, MonitorKind::Clock);
  EXPECT_EQ(sysex_event->kind, MonitorKind::SysEx);
  EXPECT_EQ(sysex_event->data1, 0x11);
  // Time stamps rise with the messages.
  EXPECT_LE(note_on->timestamp, note_off->timestamp);
  EXPECT_LE(clock->timestamp, sysex_event->timestamp);

  // The note-on is the only message that can drive an action.
  std::optional<midi::MidiEvent> press;
  while (auto event = events->recv_timeout(1s)) {
    if (event->number == 36 && event->channel == 9) {
      press = *event;
      break;
    }
  }
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(*press, (midi::MidiEvent{midi::MidiMessageType::NoteOn, 9, 36, 100}));
}

TEST(midi_jack_on_device, ReleasingTheServiceDuringAFloodIsClean) {
  VELKO_REQUIRE_TEST_SERVICES();
  VirtualKeyboard keyboard("flood");
  auto backend = jack_backend();
  std::optional<midi::service::MidiService> service = midi::service::MidiService::start(*backend);
  ASSERT_GE(service->connection_count(), 1u);
  auto monitor = service->take_monitor_receiver();

  // The flood stops through its stop token, so a failed assertion below
  // (which leaves the test early) still ends it in the thread's destructor.
  std::jthread flood([&](std::stop_token stop) {
    std::uint8_t value = 1;
    while (!stop.stop_requested()) {
      keyboard.send({0xB0, 1, value});
      value = static_cast<std::uint8_t>(value % 127 + 1);
      std::this_thread::sleep_for(100us);
    }
  });
  ASSERT_TRUE(next_from(*monitor, keyboard.port_name(), std::chrono::steady_clock::now() + 10s).has_value());
  service.reset();  // ports close while messages keep coming
  flood.request_stop();
  flood.join();
  // Whatever was queued is still readable; then the stream ends.
  while (monitor->try_recv()) {
  }
  EXPECT_EQ(monitor->try_recv().error(), core::RecvError::Disconnected);
}

TEST(midi_jack_on_device, WithoutAServerNothingIsFoundAndNothingIsPrinted) {
  VELKO_REQUIRE_TEST_SERVICES();
  const char* saved = std::getenv("JACK_DEFAULT_SERVER");
  const std::string previous = saved ? saved : "";
  ::setenv("JACK_DEFAULT_SERVER", "velko-no-such-server", 1);
  testing::internal::CaptureStderr();
  auto backend = jack_backend();
  midi::service::MidiService service = midi::service::MidiService::start(*backend);
  const std::string printed = testing::internal::GetCapturedStderr();
  if (saved) ::setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
  EXPECT_EQ(service.connection_count(), 0u);
  EXPECT_EQ(printed, "");
}

}  // namespace
