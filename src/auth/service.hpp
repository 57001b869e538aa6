#pragma once
// The main thread's handle on the sign-in worker, the thread "auth-service"
// that performs every network step of signing in, the session check and the
// sign-out, one request at a time, and reports AuthEvents. The main thread
// never waits on it: it sends requests and drains the events once per
// interface tick.
//
// The service owns its thread: dropping it sends Shutdown, closes the cancel
// signal (which ends a waiting sign-in at once), asks the thread to stop
// (which ends a running HTTP transfer) and joins it.

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "auth/cancel.hpp"
#include "auth/messages.hpp"
#include "auth/protocol.hpp"
#include "core/channel.hpp"

namespace auth {

// The worker's ends of the service's channels and signal.
struct WorkerEnds {
  core::Receiver<AuthRequest> requests;
  core::Sender<AuthEvent> events;
  CancelReceiver cancel;
};

class AuthService {
 public:
  // Starts the worker; "Failed to spawn auth worker thread" is fatal.
  static AuthService start(service::ProtocolOptions options = {});
  // A service without a worker, for tests that play the worker's part with
  // the returned ends.
  static std::pair<AuthService, WorkerEnds> unattended();

  AuthService(AuthService&&) noexcept = default;
  AuthService& operator=(AuthService&&) noexcept = default;
  ~AuthService();

  void request_login(std::string email) const { send(AuthRequest{AuthRequest::Login{std::move(email)}}); }
  void request_google_login() const { send(AuthRequest{AuthRequest::GoogleLogin{}}); }
  // Any request; a worker that is gone drops it silently.
  void send(AuthRequest request) const;
  // Ends the sign-in that waits now, if any.
  void cancel() const;
  core::Receiver<AuthEvent>& events() { return parts_->events; }

 private:
  struct Parts {
    core::Sender<AuthRequest> requests;
    core::Receiver<AuthEvent> events;
    std::shared_ptr<CancelSignal> cancel;
    std::jthread worker;
  };
  explicit AuthService(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

  std::unique_ptr<Parts> parts_;
};

namespace service {

// The worker's body: serves requests until Shutdown or until every sender
// is gone.
void auth_worker(WorkerEnds ends, std::stop_token stop, const ProtocolOptions& options);

}  // namespace service

}  // namespace auth
