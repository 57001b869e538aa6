/*
 * Takes messages off the inbox on one thread and uploads them through a CaptureClient. Tracked
 * events collect in a batch that goes up when it is full, when no message arrives for the idle
 * period, at Shutdown or when the channel closes. Identity changes and exceptions go up singly at
 * once, so they can overtake events still in the batch. A stop request ends the loop without
 * another flush, and upload failures after it are not logged.
 */
#include "analytics/service/worker.hpp"

#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "analytics/event/context.hpp"
#include "analytics/service/exception_event.hpp"
#include "core/thread.hpp"
#include "logging/log.hpp"
#include "net/base_url.hpp"

namespace analytics::service {
namespace {

constexpr logging::Logger kLog{"velko_sampler::analytics::service"};

// The distinct id of a Track or Exception: its "user_id" when that is a
// string, else the identified user.
std::optional<std::string> distinct_id_of(const event::Properties& properties,
                                          const std::optional<std::string>& identified_user) {
  // The type check matters because get<std::string>() throws on any other JSON type.
  if (auto found = properties.find("user_id"); found != properties.end() && found->second.is_string()) {
    return found->second.get<std::string>();
  }
  return identified_user;
}

// Reduces the result to the three outcomes the loop tells apart. Any error but Timeout counts as
// closed, which ends the worker.
Received receive_from_inbox(Inbox& inbox, std::chrono::milliseconds wait) {
  auto message = inbox.recv_timeout(wait);
  if (message) return std::move(*message);
  if (message.error() == core::RecvTimeoutError::Timeout) return TimedOut{};
  return Closed{};
}

// Holds what lasts between messages: the batch and the last identified user. It needs no lock, as
// one thread drives it. Client, options and context are held by reference and must outlive it;
// analytics_worker() sets them up first.
class Worker {
 public:
  Worker(CaptureClient& client, const WorkerOptions& options, event::ContextCells& context, std::stop_token stop)
      : client_(client), options_(options), context_(context), stop_(std::move(stop)) {}

  enum class Next { Continue, Leave };

  Next handle(AnalyticsMessage message) {
    // Overload resolution picks the on() for the message's type, so a new alternative needs its
    // own overload to compile. The handlers may move out of `m`, since the message ends with this
    // call.
    return std::visit([this](auto& m) { return on(m); }, message);
  }

  // The end of the run: what waits goes up.
  void flush() { flush_batch(client_, batch_, stop_); }
  bool batch_waiting() const { return !batch_.empty(); }

 private:
  Next on(Track& track) {
    std::optional<std::string> distinct_id = distinct_id_of(track.event.properties(), identified_user_);
    if (!distinct_id) {
      kLog.debug("Analytics: Skipping event (no user identified)");
      return Next::Continue;
    }
    batch_.push_back(CaptureEvent{track.event.name(), std::move(*distinct_id), std::move(track.event.properties())});
    // With a batch size of 3 the third event triggers the upload; a size of 0 or 1 sends each
    // event at once.
    if (batch_.size() >= options_.batch_size) flush();
    return Next::Continue;
  }

  Next on(Identify& identify) {
    kLog.debug("Analytics: Identified user {}", identify.email);
    event::Properties properties;
    properties["$set"] = nlohmann::json{{"email", identify.email}};
    if (auto failed = send_now(CaptureEvent{"$identify", identify.user_id, std::move(properties)})) {
      kLog.error("Analytics: Failed to identify user: {}", *failed);
    }
    // Kept even when the upload failed, so later events without a "user_id" still go to this user.
    // The move comes last because the event above copies the id.
    identified_user_ = std::move(identify.user_id);
    return Next::Continue;
  }

  Next on(SetUserProperty& set) {
    kLog.debug("Analytics: Setting user properties for {}", set.user_id);
    // Starts as an explicit object because a default json is null: with no properties "$set" is
    // then {} and not null.
    nlohmann::json values = nlohmann::json::object();
    for (auto& [key, value] : set.properties) values[key] = std::move(value);
    event::Properties properties;
    properties["$set"] = std::move(values);
    if (auto failed = send_now(CaptureEvent{"$identify", std::move(set.user_id), std::move(properties)})) {
      kLog.error("Analytics: Failed to set user properties: {}", *failed);
    }
    return Next::Continue;
  }

  Next on(Alias& alias) {
    kLog.debug("Analytics: Creating alias {} -> {}", alias.anonymous_id, alias.user_id);
    event::Properties properties;
    properties["alias"] = alias.anonymous_id;
    // The known user is the distinct id here and the anonymous id is the alias attached to it.
    if (auto failed = send_now(CaptureEvent{"$create_alias", std::move(alias.user_id), std::move(properties)})) {
      kLog.error("Analytics: Failed to create alias: {}", *failed);
    }
    return Next::Continue;
  }

