#pragma once
// Starting the analytics worker: analytics::service::init hands the receiving
// end of the message channel and the project key to a WorkerLauncher, which
// starts the thread that consumes them. Tests pass a launcher that keeps the
// receiver and records what arrives.
//
// The uploading worker is not part of the program yet; until it is, the
// default launcher starts a worker that drains the channel and discards
// every message, so that senders behave exactly as they will with the real
// one (sends never block, nothing reaches the network).

#include <functional>
#include <string>

#include "analytics/service/message.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"

namespace analytics::service {

// Starts a worker on `receiver` with `project_key`. Fails when the worker
// cannot be started; the receiver is then dropped.
using WorkerLauncher =
    std::function<core::Result<void>(core::Receiver<AnalyticsMessage> receiver, std::string project_key)>;

// Starts the detached thread "analytics", which takes messages until a
// Shutdown arrives or every sender is gone and discards them. Once it ends it
// touches nothing of the process (no logging), so it may outlive everything
// else. Fails when the system cannot start a thread.
core::Result<void> launch_discarding_worker(core::Receiver<AnalyticsMessage> receiver,
                                            std::string project_key);

// The discarding worker's loop: takes and drops messages until a Shutdown
// (which is taken too) or until every sender is gone and the channel is empty.
void discard_until_shutdown(core::Receiver<AnalyticsMessage>& receiver);

}  // namespace analytics::service
