#include "app/input_thread.hpp"

#include <variant>

namespace app {
namespace {

void run_input_loop(const std::shared_ptr<term::EventSource>& source, const std::shared_ptr<const core::Clock>& clock,
                    const InputThread::WaitUntil& wait_until, const std::shared_ptr<std::atomic<bool>>& stop_flag,
                    const core::Sender<term::KeyEvent>& keys) {
  while (!stop_flag->load(std::memory_order_relaxed)) {
    const auto started = clock->now();
    auto ready = source->poll(InputThread::kPollPeriod);
    if (!ready) {
      // The error is dropped, but a poll that fails at once must not spin:
      // wait out the rest of the period first.
      wait_until(started + InputThread::kPollPeriod);
      continue;
    }
    if (!*ready) continue;
    auto event = source->read();
    if (!event) return;  // hang-up or read failure: no key will come again
    const auto* key = std::get_if<term::KeyEvent>(&*event);
    if (key == nullptr) continue;  // resize, focus: the next frame picks up a new size
    if (!keys.send(*key)) return;  // the main loop is gone
  }
}

}  // namespace

InputThread::InputThread(std::shared_ptr<term::EventSource> source)
    : InputThread(std::move(source), std::make_shared<core::SystemClock>(),
                  [](std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); }) {}

InputThread::InputThread(std::shared_ptr<term::EventSource> source, std::shared_ptr<const core::Clock> clock,
                         WaitUntil wait_until)
    : source_(std::move(source)), clock_(std::move(clock)), wait_until_(std::move(wait_until)) {}

InputThread::~InputThread() {
  if (thread_.joinable()) stop();
}

void InputThread::start(core::Sender<term::KeyEvent> keys) {
  // The thread takes the source, the clock and the wait over and shares
  // the flag; all of it is released when the thread ends.
  thread_ = core::spawn_thread("input", [source = std::move(source_), clock = std::move(clock_),
                                         wait = std::move(wait_until_), flag = stop_flag_, keys = std::move(keys)] {
    run_input_loop(source, clock, wait, flag, keys);
  });
}

void InputThread::stop() {
  stop_flag_->store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
