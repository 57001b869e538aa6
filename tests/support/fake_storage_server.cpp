/*
 * Answers GET requests on a background thread from a table of routes that the test may change
 * meanwhile. The constructor registers one handler for every path, binds the port and starts the
 * thread; answer() then logs the path, copies the route and shapes the response from that copy.
 * The test and the server's threads meet in State, under one mutex. A stalled answer sleeps on its
 * condition variable until release_stalls() or the destructor wakes it, or its time runs out.
 */
#include "support/fake_storage_server.hpp"

#include <httplib.h>

#include <map>

namespace test_support {

// The mutex guards everything here but the server. The three flags only ever turn true: after one
// release later stalls end at once, and after one stall wait_for_stall() succeeds at once.
struct FakeStorageServer::State {
  httplib::Server server;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, FakeRoute> routes;
  std::vector<std::string> requested;
  bool released = false;
  bool stalled = false;
  bool stopping = false;
};

namespace {

// The first matching kind of answer wins: redirect, then no_length, then cut or stall, then the
// plain body. So a redirect ignores the route's status and body, and no_length takes no notice of
// stall_after.
void answer(FakeStorageServer::State& state, const httplib::Request& request, httplib::Response& response) {
  FakeRoute route;
  {
    std::lock_guard lock(state.mutex);
    state.requested.push_back(request.path);
    auto found = state.routes.find(request.path);
    if (found == state.routes.end()) {
      response.status = 404;
      response.set_content("<html><body>Not Found</body></html>", "text/html");
      return;
    }
    // Copied under the lock, so a set() or remove() during the answer affects later requests only.
    route = found->second;
  }
  if (route.redirect_to) {
    response.status = 302;
    response.set_header("Location", *route.redirect_to);
    return;
  }
  response.status = route.status;
  // The content providers below run after this function has returned; sharing the body keeps it
  // alive for them.
  auto body = std::make_shared<std::string>(std::move(route.body));
  if (route.no_length) {
    // Without a cut, a body of 10000 bytes goes out as 4096, 4096 and 1808, then done() writes the
    // closing chunk. With cut_after 5000 it is 4096 and 904, then the connection drops.
    const std::size_t end = std::min(route.cut_after.value_or(body->size()), body->size());
    const bool cut = route.cut_after.has_value();
    response.set_chunked_content_provider(route.content_type, [body, end, cut](std::size_t offset,
                                                                                httplib::DataSink& sink) {
      if (offset >= end && cut) return false;  // the connection closes without the last chunk
      if (offset < end) {
        const std::size_t n = std::min<std::size_t>(4096, end - offset);
        sink.write(body->data() + offset, n);
      } else {
        sink.done();
      }
      return true;
    });
    return;
  }
  if (route.cut_after || route.stall_after) {
    const std::size_t keep = route.cut_after.value_or(*route.stall_after);
    const bool stall = route.stall_after.has_value();
    // The whole length is announced, but only the first `keep` bytes are sent: of 1000 bytes with
    // keep 300, the second call comes at offset 300 and ends the connection or stalls first.
    response.set_content_provider(
        body->size(), route.content_type,
        [body, keep, stall, &state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < keep) {
            sink.write(body->data() + offset, std::min(keep, body->size()) - offset);
            return true;
          }
          if (stall) {
            std::unique_lock lock(state.mutex);
            state.stalled = true;
            state.changed.notify_all();
            // Waiting gives up the mutex, so other requests and release_stalls() can go on. The 30
            // seconds bound a stall that nobody releases.
            state.changed.wait_for(lock, std::chrono::seconds(30), [&] { return state.released || state.stopping; });
          }
          return false;  // the connection closes before the announced end
        });
    return;
  }
  response.set_content(*body, route.content_type);
}

}  // namespace

FakeStorageServer::FakeStorageServer() : state_(std::make_shared<State>()) {
  // A raw pointer, because the server lives inside State: a shared_ptr held by its handler would
  // keep State alive for good.
  state_->server.Get(R"(/.*)", [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
    answer(*state, request, response);
  });
  port_ = state_->server.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([state = state_] { state->server.listen_after_bind(); });
  // bind_to_any_port has the socket listening already; this only waits for
  // the accept loop to start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state_->server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Stalled answers are woken before the server stops; otherwise the join could wait for a stall to
// run out its 30 seconds.
FakeStorageServer::~FakeStorageServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeStorageServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeStorageServer::set(const std::string& path, FakeRoute route) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(route);
}

void FakeStorageServer::remove(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->routes.erase(path);
}

std::vector<std::string> FakeStorageServer::requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

void FakeStorageServer::release_stalls() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

// Tests a flag, so a stall that began before this call counts too.
bool FakeStorageServer::wait_for_stall(std::chrono::milliseconds at_most) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, at_most, [&] { return state_->stalled; });
}

}  // namespace test_support
