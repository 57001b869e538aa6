/*
 * Wraps an httplib server so that tests can supply the answers, spoil them per path and read back
 * the requests. A request passes through dispatch(), which converts it, records it, looks up a
 * fault for its path, and then answers from the handler or with the fault. httplib's worker
 * threads and the test's thread share State under one mutex, while handlers run without it. Its
 * condition variable serves both those waiting for requests and the paused faults that must end
 * when the server stops.
 */
#include "support/fake_http.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace test_support {

struct FakeHttpServer::State {
  explicit State(HttpHandler handler) : handler(std::move(handler)) {}

  // Called from httplib's worker threads without the mutex, possibly several at once, so any state
  // it shares needs its own protection.
  HttpHandler handler;
  httplib::Server server;
  // The origin of the times in the request log.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, HttpFault> faults;
  std::vector<LoggedRequest> requests;
  // Empty until log_to() is called; requests are kept in memory either way.
  std::optional<std::ofstream> log;
  bool stopping = false;

  // Sleeps up to `span`; false once the server is stopping.
  bool pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so the negation gives true when the full time has
    // passed.
    return !changed.wait_for(lock, span, [&] { return stopping; });
  }
};

namespace {

// The position in this list is the enumerator's value, converted both ways by parse_http_fault()
// and http_fault_name(). The order must therefore follow HttpFault: "cut" at index 3 has to be the
// enumerator with value 3.
constexpr std::string_view kFaultNames[] = {"404", "500", "garbage", "cut", "trickle", "hang", "no-length"};

HttpRequest request_from(const httplib::Request& raw) {
  HttpRequest request;
  request.method = raw.method;
  request.path = raw.path;
  // Taken from the raw target, so the query stays as the client sent it: "/a?x=1&y=2" gives
  // "x=1&y=2". Without a question mark it is empty.
  if (const std::size_t mark = raw.target.find('?'); mark != std::string::npos) request.query = raw.target.substr(mark + 1);
  for (const auto& [name, value] : raw.headers) {
    // httplib adds these for its own bookkeeping; no client sent them.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    request.headers.emplace_back(name, value);
  }
  request.body = raw.body;
  return request;
}

void record(FakeHttpServer::State& state, const HttpRequest& request) {
  // One lock covers the file and the list, so both hold the requests in the same order.
  std::lock_guard lock(state.mutex);
  const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - state.started;
  LoggedRequest logged{since.count(), request};
  if (state.log) {
    *state.log << request_log_line(logged) << '\n';
    // Flushed per request, so another process can read the line while the server is still running.
    state.log->flush();
  }
  state.requests.push_back(std::move(logged));
  state.changed.notify_all();
}

std::optional<HttpFault> fault_for(FakeHttpServer::State& state, const std::string& path) {
  std::lock_guard lock(state.mutex);
  const auto found = state.faults.find(path);
  if (found == state.faults.end()) return std::nullopt;
  // Returns a copy, so the lock is not held while answering. A fault changed meanwhile affects
  // later requests, not this one.
  return found->second;
}

void answer_plainly(const HttpAnswer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.set_content(answer.body, answer.content_type);
}

void answer_with_fault(FakeHttpServer::State& state, HttpFault fault, HttpAnswer answer, httplib::Response& response) {
  // httplib calls the content providers below after this function has returned, so they share
  // ownership of the body.
  auto body = std::make_shared<std::string>(std::move(answer.body));
  switch (fault) {
    case HttpFault::NotFound:
      response.status = 404;
      response.set_content("<html><body>Not Found</body></html>", "text/html");
      return;
    case HttpFault::ServerError:
      response.status = 500;
      response.set_content("<html><body>Internal Server Error</body></html>", "text/html");
      return;
    case HttpFault::Garbage:
      // Status and content type look like a success, so the client can notice the fault only from
      // the body.
      response.status = 200;
      response.set_content(std::string("\x89garbage\x01{{not]]json", 20), answer.content_type);
      return;
    case HttpFault::Hang:
      // Holds the worker until the server stops; pause() wakes at once on stopping, not just after
      // its 50 ms.
      while (state.pause(std::chrono::milliseconds(50))) {
      }
      response.status = 503;
      return;
    case HttpFault::NoLength:
      response.status = answer.status;
      // The chunked form carries no Content-Length. A body of 10000 bytes goes out as 4096, 4096
      // and 1808, and the fourth call ends it.
      response.set_chunked_content_provider(answer.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          sink.write(body->data() + offset, std::min<std::size_t>(4096, body->size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
      return;
    case HttpFault::Cut: {
      response.status = answer.status;
      // Announce more than is sent even for a body too short to halve.
      const std::size_t announced = body->size() < 2 ? body->size() + 16 : body->size();
      // A body of 10 bytes announces 10 and sends 5. A body of 1 announces 17 and sends 1, and an
      // empty one announces 16 and sends nothing.
      const std::size_t sent = body->size() < 2 ? body->size() : body->size() / 2;
      response.set_content_provider(announced, answer.content_type,
                                    [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The first call writes the whole part to be sent; the next
                                      // one finds the offset at its end and fails, which makes
                                      // httplib drop the connection.
                                      if (offset < sent) {
                                        sink.write(body->data() + offset, sent - offset);
                                        return true;
                                      }
                                      return false;  // closes before the announced end
                                    });
      return;
    }
    case HttpFault::Trickle:
      response.status = answer.status;
      response.set_content_provider(body->size(), answer.content_type,
                                    [body, &state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // One byte per 200 ms, so a body of 50 bytes takes about 10
                                      // seconds. Stopping breaks it off, so the destructor need
                                      // not wait for the rest.
                                      if (!state.pause(std::chrono::milliseconds(200))) return false;
                                      sink.write(body->data() + offset, 1);
                                      return true;
                                    });
      return;
  }
}

void dispatch(FakeHttpServer::State& state, const httplib::Request& raw, httplib::Response& response) {
  const HttpRequest request = request_from(raw);
  // Recorded before the handler runs, so wait_for_requests() can return while the answer is still
  // being made.
  record(state, request);
  const std::optional<HttpFault> fault = fault_for(state, request.path);
  // These three ignore the handler's answer, so it is not called. The other faults need its body,
  // status or content type.
  if (fault == HttpFault::Hang || fault == HttpFault::NotFound || fault == HttpFault::ServerError) {
    answer_with_fault(state, *fault, HttpAnswer{}, response);
    return;
  }
  HttpAnswer answer = state.handler(request);
  if (fault) {
    answer_with_fault(state, *fault, std::move(answer), response);
  } else {
    answer_plainly(answer, response);
  }
}

std::string content_type_of(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".json", "application/json"}, {".zip", "application/zip"}, {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},        {".txt", "text/plain"},      {".html", "text/html"},
      {".gz", "application/gzip"},
  };
  // The extension is compared with its case, so ".JSON" gets the fallback type.
  const auto found = kTypes.find(file.extension().string());
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

}  // namespace

std::optional<HttpFault> parse_http_fault(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFaultNames); ++i) {
    if (kFaultNames[i] == name) return static_cast<HttpFault>(i);
  }
  return std::nullopt;
}

