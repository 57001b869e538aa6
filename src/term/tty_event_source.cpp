/*
 * Waits on io_, feeds what it reads to decoder_ and sorts the decoded items: key and focus events
 * join events_, while replies go to a running query or are dropped. poll(), read() and the query
 * share the decoder, the queue and failure_, so keys typed during the query come out of a later
 * read(). Queued events are handed out before a stored input failure is reported.
 */
#include "term/tty_event_source.hpp"

#include <algorithm>
#include <array>

#include "term/sequences.hpp"

namespace term {

// Pops until the decoder is empty or, with stop_at_reply, up to the first reply; items behind that
// reply stay in the decoder for the next call.
std::optional<Decoded> TtyEventSource::collect_decoded(bool stop_at_reply) {
  while (auto item = decoder_.pop()) {
    if (auto* k = std::get_if<KeyEvent>(&*item)) {
      events_.push_back(*k);
    } else if (auto* f = std::get_if<FocusEvent>(&*item)) {
      events_.push_back(*f);
    } else if (stop_at_reply) {
      return item;
    }
    // Replies outside a query (a late device-attributes answer) are dropped.
  }
  return std::nullopt;
}

void TtyEventSource::read_available() {
  std::array<char, 1024> buffer{};
  auto n = io_->read_some(buffer);
  if (!n) {
    failure_ = std::move(n).error().context("Failed to read terminal input");
    return;
  }
  if (*n == 0) {
    failure_ = core::Error("Terminal input closed");
    return;
  }
  decoder_.feed(std::string_view(buffer.data(), *n), Clock::now());
}

core::Result<bool> TtyEventSource::poll(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    collect_decoded(false);
    // A stored failure also counts as ready, so the caller goes on to read() and gets the error
    // there.
    if (!events_.empty() || failure_) return true;
    const auto now = Clock::now();
    decoder_.expire(now);
    collect_decoded(false);
    if (!events_.empty()) return true;
    if (now >= deadline) return false;

    // Wake up in time to finish a lone ESC.
    auto wake = deadline;
    if (const auto pending = decoder_.deadline()) wake = std::min(wake, *pending);
    // Rounding up keeps a remainder of 0.4 ms from becoming a 0 ms wait, which would spin; the
    // clamp covers a decoder deadline that has already passed.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration::zero()));
    auto ready = io_->wait_readable(wait);
    if (!ready) return core::fail(std::move(ready).error());
    // An interrupted wait ends the poll early, so false does not prove that the timeout has run
    // out.
    if (*ready == WaitResult::Interrupted) return false;
    if (*ready == WaitResult::Readable) read_available();
  }
}

core::Result<Event> TtyEventSource::read() {
  while (events_.empty() && !failure_) {
    auto ready = poll(std::chrono::seconds(1));
    if (!ready) return core::fail(std::move(ready).error());
  }
  if (events_.empty()) return core::fail(*failure_);
  Event event = events_.front();
  events_.pop_front();
  return event;
}

bool TtyEventSource::query_keyboard_enhancement(std::chrono::milliseconds limit) {
  if (!io_->write_all(seq::kKeyboardQuery)) return false;
  const auto deadline = Clock::now() + limit;
  bool supported = false;
  while (!failure_) {
    while (auto reply = collect_decoded(true)) {
      if (std::holds_alternative<KeyboardFlagsReply>(*reply)) supported = true;
      // The device attributes answer the second request, so every earlier
      // reply is in; a flags reply settles it at once.
      if (supported || std::holds_alternative<DeviceAttributesReply>(*reply)) return supported;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    auto ready = io_->wait_readable(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (!ready) return false;
    if (*ready == WaitResult::Readable) read_available();
  }
  return false;
}

}  // namespace term
