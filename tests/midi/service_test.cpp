/*
 * Checks the MIDI service, from the message callback up to a whole start on a fake backend.
 * FakeBackend makes FakeClient objects, which open FakePort objects, and all three share one
 * FakeWorld: a test scripts listings and failures there, calls start, then reads back what was
 * made, along with the captured log. Calling a callback stored in the world plays the part of a
 * device and sends bytes through the service to the receivers. The world has to outlive the
 * service, because ports write to it when they are destroyed.
 */
#include "midi/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <thread>

#include "logging/capture.hpp"

namespace {

using midi::MidiEvent;
using midi::MidiMessageType;
using midi::monitor::MonitorEvent;
using midi::monitor::MonitorKind;
using midi::service::ConnectionState;
using midi::service::MidiService;
using testing::ElementsAre;

// The callback on tables of bytes: what reaches each of the two streams.
TEST(midi_service_callback, EveryMessageIsMonitoredOnlyPressesBecomeEvents) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<MidiEvent> event;
  };
  const Case cases[] = {
      {{0x99, 36, 100}, MidiEvent{MidiMessageType::NoteOn, 9, 36, 100}},
      {{0xB0, 74, 127}, MidiEvent{MidiMessageType::ControlChange, 0, 74, 127}},
      {{0x90, 36, 0}, std::nullopt},   // note-on at velocity 0 is a release
      {{0xB0, 64, 0}, std::nullopt},   // a button's release sends 0
      {{0x80, 36, 64}, std::nullopt},  // note-off
      {{0xC0, 5}, std::nullopt},       // two bytes
      {{0x90, 36}, std::nullopt},      // too short to carry a velocity
      {{0xE0, 0, 64}, std::nullopt},
      {{0xF8}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Fresh channels for each row keep a message left unread by one row from being taken for the
    // next row's result.
    auto [events_tx, events_rx] = core::channel<MidiEvent>();
    auto [monitor_tx, monitor_rx] = core::channel<MonitorEvent>();
    const ConnectionState state{events_tx, monitor_tx, "kbd:out"};
    midi::service::handle_midi_message(1234, c.bytes, state);
    const auto monitored = monitor_rx.try_recv();
    // This holds for the empty message too: it makes no event but still reaches the monitor.
    ASSERT_TRUE(monitored.has_value());
    EXPECT_EQ(monitored->source, "kbd:out");
    EXPECT_EQ(monitored->timestamp, 1234u);
    const auto event = events_rx.try_recv();
    // A failed receive is turned into nullopt so that it compares equal to the table's "no event".
    // The -1 makes the whole conditional an int, so the byte prints as a number and not as a
    // character.
    EXPECT_EQ(event ? std::optional(*event) : std::nullopt, c.event) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
  }
}

// Each receiver is moved into a local that dies at its closing brace, so both channels have lost
// their receiver before the handler runs. There is no expectation to check: the test passes when
// the call returns.
TEST(midi_service_callback, ClosedReceiversAreIgnored) {
  auto [events_tx, events_rx] = core::channel<MidiEvent>();
  auto [monitor_tx, monitor_rx] = core::channel<MonitorEvent>();
  { auto gone = std::move(events_rx); }
  { auto gone = std::move(monitor_rx); }
  const ConnectionState state{events_tx, monitor_tx, "kbd"};
  const std::uint8_t bytes[] = {0x90, 1, 1};
  midi::service::handle_midi_message(0, bytes, state);  // neither throws nor blocks
}

// --- The start on a fake facility.

struct FakeWorld {
  // What every listing returns; the second listing onwards may differ.
  std::vector<std::optional<std::string>> first_listing;
  // When unset, later listings repeat the first one.
  std::optional<std::vector<std::optional<std::string>>> later_listing;
  bool probe_fails = false;
  std::set<std::string> failing_clients;  // client names whose creation fails
  std::set<std::size_t> failing_opens;    // source indices whose port fails
  // Filled by the fake:
  std::vector<std::string> clients_made;
  // Source index and port name, for successful opens only.
  std::vector<std::pair<std::size_t, std::string>> ports_opened;
  // Keyed by source index. An entry lives as long as its port, so a test that needs the callback
  // for longer must copy it.
  std::map<std::size_t, midi::MessageCallback> callbacks;
  int listings = 0;
  // Raised by the port's constructor and lowered by its destructor, so 0 means that no port has
  // leaked.
  int ports_alive = 0;
};

