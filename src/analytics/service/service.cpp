/*
 * Routes reports from many threads into the worker's bounded queue and keeps the identities they
 * are sent under. Events tracked without a user collect in a capped deque, which identify()
 * empties once it has stored the user and sent Identify. init() supplies the anonymous id and the
 * sender; disable() takes the sender away, while quit() leaves it in place. Reporting functions
 * swallow exceptions, so a report that cannot be built is lost and the caller goes on.
 */
#include "analytics/service/service.hpp"

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analytics/anonymous_id/anonymous_id.hpp"
#include "analytics/project_key.hpp"
#include "logging/log.hpp"

namespace analytics::service {
namespace {

constexpr logging::Logger kLog{"velko_sampler::analytics::service"};

// Pairs a value with the mutex that guards it. copy_of() and store() take the lock for a plain
// read or write; steps that must read and change the value as one lock `mutex` themselves.
template <typename T>
struct Guarded {
  std::mutex mutex;
  T value;
};

// The worker's stop, raised by quit() once the grace period is over so that
// an upload still under way is aborted instead of holding up the exit.
Guarded<std::optional<std::stop_source>>& worker_stop() {
  static auto* const cell = new Guarded<std::optional<std::stop_source>>();
  return *cell;
}

// Set once the first message was refused for a full queue: one warning a run.
std::atomic<bool>& reported_full_queue() {
  static auto* const flag = new std::atomic<bool>(false);
  return *flag;
}

struct PendingEvents {
  std::deque<event::AnalyticsEvent> events;
  // False once analytics is known to be off for the run: kept events could
  // never be sent, so none are kept.
  bool accepting = true;
  // Set at the first dropped event, so the notice is logged once although each later event at the
  // cap drops one too.
  bool reported_drop = false;
};

// The four process-wide values. Never destroyed: threads that still report
// while the process exits find them intact.
Guarded<std::optional<Outbox>>& analytics_tx() {
  static auto* const cell = new Guarded<std::optional<Outbox>>();
  return *cell;
}
Guarded<std::optional<std::string>>& current_user_id() {
  static auto* const cell = new Guarded<std::optional<std::string>>();
  return *cell;
}
Guarded<std::optional<std::string>>& anonymous_id_cell() {
  static auto* const cell = new Guarded<std::optional<std::string>>();
  return *cell;
}
Guarded<PendingEvents>& pending_events() {
  static auto* const cell = new Guarded<PendingEvents>();
  return *cell;
}
Guarded<std::function<void()>>& before_queue_hook() {
  static auto* const cell = new Guarded<std::function<void()>>();
  return *cell;
}

// The copy is made before the guard unlocks, so the caller can use it without the lock. It is a
// snapshot: the cell may already hold something else by then.
template <typename T>
auto copy_of(Guarded<T>& cell) {
  std::lock_guard lock(cell.mutex);
  return cell.value;
}

// `old` lives outside the locked block, so the previous value is destroyed after the unlock. Its
// destructor can do real work, such as dropping an Outbox, and other threads should not wait for
// that.
template <typename T>
void store(Guarded<T>& cell, T value) {
  T old;
  {
    std::lock_guard lock(cell.mutex);
    old = std::exchange(cell.value, std::move(value));
  }
}

// Sends when analytics is on; a missing sender, a gone worker or a full
// queue drops it.
void send(AnalyticsMessage message) {
  // Closed also stands for a missing sender, so Full alone leads to the warning below.
  Posted posted = Posted::Closed;
  {
    Guarded<std::optional<Outbox>>& tx = analytics_tx();
    // Posting under the lock orders it against disable(): a report is queued before that Shutdown
    // or finds no sender.
    std::lock_guard lock(tx.mutex);
    if (tx.value) posted = tx.value->post(std::move(message));
  }
  // exchange() returns the earlier flag, so of several threads that meet a full queue at once just
  // one logs.
  if (posted == Posted::Full && !reported_full_queue().exchange(true)) {
    kLog.warn("Analytics: Dropping events, {} are waiting for the upload", kMaxWaitingMessages);
  }
}

// Overwrites a "user_id" already in the event. The worker takes the distinct id from this
// property, so an event keeps the user it was sent for even if another signs in before it is
// handled.
void send_track(event::AnalyticsEvent event, const std::string& user_id) {
  event.properties()["user_id"] = user_id;
  send(Track{std::move(event)});
}

// Stops keeping events for a sign-in that could never send them.
void stop_queueing() {
  // Declared before the guard and so destroyed after it: the events are freed with the mutex
  // released. The flag and the swap share one lock, so no event can be added between them.
  std::deque<event::AnalyticsEvent> dropped;
  Guarded<PendingEvents>& pending = pending_events();
  std::lock_guard lock(pending.mutex);
  pending.value.accepting = false;
  dropped.swap(pending.value.events);
}

// What became of the event. The first drop has its own value so that track() can log it after the
// pending mutex is released.
enum class Queued { Kept, KeptDroppingOldest, KeptDroppingOldestFirstTime, Refused };

// Keeps `event` for the next identify(). The queue is bounded: a run that
// never signs in must not grow without end.
Queued queue_event(event::AnalyticsEvent event) {
  // Takes the evicted event, so that it too is destroyed after the unlock.
  std::optional<event::AnalyticsEvent> oldest;
  Guarded<PendingEvents>& pending = pending_events();
  std::lock_guard lock(pending.mutex);
  if (!pending.value.accepting) return Queued::Refused;
  Queued result = Queued::Kept;
  // Makes room before adding, so the size never passes the cap: at 1000 the front goes, leaving
  // 999, and the push brings it back to 1000.
  if (pending.value.events.size() >= kMaxPendingEvents) {
    oldest.emplace(std::move(pending.value.events.front()));
    pending.value.events.pop_front();
    result = std::exchange(pending.value.reported_drop, true) ? Queued::KeptDroppingOldest
                                                              : Queued::KeptDroppingOldestFirstTime;
  }
  pending.value.events.push_back(std::move(event));
  return result;
}

// Sends every kept event for `user_id`, in tracking order.
void release_pending(const std::string& user_id) {
  // Swapping under the lock hands each kept event to one caller, so identify() and a racing
  // track() cannot both send it. The sends wait until the unlock because send() takes the sender's
  // mutex, which must not be nested inside this one.
  std::deque<event::AnalyticsEvent> taken;
  {
    Guarded<PendingEvents>& pending = pending_events();
    std::lock_guard lock(pending.mutex);
    taken.swap(pending.value.events);
  }
  if (taken.empty()) return;
  kLog.debug("Analytics: Flushing {} queued events after identification", taken.size());
  for (event::AnalyticsEvent& event : taken) send_track(std::move(event), user_id);
}

void run_before_queue_hook() {
  // Calls a copy with the mutex released, so the hook may itself call set_before_queue_hook() or
  // the entry points without a deadlock.
  std::function<void()> hook = copy_of(before_queue_hook());
  if (hook) hook();
}

}  // namespace

void real_sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Ends the thread already owned before taking over the other one. stop() also clears the
// process-wide sender, so a running Worker has to be stopped before the init() whose result it is
// to receive.
Worker& Worker::operator=(Worker&& other) noexcept {
  if (this != &other) {
    stop();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

// Returns at once for an empty or already stopped Worker. Otherwise the stop request comes first,
// so the worker does not start on further messages. Dropping the sender then lets a waiting
// receive end by disconnect instead of lasting its whole idle period, which is why it precedes the
// join.
void Worker::stop() noexcept {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // An exception here must not skip the join below.
  try {
    store(analytics_tx(), std::optional<Outbox>());
  } catch (...) {
  }
  thread_.join();
}

Worker init(bool enabled, const WorkerLauncher& launcher) noexcept {
  try {
    store(anonymous_id_cell(), std::optional<std::string>(anonymous_id::get_or_create()));
    if (!enabled) {
      stop_queueing();
      kLog.debug("Analytics: Disabled by user settings");
      return {};
    }
    auto [outbox, inbox] = message_queue();
    // The sender is in place before the launch, so reports made while the thread starts wait in
    // the queue. A failed launch takes it out again.
    store(analytics_tx(), std::optional(std::move(outbox)));
    core::Result<std::jthread> launched = launcher(std::move(inbox), project_key().value);
    if (!launched) {
      store(analytics_tx(), std::optional<Outbox>());
      stop_queueing();
      kLog.error("Analytics: Failed to spawn worker thread: {}", launched.error().full_message());
      return {};
    }
    // The source shares the thread's stop state, so quit() can request a stop without reaching the
    // Worker that owns the thread.
    store(worker_stop(), std::optional(launched->get_stop_source()));
    Worker worker(std::move(*launched));
    kLog.debug("Analytics: Service initialized");
    return worker;
  } catch (...) {
  }
  return {};
}

void track(event::AnalyticsEvent event) noexcept {
  try {
    if (std::optional<std::string> user = copy_of(current_user_id())) {
      send_track(std::move(event), *user);
      return;
    }
    run_before_queue_hook();
    switch (queue_event(std::move(event))) {
      case Queued::Refused:
        return;
      case Queued::KeptDroppingOldestFirstTime:
        kLog.debug("Analytics: Dropping the oldest queued events (more than {} waiting)", kMaxPendingEvents);
        // The new event was kept in this case as well, so its own notice follows.
        [[fallthrough]];
      case Queued::Kept:
      case Queued::KeptDroppingOldest:
        kLog.debug("Analytics: Queued event (user not yet identified)");
        break;
    }
    // A user identified while this event was on its way into the queue has
    // already taken the queue without it; send it now instead of leaving it
    // for a sign-in that may never come.
    if (std::optional<std::string> user = copy_of(current_user_id())) release_pending(*user);
  } catch (...) {
  }
}

void track_anonymous(event::AnalyticsEvent event) noexcept {
  try {
    std::optional<std::string> id = copy_of(anonymous_id_cell());
    if (!id) return;
    send_track(std::move(event), *id);
  } catch (...) {
  }
}

void identify(std::string_view user_id, std::string_view email) noexcept {
  try {
    const std::string user(user_id);
    // The user must be stored before the kept events are released. A track() that queued earlier
    // has its event sent here, and one that queues later finds the user on its second look; in the
    // other order an event could stay behind.
    store(current_user_id(), std::optional(user));
    send(Identify{user, std::string(email)});
    release_pending(user);
  } catch (...) {
  }
}

void create_alias(std::string_view user_id) noexcept {
  try {
    std::optional<std::string> id = copy_of(anonymous_id_cell());
    if (!id) return;
    send(Alias{std::move(*id), std::string(user_id)});
  } catch (...) {
  }
}

void set_user_property(std::string_view key, nlohmann::json value) noexcept {
  try {
    std::optional<std::string> user = copy_of(current_user_id());
    if (!user) return;
    Properties properties;
    properties.emplace(std::string(key), std::move(value));
    send(SetUserProperty{std::move(*user), std::move(properties)});
  } catch (...) {
  }
}

void capture_error(const core::Error& error, std::string_view error_type,
                   std::optional<std::string_view> component) noexcept {
  try {
    Properties properties;
    if (component) properties.emplace("component", std::string(*component));
    const std::span<const std::string> chain = error.chain();
    if (chain.size() > 1) properties.emplace("error_chain", nlohmann::json(std::vector(chain.begin(), chain.end())));
    capture_exception(error.message(), error_type, std::nullopt, std::move(properties));
  } catch (...) {
  }
}

void capture_operation_error(std::string_view error_text, std::string_view error_type,
                             std::string_view operation, std::optional<std::string_view> component) noexcept {
  try {
    Properties properties;
    properties.emplace("operation", std::string(operation));
    if (component) properties.emplace("component", std::string(*component));
    capture_exception(error_text, error_type, std::nullopt, std::move(properties));
  } catch (...) {
  }
}

void capture_operation_error(const core::Error& error, std::string_view error_type,
                             std::string_view operation, std::optional<std::string_view> component) noexcept {
  capture_operation_error(std::string_view(error.message()), error_type, operation, component);
}

void capture_exception(std::string_view error_text, std::optional<std::string_view> error_type,
                       std::optional<std::string> backtrace, Properties properties) noexcept {
  try {
    std::optional<std::string> distinct_id;
    {
      // The user's lock stays held while the anonymous id is read, so identify() cannot set a user
      // between finding none and falling back. No other function here holds two of these mutexes
      // at once.
      Guarded<std::optional<std::string>>& user = current_user_id();
      std::lock_guard user_lock(user.mutex);
      distinct_id = user.value;
      if (!distinct_id) distinct_id = copy_of(anonymous_id_cell());
    }
    if (!distinct_id) return;
    properties["user_id"] = std::move(*distinct_id);
    send(Exception{std::string(error_type.value_or("Error")), std::string(error_text), std::move(backtrace),
                   std::move(properties)});
  } catch (...) {
  }
}

void disable() noexcept {
  try {
    // Shutdown is posted and the sender removed under one lock, so no report gets in behind it.
    // `sender` outlives that lock, and the Outbox is destroyed after the unlock.
    std::optional<Outbox> sender;
    {
      Guarded<std::optional<Outbox>>& tx = analytics_tx();
      std::lock_guard lock(tx.mutex);
      if (tx.value) (void)tx.value->post(Shutdown{});
      sender.swap(tx.value);
    }
    store(current_user_id(), std::optional<std::string>());
    stop_queueing();
    kLog.debug("Analytics: Disabled at runtime");
  } catch (...) {
  }
}

// Passes the whole kQuitGrace to `sleep` even when no worker was started or it finishes early. It
// does not join the thread; that is left to the Worker that owns it.
void quit(const SleepFor& sleep) noexcept {
  try {
    send(Shutdown{});
    store(current_user_id(), std::optional<std::string>());
    sleep(kQuitGrace);
    if (std::optional<std::stop_source> stop = copy_of(worker_stop())) stop->request_stop();
  } catch (...) {
  }
}

void renew_anonymous_id() noexcept {
  try {
    if (std::optional<std::filesystem::path> path = anonymous_id::config_path()) {
      // With an error_code a failed removal does not throw, so the id below is still fetched and
      // stored.
      std::error_code ignored;
      std::filesystem::remove(*path, ignored);
    }
    store(anonymous_id_cell(), std::optional<std::string>(anonymous_id::get_or_create()));
  } catch (...) {
  }
}

namespace testing {

// Replaces the values one by one, each under its own lock and not as one step, so no other thread
// should be reporting meanwhile.
void reset() {
  store(analytics_tx(), std::optional<Outbox>());
  store(worker_stop(), std::optional<std::stop_source>());
  reported_full_queue().store(false);
  store(current_user_id(), std::optional<std::string>());
  store(anonymous_id_cell(), std::optional<std::string>());
  // A fresh PendingEvents also accepts events again after a stop_queueing() and re-arms the
  // first-drop notice.
  store(pending_events(), PendingEvents{});
  store(before_queue_hook(), std::function<void()>());
}

// Stores the id before the sender, as init() does. Without an id, track_anonymous() and
// create_alias() drop their input. The stop source is left as it was.
void connect(Outbox outbox, std::optional<std::string> anonymous_id) {
  store(anonymous_id_cell(), std::move(anonymous_id));
  store(analytics_tx(), std::optional(std::move(outbox)));
}

std::size_t pending_count() {
  Guarded<PendingEvents>& pending = pending_events();
  std::lock_guard lock(pending.mutex);
  return pending.value.events.size();
}

std::size_t waiting_messages() {
  Guarded<std::optional<Outbox>>& tx = analytics_tx();
  std::lock_guard lock(tx.mutex);
  return tx.value ? tx.value->waiting() : 0;
}

void set_before_queue_hook(std::function<void()> hook) { store(before_queue_hook(), std::move(hook)); }

}  // namespace testing

}  // namespace analytics::service
