/*
 * Implements the MIDI backend on RtMidi. A backend makes a client, the client lists the sources
 * and opens one, and opening moves its RtMidiIn and error record into the returned port, so a
 * client connects at most once. RtMidi reports errors through a callback, so listing and opening
 * check take() after their calls to turn a stored failure into a result. Messages arrive on the
 * API's thread, get a time stamp and go straight to the caller's callback. RtMidi holds raw
 * pointers to the heap-allocated states, which stay valid when ownership moves but must outlive
 * the RtMidiIn.
 */
#include "midi/rtmidi_backend.hpp"

#include <rtmidi/RtMidi.h>
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

#include "core/saturating.hpp"
#include "platform/library_noise.hpp"

namespace midi {
namespace {

// The errors RtMidi reports through its callback since the last look.
// Warnings are kept as notes; anything else fails the call.
struct ErrorRecord {
  // The first failure since the last take(); later ones do not replace it.
  std::optional<std::string> failure;
  // With an error callback set, RtMidi calls it instead of throwing, so a failed call returns
  // normally and only this record shows that it failed.
  static void on_error(RtMidiError::Type type, const std::string& text, void* user) {
    auto* record = static_cast<ErrorRecord*>(user);
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    if (!record->failure) record->failure = text;
  }
  // Empties the record as it reads it, so that an old failure is not blamed on the next call.
  std::optional<std::string> take() { return std::exchange(failure, std::nullopt); }
};

// What the message callback reaches; it runs on the API's thread (JACK's
// process thread), so it only computes the time stamp and hands on.
struct CallbackState {
  MessageCallback callback;
  std::shared_ptr<const core::Clock> clock;
  // Empty until the first message, then the stamp of the latest one, which the next delta is added
  // to.
  std::optional<std::uint64_t> last_us;

  // RtMidi gives the seconds since the previous message, not a time of day. The clock is therefore
  // read once, for the first message, and each later stamp builds on the one before.
  static void on_message(double delta_seconds, std::vector<unsigned char>* message, void* user) {
    auto* state = static_cast<CallbackState*>(user);
    if (message == nullptr) return;
    std::uint64_t stamp = 0;
    if (!state->last_us) {
      const auto since_epoch = state->clock->now().time_since_epoch();
      stamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
    } else {
      // A last stamp of 5,000,000 and a delta of 0.25 seconds give 5,250,000 microseconds.
      stamp = core::saturating_add(*state->last_us, core::saturating_cast<std::uint64_t>(delta_seconds * 1e6));
    }
    state->last_us = stamp;
    // The span views the vector RtMidi passed in, so the callback must copy any bytes it wants to
    // keep.
    state->callback(stamp, std::span<const std::uint8_t>(message->data(), message->size()));
  }
};

// The platform choice leaves the switch for the lines below it; outside macOS it becomes
// UNSPECIFIED, which lets RtMidi pick from the APIs it was built with.
RtMidi::Api rtmidi_api(MidiApi api) {
  switch (api) {
    case MidiApi::Alsa: return RtMidi::LINUX_ALSA;
    case MidiApi::Jack: return RtMidi::UNIX_JACK;
    case MidiApi::Platform: break;
  }
#if defined(__APPLE__)
  return RtMidi::MACOSX_CORE;
#else
  return RtMidi::UNSPECIFIED;
#endif
}

// Standard error redirected into a buffer while RtMidi's constructor runs.
class CapturedStderr {
 public:
  // buffer_ is declared before previous_, so it already exists when this initialiser hands its
  // stream buffer to std::cerr.
  CapturedStderr() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  // Runs before buffer_ is destroyed; otherwise std::cerr would be left writing to a dead buffer.
  ~CapturedStderr() { std::cerr.rdbuf(previous_); }
  // A copy would restore the old stream buffer a second time, so copying is ruled out.
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

// Blank lines of RtMidi's printing dropped, the rest joined with "; ".
std::string tidy(std::string_view printed) {
  // "no driver\n\nretry\n" becomes "no driver; retry".
  std::string out;
  std::size_t start = 0;
  while (start < printed.size()) {
    std::size_t end = printed.find('\n', start);
    if (end == std::string_view::npos) end = printed.size();
    const std::string_view line = printed.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (!out.empty()) out += "; ";
      out += line;
    }
    // Steps over the newline; for a last line without one, this passes the end of the text and
    // stops the loop.
    start = end + 1;
  }
  return out;
}

class RtMidiPort final : public InputPort {
 public:
  RtMidiPort(std::unique_ptr<CallbackState> callback, std::unique_ptr<ErrorRecord> errors,
             std::unique_ptr<RtMidiIn> input)
      : callback_(std::move(callback)), errors_(std::move(errors)), input_(std::move(input)) {}
  // Closing the port and the client waits for a callback in flight; only
  // then do the states it reaches go.
  ~RtMidiPort() override { input_.reset(); }

 private:
  std::unique_ptr<CallbackState> callback_;
  std::unique_ptr<ErrorRecord> errors_;
  std::unique_ptr<RtMidiIn> input_;
};

class RtMidiClient final : public Client {
 public:
  RtMidiClient(std::unique_ptr<ErrorRecord> errors, std::unique_ptr<RtMidiIn> input,
               std::shared_ptr<const core::Clock> clock)
      : errors_(std::move(errors)), input_(std::move(input)), clock_(std::move(clock)) {}
  // RtMidi holds a pointer to the error record, so the input goes first. After a successful open
  // both are null and this does nothing.
  ~RtMidiClient() override { input_.reset(); }

