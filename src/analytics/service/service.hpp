#pragma once
// The process-wide front of analytics: free functions that any thread may
// call at any time to report usage events, failures and identity changes.
// None of them blocks on the network or fails towards the caller: each hands
// a message to the worker's channel without waiting, keeps an event back
// until the user is known, or quietly drops its input.
//
// State (each value behind its own mutex, held only for a copy or a send):
//   worker sender   empty means analytics is off and everything is dropped
//   current user    the signed-in user's id, set by identify()
//   anonymous id    the installation's id, set by init() and at sign-out
//   pending events  events tracked before any user was identified
// Lock order: the current user may be held while the anonymous id is taken,
// never the reverse; the sender and the pending events are only ever taken
// with no other analytics lock held.
//
// Entry points lock and allocate: never call them from the audio callback.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/message.hpp"
#include "analytics/service/worker.hpp"
#include "core/error.hpp"

namespace analytics::service {

// Events waiting for a user are capped; beyond this the oldest go first.
inline constexpr std::size_t kMaxPendingEvents = 1000;
// What quit() waits for the worker to send what it holds.
inline constexpr std::chrono::milliseconds kQuitGrace{500};

using SleepFor = std::function<void(std::chrono::milliseconds)>;
// std::this_thread::sleep_for.
void real_sleep(std::chrono::milliseconds duration);

// The owner of the analytics worker thread, from init() to the end of the
// run. Destroying it stops the worker at once: the process-wide sender is
// dropped (later reports are dropped too), the worker is asked to stop (a
// transfer under way is aborted) and joined. The normal quit calls quit()
// first, so the worker has had its grace period by then. Main thread.
class Worker {
 public:
  Worker() = default;
  explicit Worker(std::jthread thread) : thread_(std::move(thread)) {}
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept;
  ~Worker() { stop(); }

  void stop() noexcept;
  bool running() const { return thread_.joinable(); }

 private:
  std::jthread thread_;
};

// Start-up, on the main thread. Reads or creates the anonymous id (also with
// analytics off). When `enabled`, opens the worker channel and starts the
// worker through `launcher` with the project key; a launcher that fails
// leaves analytics off ("Analytics: Failed to spawn worker thread: {}").
// With analytics off, events are no longer kept for a later sign-in. The
// result owns the worker (empty when none was started).
[[nodiscard]] Worker init(bool enabled, const WorkerLauncher& launcher = launch_program_worker) noexcept;

// Sends the event for the identified user (its "user_id" property set to
// that user), or keeps it until identify() when no user is known yet.
void track(event::AnalyticsEvent event) noexcept;

// Sends the event under the anonymous id; dropped before init().
void track_anonymous(event::AnalyticsEvent event) noexcept;

// A sign-in: makes the user current, sends Identify, then every kept event
// for that user in tracking order.
void identify(std::string_view user_id, std::string_view email) noexcept;

// Links the anonymous id to `user_id`; nothing before init().
void create_alias(std::string_view user_id) noexcept;

// One person property of the identified user; dropped when no user is known.
void set_user_property(std::string_view key, nlohmann::json value) noexcept;

// Reports a failure as an exception of `error_type`: its message is the
// outermost message; a chain of more than one message (the OS cause
// included) goes along as "error_chain", outermost first. Errors carry no
// stack trace, so none is sent.
void capture_error(const core::Error& error, std::string_view error_type,
                   std::optional<std::string_view> component = std::nullopt) noexcept;

// Reports a failed operation ("operation", and "component" when given) with
// the error's text; the chain is not walked.
void capture_operation_error(std::string_view error_text, std::string_view error_type,
                             std::string_view operation,
                             std::optional<std::string_view> component = std::nullopt) noexcept;
void capture_operation_error(const core::Error& error, std::string_view error_type,
                             std::string_view operation,
                             std::optional<std::string_view> component = std::nullopt) noexcept;

// The common end of the reporters: sends an Exception ("Error" when no type
// is given) under the identified user, else the anonymous id; dropped when
// neither is known or analytics is off.
void capture_exception(std::string_view error_text, std::optional<std::string_view> error_type,
                       std::optional<std::string> backtrace, Properties properties) noexcept;

// The user switched analytics off: the worker gets Shutdown, nothing is sent
// or kept for the rest of the run, the current user is forgotten.
void disable() noexcept;

// The quit steps, after the quit events: Shutdown to the worker (the sender
// stays), the current user forgotten, then `sleep` for kQuitGrace so the
// worker can send what it holds; then the worker is asked to stop, which
// aborts an upload still under way (the process is about to end).
void quit(const SleepFor& sleep = real_sleep) noexcept;

// Sign-out: deletes the anonymous-id file and makes, stores and uses a new id.
void renew_anonymous_id() noexcept;

namespace testing {

// Back to the state before init(): no sender, no user, no anonymous id, no
// kept events, no hooks. The context cells and the panic hook stay.
void reset();

// Connects the service to `outbox` with `anonymous_id`, as init() does with
// analytics on, without touching files or starting a worker.
void connect(Outbox outbox, std::optional<std::string> anonymous_id);

// The number of events kept for a later identify().
std::size_t pending_count();

// Messages waiting for the worker (0 with analytics off).
std::size_t waiting_messages();

// Runs in track() after it found no user and before it keeps the event: the
// place where a concurrent identify() can slip in.
void set_before_queue_hook(std::function<void()> hook);

}  // namespace testing

}  // namespace analytics::service
