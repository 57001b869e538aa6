/*
 * Gives tests a pseudo-terminal whose master side is read continually by a thread, so that writers
 * on the slave side do not stall on a full buffer. drain() collects the bytes in output_ and
 * answers the first device-attributes query; output() takes out what has arrived so far. mutex_
 * guards the state shared with that thread, and both the destructor and hang_up() stop and join it
 * before closing the master.
 */
#include "support/tui_pty.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace test_support {

Pty::Pty(std::uint16_t cols, std::uint16_t rows, std::optional<std::string> query_answer)
    : answer_(std::move(query_answer)) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty failed";
    return;
  }
  drainer_ = std::thread([this] { drain(); });
}

Pty::~Pty() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (drainer_.joinable()) drainer_.join();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void Pty::drain() {
  char buffer[4096];
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stop_ || master_ < 0) return;
    }
    pollfd p{master_, POLLIN, 0};
    // The 10 ms limit lets the loop notice stop_ soon even when no output comes.
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(n));
    // Searches all the collected text, since a query may be split over two reads; answered_ limits
    // the reply to one.
    if (answer_ && !answered_ && output_.find("\x1b[c") != std::string::npos) {
      answered_ = true;
      (void)!::write(master_, answer_->data(), answer_->size());
    }
    arrived_.notify_all();
  }
}

void Pty::type(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  (void)!::write(master_, bytes.data(), bytes.size());
}

std::string Pty::output() {
  // The pty keeps order, so once the marker arrives, so has all before it.
  constexpr std::string_view kMarker = "<<end of output>>";
  (void)!::write(slave_, kMarker.data(), kMarker.size());
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return output_.find(kMarker) != std::string::npos; });
  const std::size_t at = output_.find(kMarker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the terminal output did not come through";
    return output_;
  }
  std::string before = output_.substr(0, at);
  // Removes the marker as well, so the next call returns just the newer output.
  output_.erase(0, at + kMarker.size());
  return before;
}

void Pty::hang_up() {
  // The drain thread stops first, so it never reads a reused descriptor.
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (drainer_.joinable()) drainer_.join();
  std::lock_guard lock(mutex_);
  ::close(master_);
  // Keeps the destructor from closing the descriptor a second time.
  master_ = -1;
}

std::string Pty::stty() const {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) return "unreadable";
  std::string out = fmt::format("{:x}:{:x}:{:x}:{:x}", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
  for (cc_t c : t.c_cc) out += fmt::format(":{:x}", c);
  return out;
}

}  // namespace test_support