  // Returns an empty list once the client is connected, and also when counting the ports fails.
  std::vector<std::optional<std::string>> list_sources() override {
    std::vector<std::optional<std::string>> sources;
    if (!input_) return sources;
    const unsigned int count = input_->getPortCount();
    if (errors_->take()) return sources;
    sources.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
      std::string name = input_->getPortName(i);
      if (errors_->take() || name.empty()) {
        // An unreadable name still takes a place, so that a position in the list equals the port
        // number open_source() expects.
        sources.emplace_back();
      } else {
        sources.emplace_back(std::move(name));
      }
    }
    return sources;
  }

  // Success uses up the client: its input and error record move into the port, and a second call
  // fails at the first check. The index is a position in list_sources().
  core::Result<std::unique_ptr<InputPort>> open_source(std::size_t index, std::string_view port_name,
                                                       MessageCallback callback) override {
    if (!input_) return core::fail("the MIDI client is already connected");
    // RtMidi takes an unsigned int; without this check a larger index would wrap in the cast below
    // and could name another port.
    if (index > std::numeric_limits<unsigned int>::max()) return core::fail("no such MIDI source");
    auto state = std::make_unique<CallbackState>(CallbackState{std::move(callback), clock_, std::nullopt});
    // SysEx, clock and active sensing are dropped unless asked for, and the
    // callback must be in place before the port opens.
    input_->ignoreTypes(false, false, false);
    input_->setCallback(&CallbackState::on_message, state.get());
    if (auto failure = errors_->take()) return core::fail(fmt::format("error creating MIDI input port: {}", *failure));
    input_->openPort(static_cast<unsigned int>(index), std::string(port_name));
    if (auto failure = errors_->take()) {
      return core::fail(fmt::format("error connecting MIDI input port: {}", *failure));
    }
    // The error record moves along with the input because RtMidi still has its address and may
    // report while the port is open.
    return std::unique_ptr<InputPort>(
        std::make_unique<RtMidiPort>(std::move(state), std::move(errors_), std::move(input_)));
  }

 private:
  std::unique_ptr<ErrorRecord> errors_;
  std::unique_ptr<RtMidiIn> input_;
  std::shared_ptr<const core::Clock> clock_;
};

class RtMidiBackend final : public Backend {
 public:
  RtMidiBackend(MidiApi api, std::shared_ptr<const core::Clock> clock) : api_(api), clock_(std::move(clock)) {}

  // Builds the RtMidiIn with errors caught in two ways, by exception and by what it prints, since
  // the error callback can be set only once the object exists.
  core::Result<std::unique_ptr<Client>> create_client(std::string_view name) override {
    platform::silence_library_noise();
    auto errors = std::make_unique<ErrorRecord>();
    std::unique_ptr<RtMidiIn> input;
    std::string printed;
    std::string thrown;
    {
      // The one standard error redirection is process-wide; clients are
      // made on the main thread only, but two services must not overlap.
      static std::mutex construction;
      std::lock_guard lock(construction);
      CapturedStderr captured;
      try {
        input = std::make_unique<RtMidiIn>(rtmidi_api(api_), std::string(name));
      } catch (const RtMidiError& error) {
        thrown = error.getMessage();
      } catch (const std::exception& error) {
        thrown = error.what();
      }
      // Read inside the block, while the capture still exists; leaving the block restores
      // std::cerr and then releases the lock.
      printed = tidy(captured.text());
    }
    // A thrown message takes precedence over printed text; when construction succeeds, the printed
    // text is discarded.
    if (!input) return core::fail(thrown.empty() ? printed : thrown);
    input->setErrorCallback(&ErrorRecord::on_error, errors.get());
    return std::unique_ptr<Client>(std::make_unique<RtMidiClient>(std::move(errors), std::move(input), clock_));
  }

 private:
  MidiApi api_;
  std::shared_ptr<const core::Clock> clock_;
};

#if defined(__linux__)
// Tests for ALSA by opening the default sequencer and closing it at once. Non-blocking mode is
// requested, and a negative result means it cannot be used.
bool alsa_sequencer_opens() {
  platform::silence_library_noise();
  snd_seq_t* sequencer = nullptr;
  if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_close(sequencer);
  return true;
}
#endif

}  // namespace

// The match is exact and case-sensitive: "jack" is accepted, while "JACK", an empty string and
// null all give no choice.
std::optional<MidiApi> parse_midi_api(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text == "jack") return MidiApi::Jack;
  if (text == "alsa") return MidiApi::Alsa;
  return std::nullopt;
}

// A named API is returned without a test, even if it cannot be opened; on Linux the ALSA probe
// runs only when none is named, with JACK as the fallback.
MidiApi choose_midi_api(std::optional<MidiApi> named) {
  if (named) return *named;
#if defined(__linux__)
  return alsa_sequencer_opens() ? MidiApi::Alsa : MidiApi::Jack;
#else
  return MidiApi::Platform;
#endif
}

std::unique_ptr<Backend> make_rtmidi_backend(MidiApi api, std::shared_ptr<const core::Clock> clock) {
  return std::make_unique<RtMidiBackend>(api, std::move(clock));
}

}  // namespace midi
