#pragma once
// Starting the analytics worker: analytics::service::init hands the receiving
// end of the message channel and the project key to a WorkerLauncher, which
// starts the thread that consumes them and hands it back to be owned (and
// joined) by the caller of init. Tests pass a launcher that keeps the
// receiver, records what arrives and starts no thread.
//
// The uploading worker is not part of the program yet; until it is, the
// default launcher starts a worker that drains the channel and discards
// every message, so that senders behave exactly as they will with the real
// one (sends never block, nothing reaches the network).

#include <functional>
#include <string>
#include <thread>

#include "analytics/service/message.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"

namespace analytics::service {

// Starts a worker on `receiver` with `project_key` and returns its thread
// (an empty one when the launcher starts none). The worker ends once every
// sender is gone, or at its stop token. Fails when the worker cannot be
// started; the receiver is then dropped.
using WorkerLauncher = std::function<core::Result<std::jthread>(core::Receiver<AnalyticsMessage> receiver,
                                                                std::string project_key)>;

// Starts the thread "analytics", which takes messages until a Shutdown
// arrives or every sender is gone and discards them. Fails when the system
// cannot start a thread.
core::Result<std::jthread> launch_discarding_worker(core::Receiver<AnalyticsMessage> receiver,
                                                    std::string project_key);

// The discarding worker's loop: takes and drops messages until a Shutdown
// (which is taken too) or until every sender is gone and the channel is empty.
void discard_until_shutdown(core::Receiver<AnalyticsMessage>& receiver);

}  // namespace analytics::service
