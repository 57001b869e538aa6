#pragma once
// The terminal's event source: reads bytes from the terminal, decodes them
// into events (dropping the replies to start-up queries and anything it does
// not understand) and hands them out one at a time. It also runs the
// keyboard-enhancement query of the takeover, keeping any keys typed in the
// meantime for later reads.
//
// One reader at a time (main thread during start-up, then the input thread).

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "core/error.hpp"
#include "term/decoder.hpp"
#include "term/event_source.hpp"
#include "term/io.hpp"

namespace term {

class TtyEventSource final : public EventSource {
 public:
  explicit TtyEventSource(std::shared_ptr<TerminalIo> io) : io_(std::move(io)) {}

  core::Result<bool> poll(std::chrono::milliseconds timeout) override;
  core::Result<Event> read() override;

  // Asks whether the terminal speaks the keyboard-enhancement protocol:
  // writes CSI ? u and CSI c, then reads replies for at most `limit`. A
  // flags reply means yes; a device-attributes reply alone, no reply in time
  // or any error means no. Never fails.
  bool query_keyboard_enhancement(std::chrono::milliseconds limit);

 private:
  using Clock = std::chrono::steady_clock;

  // Moves decoded events to the queue; returns what a query looks for.
  std::optional<Decoded> collect_decoded(bool stop_at_reply);
  // Reads once and decodes; a failed or ended read is remembered for read().
  void read_available();

  std::shared_ptr<TerminalIo> io_;
  InputDecoder decoder_;
  std::deque<Event> events_;
  std::optional<core::Error> failure_;
};

}  // namespace term
