#pragma once
// The analytics worker: the only code that talks to the analytics service's
// event capture. It runs on the thread "analytics", which
// analytics::service::init starts through a WorkerLauncher with the
// receiving end of the message queue and the project key, and turns
// messages into the service's events:
//   - usage events (Track) are collected and uploaded in batches: when 50
//     are waiting, when no message has arrived for 5 seconds, at Shutdown and
//     when every sender is gone;
//   - identity changes, person properties, aliases and exceptions are sent
//     at once, one request each.
// Uploads run one at a time on the worker thread; messages that arrive
// meanwhile wait in the queue. A failed upload is logged and its events are
// dropped (they carry no id, so sending them again could count them twice).
// The worker never reports back; its only outputs are requests and log
// records.
//
// The owner's stop request (raised by quit() after its grace period, and by
// the Worker handle's destruction) aborts the request under way; the worker
// then returns without logging anything more, as the process is ending.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "analytics/client.hpp"
#include "analytics/service/message.hpp"
#include "analytics/service/queue.hpp"
#include "core/error.hpp"

namespace analytics::event {
class ContextCells;
}

namespace analytics::service {

// Starts a worker on `inbox` with `project_key` and returns its thread (an
// empty one when the launcher starts none). The worker ends at Shutdown,
// once every sender is gone, or at its stop token. Fails when the worker
// cannot be started; the inbox is then dropped.
using WorkerLauncher = std::function<core::Result<std::jthread>(Inbox inbox, std::string project_key)>;

// What one receive gave.
struct TimedOut {};
struct Closed {};
using Received = std::variant<AnalyticsMessage, TimedOut, Closed>;

struct WorkerOptions {
  // A waiting batch goes up after this long without any message.
  std::chrono::milliseconds idle_period{std::chrono::seconds(5)};
  // A batch goes up as soon as it holds this many events.
  std::size_t batch_size = 50;
  // The client gives up on a request after this long.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // Builds the client (default: HTTP to the analytics base address).
  std::function<core::Result<std::unique_ptr<CaptureClient>>(HttpClientOptions)> make_client;
  // Waits at most the given time for the next message (default: the inbox's
  // recv_timeout). Tests script messages, time-outs and the close with it.
  std::function<Received(Inbox&, std::chrono::milliseconds)> receive;
  // The context cells of exception events (default: the process's).
  event::ContextCells* context = nullptr;
};

// The thread body. Returns at Shutdown, at the close, at a stop request, or
// at once when the client cannot be made ("Analytics: Failed to create ...").
void analytics_worker(Inbox inbox, std::string project_key, WorkerOptions options, std::stop_token stop);

// Uploads the batch as one request and empties it, whatever the outcome.
void flush_batch(CaptureClient& client, std::vector<CaptureEvent>& batch, const std::stop_token& stop);

// Starts the thread "analytics" running analytics_worker with `options`.
// Fails when the system cannot start a thread.
core::Result<std::jthread> launch_upload_worker(Inbox inbox, std::string project_key, WorkerOptions options);

// The program's launcher: the upload worker with the default options.
core::Result<std::jthread> launch_program_worker(Inbox inbox, std::string project_key);

}  // namespace analytics::service
