#include "analytics/service/worker.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace analytics::service {
namespace {

void name_this_thread(const char* name) {
#ifdef __APPLE__
  pthread_setname_np(name);
#else
  pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace

void discard_until_shutdown(core::Receiver<AnalyticsMessage>& receiver) {
  while (std::optional<AnalyticsMessage> message = receiver.recv()) {
    if (std::holds_alternative<Shutdown>(*message)) return;
  }
}

core::Result<std::jthread> launch_discarding_worker(core::Receiver<AnalyticsMessage> receiver,
                                                    std::string /*project_key*/) {
  try {
    // Nothing to abort here: the owner's stop drops the last sender, which
    // ends the wait for the next message.
    return std::jthread([receiver = std::move(receiver)]() mutable {
      name_this_thread("analytics");
      discard_until_shutdown(receiver);
    });
  } catch (const std::system_error& error) {
    return core::fail(core::Error::os(error.code()));
  }
}

}  // namespace analytics::service