class FakePort final : public midi::InputPort {
 public:
  FakePort(FakeWorld& world, std::size_t index) : world_(world), index_(index) { ++world_.ports_alive; }
  ~FakePort() override {
    // Erasing the stored callback also frees whatever it captured, so the fake holds on to nothing
    // of the service once the port is closed.
    world_.callbacks.erase(index_);
    --world_.ports_alive;
  }

 private:
  FakeWorld& world_;
  std::size_t index_;
};

class FakeClient final : public midi::Client {
 public:
  explicit FakeClient(FakeWorld& world) : world_(world) {}
  std::vector<std::optional<std::string>> list_sources() override {
    ++world_.listings;
    // The count is raised before this check and lives in the world, not in the client. The first
    // listing is therefore the first one made by any client, and a second client already sees the
    // later one.
    if (world_.listings > 1 && world_.later_listing) return *world_.later_listing;
    return world_.first_listing;
  }
  core::Result<std::unique_ptr<midi::InputPort>> open_source(std::size_t index, std::string_view port_name,
                                                             midi::MessageCallback callback) override {
    // Failing before anything is recorded keeps ports_opened and callbacks free of ports that do
    // not exist.
    if (world_.failing_opens.contains(index)) return core::fail("error connecting MIDI input port");
    world_.ports_opened.emplace_back(index, std::string(port_name));
    world_.callbacks[index] = std::move(callback);
    return std::unique_ptr<midi::InputPort>(std::make_unique<FakePort>(world_, index));
  }

 private:
  FakeWorld& world_;
};

class FakeBackend final : public midi::Backend {
 public:
  explicit FakeBackend(FakeWorld& world) : world_(world) {}
  core::Result<std::unique_ptr<midi::Client>> create_client(std::string_view name) override {
    // Recorded before the outcome is decided, so failed attempts are listed as well.
    world_.clients_made.emplace_back(name);
    if ((name == "velko-probe" && world_.probe_fails) || world_.failing_clients.contains(std::string(name))) {
      return core::fail("no sequencer");
    }
    return std::unique_ptr<midi::Client>(std::make_unique<FakeClient>(world_));
  }

 private:
  FakeWorld& world_;
};

class midi_service_start : public testing::Test {
 protected:
  // "LEVEL message" of each record about MIDI, in order.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const logging::Record& record : capture_.records()) {
      // The match is on the literal text "MIDI", so a record worded without it goes unnoticed by
      // the tests that compare these lines.
      if (record.message.find("MIDI") != std::string::npos) {
        lines.push_back(fmt::format("{} {}", logging::level_name(record.level), record.message));
      }
    }
    return lines;
  }

  logging::CaptureSink capture_;
  // Declared before backend_, which keeps a reference to it, and therefore destroyed after it.
  FakeWorld world_;
  FakeBackend backend_{world_};
};

TEST_F(midi_service_start, TwoSourcesAreConnectedInSystemOrder) {
  world_.first_listing = {"pads:out", "keys:out"};
  MidiService service = MidiService::start(backend_);
  // One client does the probing, then each source gets a client of its own, numbered by its index
  // in the listing.
  EXPECT_THAT(world_.clients_made, ElementsAre("velko-probe", "velko-0", "velko-1"));
  EXPECT_THAT(world_.ports_opened, ElementsAre(std::pair<std::size_t, std::string>{0, "velko-in-0"},
                                               std::pair<std::size_t, std::string>{1, "velko-in-1"}));
  EXPECT_EQ(service.connection_count(), 2u);
  EXPECT_THAT(log_lines(), ElementsAre("INFO Found 2 MIDI input port(s)", "INFO MIDI connected: pads:out",
                                       "INFO MIDI connected: keys:out"));

  auto events = service.take_event_receiver();
  auto monitor = service.take_monitor_receiver();
  ASSERT_TRUE(events && monitor);
  const std::uint8_t press[] = {0x90, 40, 90};
  // The second source's callback is used on purpose: the event must carry "keys:out", which shows
  // that each connection keeps its own name while both feed the same receivers.
  world_.callbacks.at(1)(55, press);
  const auto shown = monitor->try_recv();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->source, "keys:out");
  EXPECT_EQ(events->try_recv(), (MidiEvent{MidiMessageType::NoteOn, 0, 40, 90}));
}

