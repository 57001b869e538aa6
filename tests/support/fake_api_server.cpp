#include "support/fake_api_server.hpp"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Held through a shared_ptr that the accept thread and the connection threads copy, so it lives
// until the last of them has finished with it.
struct FakeApiServer::State {
  stdfs::path folder;
  // No thread runs this context: accepts, reads and writes here are all synchronous calls.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  int port = 0;

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;                   // guarded by mutex
  std::set<int> open_sockets;              // guarded by mutex
  // Also used under the mutex. Entries are not removed, so a POST that arrives before the
  // WebSocket starts to wait for it still counts.
  std::set<std::string> accepted_sessions;  // sessions whose magic-link POST was accepted
  std::vector<std::thread> connections;    // guarded by mutex
  std::thread acceptor_thread;

  // Returns the file's first line without trailing spaces or carriage returns. A missing file, an
  // empty one and a blank first line all give the fallback, so "200 \r" reads as "200" and a line
  // of spaces as the default.
  std::string scenario(const std::string& name, const std::string& fallback) {
    std::ifstream in(folder / name);
    std::string line;
    if (!in || !std::getline(in, line)) return fallback;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line.empty() ? fallback : line;
  }

  // The whole scenario file; none when it is missing.
  std::optional<std::string> whole_scenario(const std::string& name) {
    // Unlike scenario(), this keeps line breaks and tells a missing file (none) from an empty one
    // (an empty string).
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void log_request(const std::string& line) {
    // The lock keeps lines of parallel connections apart. The temporary stream is closed at the
    // end of its statement, before the lock goes, so requests_log() sees whole lines.
    std::lock_guard lock(mutex);
    std::ofstream(folder / "requests.log", std::ios::app) << line << "\n";
  }

  // Waits up to `duration` or until the server stops; true when stopped.
  bool sleep_unless_stopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    // Accepted sessions notify the same condition variable; the predicate makes the wait go on
    // after such a wake-up, so only stopping ends it early.
    return changed.wait_for(lock, duration, [&] { return stopping; });
  }

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // The socket stays open until its fd has left open_sockets.
  void serve(tcp::socket& socket);
  void serve_http(tcp::socket& socket, http::request<http::string_body>& request);
  void serve_websocket(tcp::socket& socket, http::request<http::string_body>& request);
};

namespace {

std::pair<std::string, std::string> split_first(const std::string& line) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return {line, ""};
  return {line.substr(0, space), line.substr(space + 1)};
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The value of "session_id" in a compact JSON body, as the client writes it.
std::string session_id_of(const std::string& body) {
  // The match allows no space after the colon. In {"session_id":"s-1"} the key starts at 1 and is
  // 14 long, so the value runs from 15 to the quote at 18. A body without the key gives an empty
  // id.
  const std::string key = "\"session_id\":\"";
  const std::size_t start = body.find(key);
  if (start == std::string::npos) return {};
  const std::size_t from = start + key.size();
  return body.substr(from, body.find('"', from) - from);
}

}  // namespace

void FakeApiServer::State::serve(tcp::socket& socket) {
  beast::error_code ec;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  // One request is read per connection. If the read fails, the connection ends with neither a log
  // line nor an answer.
  http::read(socket, buffer, request, ec);
  if (ec) return;
  const auto authorization = request.find(http::field::authorization);
  std::string line = std::string(request.method_string()) + " " + std::string(request.target()) + " " +
                     (authorization == request.end() ? std::string("-") : std::string(authorization->value()));
  if (!request.body().empty()) line += " " + request.body();
  // Logged before answering, so a client that has its answer can rely on the line being in the
  // log.
  log_request(line);
  // The target is compared whole: an upgrade to "/ws" with a query goes to serve_http and gets
  // 404.
  if (websocket::is_upgrade(request) && request.target() == "/ws") {
    serve_websocket(socket, request);
    return;
  }
  serve_http(socket, request);
}

