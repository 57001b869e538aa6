#pragma once
// A pseudo-terminal for tests of the terminal session: the program side (the
// slave, which stands in for standard input and output) and a drain thread
// on the controlling side that records every byte the program writes and can
// answer the start-up query the way a terminal would. The window size is
// set so size queries work.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace test_support {

class Pty {
 public:
  // `query_answer` is written once the keyboard query (ESC[c) arrives; none
  // leaves the query unanswered.
  explicit Pty(std::uint16_t cols = 40, std::uint16_t rows = 12,
               std::optional<std::string> query_answer = "\x1b[?62;22c");
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int slave() const { return slave_; }
  // Bytes as if typed at the terminal.
  void type(std::string_view bytes);
  // Everything the program has written so far: writes a marker behind it
  // and waits (a few seconds at most) until the marker comes through.
  std::string output();
  // Closes the controlling side: the program's terminal hangs up. Output is
  // no longer recorded afterwards.
  void hang_up();

  // The slave's attributes in the form of "stty -g".
  std::string stty() const;

 private:
  void drain();

  int master_ = -1;
  int slave_ = -1;
  std::optional<std::string> answer_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;       // guarded by mutex_
  bool stop_ = false;        // guarded by mutex_
  bool answered_ = false;    // drain thread only
  std::thread drainer_;
};

}  // namespace test_support