  Next on(Exception& exception) {
    std::optional<std::string> distinct_id = distinct_id_of(exception.properties, identified_user_);
    if (!distinct_id) {
      kLog.debug("Analytics: Skipping exception (no user identified)");
      return Next::Continue;
    }
    kLog.debug("Analytics: Capturing exception: {}", exception.exception_type);
    // The distinct id was copied out, so the properties are still whole when
    // exception_properties() reads them.
    if (auto failed = send_now(CaptureEvent{"$exception", std::move(*distinct_id), exception_properties(exception, context_)})) {
      kLog.error("Analytics: Failed to capture exception: {}", *failed);
    }
    return Next::Continue;
  }

  // Leave ends the loop, so messages queued behind Shutdown are not handled.
  Next on(Shutdown&) {
    kLog.debug("Analytics: Shutdown signal received");
    flush();
    return Next::Leave;
  }

  // Sends `event` alone; the failure's text when it failed, none when it
  // went up or when a stop ended it (the process is ending: nothing more is
  // logged).
  std::optional<std::string> send_now(const CaptureEvent& event) {
    core::Result<void> sent = client_.capture(event);
    if (sent || stop_.stop_requested()) return std::nullopt;
    return sent.error().full_message();
  }

  CaptureClient& client_;
  const WorkerOptions& options_;
  event::ContextCells& context_;
  std::stop_token stop_;
  std::vector<CaptureEvent> batch_;
  std::optional<std::string> identified_user_;
};

}  // namespace

void flush_batch(CaptureClient& client, std::vector<CaptureEvent>& batch, const std::stop_token& stop) {
  if (batch.empty()) return;
  kLog.debug("Analytics: Flushing {} events", batch.size());
  // Empties the batch before the upload, whatever its result: a failed batch is logged and not
  // tried again here, so the batch cannot pile up while the service is unreachable.
  const std::vector<CaptureEvent> events = std::exchange(batch, {});
  core::Result<void> sent = client.capture_batch(events);
  if (!sent && !stop.stop_requested()) kLog.error("Analytics: Failed to send batch: {}", sent.error().full_message());
}

void analytics_worker(Inbox inbox, std::string project_key, WorkerOptions options, std::stop_token stop) {
  // Unset hooks fall back to the HTTP client and the inbox, so a caller can replace either one
  // alone.
  if (!options.make_client) options.make_client = make_http_client;
  if (!options.receive) options.receive = receive_from_inbox;
  event::ContextCells& context = options.context != nullptr ? *options.context : event::process_context();

  // The client gets the stop token too, so a stop can reach an upload under way and not just this
  // loop.
  core::Result<std::unique_ptr<CaptureClient>> client = options.make_client(HttpClientOptions{
      .base_url = net::base_url(net::Service::Analytics),
      .project_key = std::move(project_key),
      .request_timeout = options.request_timeout,
      .stop = stop,
  });
  // Returning destroys the Inbox, after which posts come back as Closed.
  if (!client) {
    kLog.error("Analytics: Failed to create the capture client: {}", client.error().full_message());
    return;
  }

  Worker worker(**client, options, context, stop);
  while (!stop.stop_requested()) {
    // Counted afresh before every receive: the idle period runs from the
    // previous message, not from the previous upload.
    Received received = options.receive(inbox, options.idle_period);
    // The stop may have come during the wait. The message just received and the batch are then
    // discarded, since an upload now would only hold up the exit.
    if (stop.stop_requested()) return;
    // An empty batch makes the flush a no-op, so a quiet run sends no requests.
    if (std::holds_alternative<TimedOut>(received)) {
      worker.flush();
      continue;
    }
    if (std::holds_alternative<Closed>(received)) {
      worker.flush();
      break;
    }
    if (worker.handle(std::move(std::get<AnalyticsMessage>(received))) == Worker::Next::Leave) break;
  }
  if (!stop.stop_requested()) kLog.debug("Analytics: Worker thread exiting");
}

core::Result<std::jthread> launch_upload_worker(Inbox inbox, std::string project_key, WorkerOptions options) {
  // A worker that cannot be started leaves analytics off instead of ending
  // the program, so it is started without core::spawn_thread's fatal path.
  try {
    // The lambda is mutable because it moves its captures on into the worker; Inbox is move-only
    // and could not be passed otherwise.
    return core::start_system_thread([inbox = std::move(inbox), key = std::move(project_key),
                                      options = std::move(options)](std::stop_token stop) mutable {
      core::name_this_thread("analytics");
      analytics_worker(std::move(inbox), std::move(key), std::move(options), std::move(stop));
    });
  } catch (const std::system_error& error) {
    return core::fail(core::Error::os(error.code()));
  }
}

// Default options select the fallbacks in analytics_worker(); the two-parameter signature is what
// init() calls through its launcher.
core::Result<std::jthread> launch_program_worker(Inbox inbox, std::string project_key) {
  return launch_upload_worker(std::move(inbox), std::move(project_key), WorkerOptions{});
}

}  // namespace analytics::service
