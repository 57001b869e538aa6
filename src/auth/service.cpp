/*
 * Links the main thread's handle to the sign-in worker through a request channel, an event channel
 * and a shared cancel signal. unattended() builds both sides, start() moves the worker's side into
 * a new thread, and auth_worker serves requests from it in order until Shutdown. The destructor
 * must wake whatever the worker is blocked on before it joins.
 */
#include "auth/service.hpp"

#include <utility>

#include "auth/persistence.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"
#include "logging/log.hpp"
#include "net/websocket.hpp"

namespace auth {
namespace {

constexpr logging::Logger kLog{"velko_sampler::auth::service"};

// Stores the signed-out record for the current server. A failure keeps the
// token on disk, so the next start would sign the user back in: the event
// carries a warning for the status line.
AuthEvent::LoggedOut log_out() {
  // An empty AuthState has no token, which makes save_for_api replace the backup as well, so the
  // old token does not survive there.
  if (auto saved = AuthState{}.save_for_api(persistence::api_base_url()); !saved) {
    const std::string message = saved.error().full_message();
    kLog.warn("Failed to clear auth state: {}", message);
    return {.warning = message};
  }
  return {};
}

}  // namespace

AuthService AuthService::start(service::ProtocolOptions options) {
  auto [service, ends] = unattended();
  // The thread owns its ends and its own copy of the options, as this function returns while the
  // worker runs. The lambda is mutable so that it can move `ends` on.
  auto started = core::try_spawn_thread(
      "auth-service", [ends = std::move(ends), options](std::stop_token stop) mutable {
        service::auth_worker(std::move(ends), std::move(stop), options);
      });
  if (!started) core::panic("Failed to spawn auth worker thread");
  service.parts_->worker = std::move(*started);
  // The move is needed: a structured binding is not moved implicitly on return, and AuthService
  // cannot be copied.
  return std::move(service);
}

std::pair<AuthService, WorkerEnds> AuthService::unattended() {
  auto [requests_tx, requests_rx] = core::channel<AuthRequest>();
  auto [events_tx, events_rx] = core::channel<AuthEvent>();
  auto signal = std::make_shared<CancelSignal>();
  // The receiver takes its share of the signal first, because the next line moves `signal` away.
  WorkerEnds ends{std::move(requests_rx), std::move(events_tx), CancelReceiver(signal)};
  auto parts = std::make_unique<Parts>(Parts{std::move(requests_tx), std::move(events_rx), std::move(signal), {}});
  return {AuthService(std::move(parts)), std::move(ends)};
}

AuthService::~AuthService() {
  // A moved-from service has no parts and nothing to shut down.
  if (!parts_) return;
  // All the wake-ups come before the join: Shutdown ends a blocked recv(), which takes no stop
  // token, close() ends a sign-in's wait, and the stop request ends a transfer. Without them the
  // join could wait for good.
  send(AuthRequest{AuthRequest::Shutdown{}});
  parts_->cancel->close();
  if (parts_->worker.joinable()) {
    parts_->worker.request_stop();
    parts_->worker.join();
  }
}

void AuthService::send(AuthRequest request) const { (void)parts_->requests.send(std::move(request)); }

void AuthService::cancel() const { parts_->cancel->change(); }

namespace service {

void auth_worker(WorkerEnds ends, std::stop_token stop, const ProtocolOptions& options) {
  core::Result<net::IoLoop> loop = net::IoLoop::create();
  if (!loop) {
    (void)ends.events.send(AuthEvent{
        AuthEvent::NetworkError{fmt::format("Failed to create runtime: {}", loop.error().full_message())}});
    // The worker ends here, and its channel ends go with it, so later requests are dropped.
    return;
  }
  const analytics::Environment environment = analytics::Environment::process();
  while (std::optional<AuthRequest> request = ends.requests.recv()) {
    if (std::holds_alternative<AuthRequest::Shutdown>(request->value)) break;
    // Only a cancel sent from now on ends this request's waits.
    ends.cancel.mark_seen();
    kLog.debug("Auth request: {}", *request);
    HandlerContext context{ends.events, ends.cancel, *loop, stop, options, environment};
    // Shutdown has no branch, as the loop has already left on it.
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, AuthRequest::Login>) {
            handle_login_request(r.email, context);
          } else if constexpr (std::is_same_v<R, AuthRequest::GoogleLogin>) {
            handle_google_login_request(context);
          } else if constexpr (std::is_same_v<R, AuthRequest::ValidateSession>) {
            handle_validate_session(r.token, context);
          } else if constexpr (std::is_same_v<R, AuthRequest::Logout>) {
            (void)ends.events.send(AuthEvent{log_out()});
          }
        },
        request->value);
  }
}

}  // namespace service

}  // namespace auth
