#include "analytics/service/worker.hpp"

#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/thread.hpp"

namespace analytics::service {

void discard_until_shutdown(core::Receiver<AnalyticsMessage>& receiver) {
  while (std::optional<AnalyticsMessage> message = receiver.recv()) {
    if (std::holds_alternative<Shutdown>(*message)) return;
  }
}

core::Result<std::jthread> launch_discarding_worker(core::Receiver<AnalyticsMessage> receiver,
                                                    std::string /*project_key*/) {
  // A worker that cannot be started leaves analytics off instead of ending
  // the program, so it is started without core::spawn_thread's fatal path.
  try {
    // Nothing to abort here: the owner's stop drops the last sender, which
    // ends the wait for the next message.
    return core::start_system_thread([receiver = std::move(receiver)](std::stop_token) mutable {
      core::name_this_thread("analytics");
      discard_until_shutdown(receiver);
    });
  } catch (const std::system_error& error) {
    return core::fail(core::Error::os(error.code()));
  }
}

}  // namespace analytics::service