TEST_F(midi_service_start, NoSourceLeavesBothStreamsOpenAndSilent) {
  MidiService service = MidiService::start(backend_);
  EXPECT_THAT(log_lines(), ElementsAre("INFO Found 0 MIDI input port(s)", "INFO No MIDI input devices found"));
  auto events = service.take_event_receiver();
  ASSERT_TRUE(events.has_value());
  // Empty, not Disconnected: a sender is still held although nothing is connected, so a reader
  // sees a quiet stream and not a closed one.
  EXPECT_EQ(events->try_recv().error(), core::RecvError::Empty);
}

TEST_F(midi_service_start, AFailedProbeClosesTheEventStreamButHandsOutTheMonitor) {
  world_.probe_fails = true;
  MidiService service = MidiService::start(backend_);
  EXPECT_THAT(log_lines(), ElementsAre("DEBUG MIDI library: no sequencer",
                                       "WARN MIDI init failed: MIDI support could not be initialized"));
  auto events = service.take_event_receiver();
  ASSERT_TRUE(events.has_value());
  // The receiver can still be taken, but its channel has no sender left. A reader can tell this
  // state from a start that merely found no devices, where the error is Empty.
  EXPECT_EQ(events->try_recv().error(), core::RecvError::Disconnected);
  auto monitor = service.take_monitor_receiver();
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ(monitor->try_recv().error(), core::RecvError::Disconnected);
}

TEST_F(midi_service_start, FailingSourcesAreSkippedWithOneWarningEach) {
  // 0 has no readable name (counted, never tried, no warning); 1's client
  // fails; 2 vanished before the second listing; 3's port fails; 4 works.
  world_.first_listing = {std::nullopt, "one", "two", "three", "four"};
  // Index 2 still exists but now carries another name. The service must compare names between the
  // two listings, or it would connect "other" in place of "two".
  world_.later_listing = std::vector<std::optional<std::string>>{std::nullopt, "one", "other", "three", "four"};
  world_.failing_clients = {"velko-1"};
  world_.failing_opens = {3};
  MidiService service = MidiService::start(backend_);
  EXPECT_EQ(service.connection_count(), 1u);
  EXPECT_THAT(log_lines(),
              ElementsAre("INFO Found 5 MIDI input port(s)", "WARN MIDI connect failed for one: no sequencer",
                          "WARN MIDI connect failed for two: the source is no longer available",
                          "WARN MIDI connect failed for three: error connecting MIDI input port",
                          "INFO MIDI connected: four"));
  EXPECT_EQ(world_.ports_alive, 1);
}

TEST_F(midi_service_start, PortNamesAreLoggedWithoutControlCharacters) {
  world_.first_listing = {"evil\x1b[2J\nname"};
  MidiService service = MidiService::start(backend_);
  // Only the escape character and the newline are dropped. The printable rest of the sequence,
  // "[2J", stays in the logged name.
  EXPECT_THAT(log_lines(), testing::Contains("INFO MIDI connected: evil[2Jname"));
  auto monitor = service.take_monitor_receiver();
  const std::uint8_t clock[] = {0xF8};
  world_.callbacks.at(0)(1, clock);
  // The monitor keeps the name as read; drawing strips it.
  EXPECT_EQ(monitor->try_recv()->source, "evil\x1b[2J\nname");
}

TEST_F(midi_service_start, MessagesFromAnotherThreadArriveInOrderAndReleaseClosesThePorts) {
  world_.first_listing = {"pads"};
  std::optional<MidiService> service = MidiService::start(backend_);
  auto monitor = service->take_monitor_receiver();
  {
    // The jthread joins at the end of the enclosing block, so all 100 messages are queued before
    // the loop below reads them with try_recv, which does not wait. The callback is captured by
    // copy, and that copy is gone with the thread before the service is released.
    std::jthread sender([callback = world_.callbacks.at(0)] {
      for (std::uint8_t i = 0; i < 100; ++i) {
        const std::uint8_t bytes[] = {0xB0, 1, i};
        callback(i, bytes);
      }
    });
  }
  for (std::uint64_t i = 0; i < 100; ++i) {
    const auto event = monitor->try_recv();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->timestamp, i);
  }
  service.reset();
  EXPECT_EQ(world_.ports_alive, 0);
  // The loop above has drained the queue, so Disconnected shows that releasing the service dropped
  // the last sender, even though the receiver was taken out earlier.
  EXPECT_EQ(monitor->try_recv().error(), core::RecvError::Disconnected);
}

}  // namespace