std::string_view http_fault_name(HttpFault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

FakeHttpServer::FakeHttpServer(HttpHandler handler, int port) : state_(std::make_shared<State>(std::move(handler))) {
  // A plain pointer on purpose: the server inside State stores this lambda, and a shared_ptr in it
  // would keep State alive for good.
  const auto route = [state = state_.get()](const httplib::Request& raw, httplib::Response& response) {
    dispatch(*state, raw, response);
  };
  const std::string any = R"(/.*)";
  state_->server.Get(any, route);
  state_->server.Post(any, route);
  state_->server.Put(any, route);
  state_->server.Patch(any, route);
  state_->server.Delete(any, route);
  state_->server.Options(any, route);
  if (port == 0) {
    port_ = state_->server.bind_to_any_port("127.0.0.1");
  } else if (state_->server.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  // Thrown before the thread starts, so a failed construction leaves nothing to join.
  if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  thread_ = std::thread([state = state_] { state->server.listen_after_bind(); });
  // The socket listens already; this only waits for the accept loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state_->server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(state_->mutex);
    // Set and announced before the server is stopped. A worker held by a hang or a trickle would
    // otherwise keep the listening thread from ending, and the join would block.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::set_fault(const std::string& path, HttpFault fault) {
  std::lock_guard lock(state_->mutex);
  // Replaces an earlier fault for the path. The key is compared exactly and without a query, and
  // the fault stays until it is cleared.
  state_->faults[path] = fault;
}

void FakeHttpServer::clear_fault(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->faults.erase(path);
}

void FakeHttpServer::log_to(const std::filesystem::path& file) {
  std::lock_guard lock(state_->mutex);
  // Appends to an existing file and replaces a log opened earlier. Requests that came before this
  // call are not written to it.
  state_->log.emplace(file, std::ios::app);
  if (!*state_->log) throw std::runtime_error("cannot write the request log " + file.string());
}

std::vector<LoggedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds at_most) const {
  std::unique_lock lock(state_->mutex);
  // Counts from the server's start, not from this call: with two requests already in, waiting for
  // three needs just one more.
  return state_->changed.wait_for(lock, at_most, [&] { return state_->requests.size() >= count; });
}

HttpHandler static_files(std::filesystem::path root) {
  return [root = std::move(root)](const HttpRequest& request) -> HttpAnswer {
    const HttpAnswer missing{404, "<html><body>Not Found</body></html>", "text/html"};
    if (request.method != "GET" && request.method != "HEAD") return {405, "Method Not Allowed", "text/plain"};
    // Drops the leading slash; joining an absolute path to the root would discard the root.
    const std::filesystem::path relative = std::filesystem::path(request.path).relative_path();
    for (const auto& part : relative) {
      // Refuses any path with a parent step, so a request cannot climb out of the root.
      if (part == "..") return missing;
    }
    const std::filesystem::path file = root / relative;
    std::error_code error;
    // The error_code overload does not throw, so a missing file and a directory both end as 404.
    if (!std::filesystem::is_regular_file(file, error)) return missing;
    std::ifstream in(file, std::ios::binary);
    if (!in) return missing;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return {200, std::move(bytes).str(), content_type_of(file)};
  };
}

std::string request_log_line(const LoggedRequest& logged) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // A header sent more than once keeps only its last value here; LoggedRequest still has them all.
  for (const auto& [name, value] : logged.request.headers) headers[name] = value;
  const nlohmann::ordered_json line = {
      {"t", logged.t_ms},
      {"method", logged.request.method},
      {"path", logged.request.path},
      {"query", logged.request.query},
      {"headers", headers},
      {"body", logged.request.body},
  };
  // Dumped without indentation and with line breaks in the body escaped, so a request stays on one
  // line. Invalid UTF-8 is replaced, where the default handler would throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace test_support