void FakeApiServer::State::serve_http(tcp::socket& socket, http::request<http::string_body>& request) {
  http::response<http::string_body> response;
  response.version(request.version());
  // Tells the client not to reuse the connection, since serve() reads no second request.
  response.keep_alive(false);
  response.set(http::field::content_type, "application/json");
  const std::string target(request.target());
  if (request.method() == http::verb::post && target == "/auth/magic-link") {
    // "429 slow down" becomes status 429 with the body "slow down". The first word has to be a
    // number, because std::stoi throws on anything else.
    const auto [status, body] = split_first(scenario("magic-link", "200"));
    response.result(static_cast<unsigned>(std::stoi(status)));
    response.body() = body;
    if (response.result_int() >= 200 && response.result_int() < 300) {
      std::lock_guard lock(mutex);
      // Only a 2xx answer registers the session. This happens before the response is written, so
      // the verdict's delay may begin before the client has read its answer.
      accepted_sessions.insert(session_id_of(request.body()));
      changed.notify_all();
    }
  } else if (request.method() == http::verb::get && target == "/auth/session") {
    const std::string answer = scenario("session", "401");
    if (answer == "slow") {
      // After 60 seconds, or earlier when the server stops, the connection closes without any
      // response.
      sleep_unless_stopped(60s);
      return;
    }
    if (answer == "garbage") {
      response.result(200);
      response.body() = "garbage{";
    } else {
      const auto [status, email] = split_first(answer);
      response.result(static_cast<unsigned>(std::stoi(status)));
      if (!email.empty()) response.body() = "{\"user\":{\"email\":" + json_text(email) + "}}";
    }
  } else if (request.method() == http::verb::post && target.starts_with("/flags")) {
    const std::optional<std::string> answer = whole_scenario("flags");
    if (!answer) {
      response.result(http::status::not_found);
    } else {
      // The file "200 50\n{}" means status 200 after 50 ms with the body "{}". Without a line
      // break the whole text is the status line and the body is empty. If the server stops during
      // the delay, nothing is sent.
      const std::size_t line_end = answer->find('\n');
      const auto [status, delay] = split_first(answer->substr(0, line_end));
      if (!delay.empty() && sleep_unless_stopped(std::chrono::milliseconds(std::stoi(delay)))) return;
      response.result(static_cast<unsigned>(std::stoi(status)));
      response.body() = line_end == std::string::npos ? std::string() : answer->substr(line_end + 1);
    }
  } else {
    response.result(http::status::not_found);
  }
  // Sets Content-Length from the body, so it has to follow the last change to the body.
  response.prepare_payload();
  beast::error_code ec;
  http::write(socket, response, ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
}

void FakeApiServer::State::serve_websocket(tcp::socket& socket, http::request<http::string_body>& request) {
  // The stream only refers to the socket. The connection thread keeps owning it and closes it
  // after taking its fd out of open_sockets.
  websocket::stream<tcp::socket&> ws(socket);
  beast::error_code ec;
  ws.accept(request, ec);
  if (ec) return;
  const std::string first = scenario("first", "ok s-1");
  const auto [kind, session_id] = split_first(first);
  // Only "ok" clears this. The other kinds skip the verdict and go straight to the read loop at
  // the end.
  bool stay_silent = true;
  if (kind == "ok") {
    ws.text(true);
    ws.write(asio::buffer("{\"session_id\":" + json_text(session_id) + "}"), ec);
    stay_silent = false;
  } else if (kind == "ping") {
    ws.ping({}, ec);
  } else if (kind == "binary") {
    ws.binary(true);
    ws.write(asio::buffer(std::string("\x01\x02")), ec);
  } else if (kind == "garbage") {
    ws.text(true);
    ws.write(asio::buffer(std::string("not json")), ec);
  }
  if (!ec && !stay_silent) {
    const std::string verdict = scenario("verdict", "silent");
    if (verdict != "silent") {
      const auto [delay_text, rest] = split_first(verdict);
      {
        // The POST of an e-mail sign-in comes after the session message.
        std::unique_lock lock(mutex);
        // Passes at once if the POST was already accepted, and running out of time is no error.
        // Without a POST the delay is added to the 300 ms, so a delay of 200 sends the verdict
        // about 500 ms after the session message.
        changed.wait_for(lock, 300ms, [&, id = session_id] { return stopping || accepted_sessions.contains(id); });
      }
      if (!sleep_unless_stopped(std::chrono::milliseconds(std::stoi(delay_text)))) {
        const auto [what, detail] = split_first(rest);
        ws.text(true);
        if (what == "success") {
          // The e-mail ends at the first space; everything after it is the token.
          const auto [email, token] = split_first(detail);
          ws.write(asio::buffer("{\"event\":\"login_success\",\"session_token\":" + json_text(token) +
                                ",\"email\":" + json_text(email) + "}"),
                   ec);
        } else if (what == "failed") {
          // A missing reason is sent as JSON null, not as an empty string.
          ws.write(asio::buffer("{\"event\":\"login_failed\",\"reason\":" +
                                (detail.empty() ? std::string("null") : json_text(detail)) + "}"),
                   ec);
        } else if (what == "close") {
          ws.close(websocket::close_code::normal, ec);
        } else if (what == "cut") {
          ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
          ws.next_layer().close(ec);
          return;
        } else if (what == "garbage") {
          ws.write(asio::buffer(std::string("garbage{")), ec);
        }
      }
    }
  }
  // Until the client goes (or the server stops, which shuts the socket).
  beast::flat_buffer buffer;
  while (!ec) ws.read(buffer, ec);
}

FakeApiServer::FakeApiServer(stdfs::path folder) : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  stdfs::create_directories(state_->folder);
  // Port 0 lets the system choose a free port, which can be read back only after bind.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  state_->acceptor_thread = std::thread([state = state_] {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket(state->io);
      state->acceptor.accept(socket, ec);
      // Held from the check of stopping until the fd and the thread are stored. The destructor
      // therefore either finds both or has already set stopping, and no connection slips past it.
      std::lock_guard lock(state->mutex);
      // Checked before the error, because the destructor's shutdown makes accept fail and the loop
      // has to end then, not retry.
      if (state->stopping) return;
      if (ec) continue;
      const int fd = socket.native_handle();
      state->open_sockets.insert(fd);
      state->connections.emplace_back([state, fd, socket = std::move(socket)]() mutable {
        state->serve(socket);
        std::lock_guard done(state->mutex);
        // The fd leaves the set before the close, under the same lock. Once closed, its number may
        // be given to another descriptor, which the destructor would then shut down.
        state->open_sockets.erase(fd);
        beast::error_code ignored;
        socket.close(ignored);
      });
    }
  });
}

FakeApiServer::~FakeApiServer() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // Ends every blocking accept and read at once.
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
    for (const int fd : state_->open_sockets) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined first, since this thread adds to connections; afterwards the list can no longer grow.
  state_->acceptor_thread.join();
  {
    std::lock_guard lock(state_->mutex);
    connections = std::move(state_->connections);
  }
  // Joined without the mutex, which each connection thread needs in order to remove its fd before
  // it ends.
  for (std::thread& connection : connections) connection.join();
}

int FakeApiServer::port() const { return state_->port; }
std::string FakeApiServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }
const stdfs::path& FakeApiServer::folder() const { return state_->folder; }

void FakeApiServer::set(const std::string& scenario, const std::string& line) const {
  // The stream closes at the end of the statement, so the next request that reads this scenario
  // gets the new line.
  std::ofstream(state_->folder / scenario, std::ios::trunc) << line << "\n";
}

std::string FakeApiServer::requests_log() const {
  // The same mutex as in log_request(), so no half-written line is read. Before the first request
  // there is no file and the result is empty.
  std::lock_guard lock(state_->mutex);
  std::ifstream in(state_->folder / "requests.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
