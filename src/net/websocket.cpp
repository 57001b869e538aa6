// The one translation unit of the program that includes Boost.Beast: it
// compiles slowly, so nothing else may include it.
#include "net/websocket.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <functional>
#include <utility>
#include <variant>

#include "net/host.hpp"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// The pieces of a ws or wss address that connect needs. The host carries no brackets, even for
// IPv6, and the port is filled in even when the address names none.
struct WsAddress {
  bool secure = false;
  std::string host;
  std::string port;
  std::string target;  // path and query
};

std::expected<WsAddress, std::string> parse_ws_url(std::string_view url) {
  WsAddress address;
  if (url.starts_with("wss://")) {
    address.secure = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::unexpected("unsupported scheme (only ws and wss)");
  }
  const std::size_t path_start = url.find_first_of("/?");
  std::string_view authority = url.substr(0, path_start);
  address.target = path_start == std::string_view::npos ? "/" : std::string(url.substr(path_start));
  if (address.target.starts_with('?')) address.target.insert(0, "/");
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  // An IPv6 address holds colons itself, so its port is looked for only behind the bracket:
  // "[::1]:9000" gives host "::1" and port "9000".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid host");
    address.host = std::string(authority.substr(1, close - 1));
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return std::unexpected("missing host");
  unsigned number = 0;
  if (!port.empty()) {
    // The number is parsed only to check it; the text goes on to the resolver. Digits must fill
    // the whole port, so "80x" is refused, as are 0, 70000 and a number too large for the type. An
    // empty port skips the check and takes the scheme's default.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
      return std::unexpected("invalid port");
    }
  }
  address.port = port.empty() ? (address.secure ? "443" : "80") : std::string(port);
  return address;
}

// One asynchronous step run to its end on the loop, racing a deadline and an
// interrupt; either one calls `cancel`, which makes the step complete with
// an error. Handlers posted late find `done` set and do nothing, and the
// shared record keeps what they touch alive.
enum class StepEnd { Completed, TimedOut, Interrupted };

// Shared by the step's completion, the timer and the interrupt. It has no lock, so it may be
// touched only from the loop's thread.
struct StepState {
  bool done = false;
  StepEnd end = StepEnd::Completed;
  std::function<void()> cancel;
  // The first event wins. `done` is set before `cancel` runs, so the completion that the cancel
  // brings about leaves `end` at TimedOut or Interrupted, and a second stop does nothing.
  void stop(StepEnd why) {
    if (done) return;
    end = why;
    done = true;
    if (cancel) cancel();
  }
};

// Blocks the calling thread until the step has completed, even after a timeout or interrupt:
// `cancel` only hurries the completion along. That is why `start` and `cancel` may capture the
// caller's locals by reference. `start` must launch one operation that calls `finished` exactly
// once. With no deadline and no interrupt the wait has no bound.
template <typename Start>
StepEnd run_step(asio::io_context& io, std::optional<Clock::time_point> deadline, Interrupt* interrupt,
                 std::function<void()> cancel, Start start) {
  auto state = std::make_shared<StepState>();
  state->cancel = std::move(cancel);
  asio::steady_timer timer(io);
  // The step's completion calls this.
  auto finished = [state, &timer] {
    // When stop came first, `done` is already set and `end` holds its reason; otherwise `end` is
    // still Completed.
    if (!state->done) state->done = true;
    // A pending timer counts as work, so without this io.run() would go on until the deadline
    // although the step is over. The cancelled wait reports an error, which its handler ignores.
    timer.cancel();
  };
  if (deadline) {
    timer.expires_at(*deadline);
    timer.async_wait([state](const error_code& ec) {
      if (!ec) state->stop(StepEnd::TimedOut);
    });
  }
  std::shared_ptr<void> registration;
  if (interrupt) {
    // The waker may run on a foreign thread, or right here when the interrupt has already
    // happened. Posting moves the stop onto the loop's thread and, in the second case, delays it
    // until `start` has launched something to cancel.
    registration = interrupt->on_trigger([&io, state] {
      asio::post(io, [state] { state->stop(StepEnd::Interrupted); });
    });
  }
  start(finished);
  // A loop that ran out of work in an earlier step stays stopped, and run() would return at once
  // without this. Handlers already queued are kept.
  io.restart();
  io.run();
  // Unregister first, then drain: once the handle is gone no new handler can be posted, so the
  // poll below leaves the queue empty for the next step.
  registration.reset();
  // A waker that fired just before the reset left a handler behind.
  io.restart();
  io.poll();
  return state->end;
}

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::string failure_text(const error_code& ec) { return ec.message(); }

// Errors that mean the peer or the line is gone, which read reports as EndOfStream rather than
// Transport. A truncated stream is a TLS peer that dropped the connection without its closing
// message.
bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::ssl::error::stream_truncated || ec == beast::error::timeout;
}

}  // namespace

// Held by pointer, so the io_context keeps its address when the IoLoop is moved; open sockets
// refer to it and must not outlive it.
struct IoLoop::Impl {
  asio::io_context io{1};
};

core::Result<IoLoop> IoLoop::create() {
  try {
    return IoLoop(std::make_unique<Impl>());
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
}

IoLoop::IoLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IoLoop::IoLoop(IoLoop&&) noexcept = default;
IoLoop& IoLoop::operator=(IoLoop&&) noexcept = default;
IoLoop::~IoLoop() = default;

// Once connected, exactly one of `plain` and `secure` is set. Members are destroyed in reverse
// order, so `tls` has to stay declared before `secure`.
struct WebSocket::Impl {
  explicit Impl(asio::io_context& context) : io(context) {}

  asio::io_context& io;
  std::optional<asio::ssl::context> tls;  // outlives the stream that uses it
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<SecureStream> secure;
  beast::flat_buffer buffer;
  bool report_control = false;
  std::optional<WsFrame::Kind> control;  // a control frame that ended the read

  // Runs `f` on whichever stream is in use. One of them must exist already, since `plain` is
  // dereferenced unchecked.
  template <typename F>
  decltype(auto) with_stream(F&& f) {
    if (secure) return f(*secure);
    return f(*plain);
  }
  // Cancels at the TCP layer, below TLS and WebSocket, so whichever operation is pending ends with
  // an error.
  void cancel_io() {
    with_stream([](auto& ws) { beast::get_lowest_layer(ws).cancel(); });
  }
  void close_socket() {
    with_stream([](auto& ws) {
      error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  }
};

namespace {

WsFailure failure(WsFailureKind kind, std::string message) { return WsFailure{kind, std::move(message)}; }

// A step that was stopped also carries an error code, but only the one its cancel caused, so the
// reason for the stop takes precedence.
WsFailure step_failure(StepEnd end, const error_code& ec) {
  if (end == StepEnd::TimedOut) return failure(WsFailureKind::TimedOut, "timed out");
  if (end == StepEnd::Interrupted) return failure(WsFailureKind::Interrupted, "interrupted");
  return failure(WsFailureKind::Transport, failure_text(ec));
}

// TCP connect, TLS handshake for a secure stream, then the WebSocket upgrade, each a step under
// the same absolute deadline. Returns nothing on success and the first failure otherwise.
template <typename Stream>
std::optional<WsFailure> open_stream(WebSocket::Impl& impl, Stream& ws, const WsAddress& address,
                                     const tcp::resolver::results_type& endpoints, Clock::time_point deadline,
                                     Interrupt* interrupt) {
  error_code result;
  StepEnd end = run_step(
      impl.io, deadline, interrupt, [&] { beast::get_lowest_layer(ws).cancel(); },
      [&](auto finished) {
        beast::get_lowest_layer(ws).async_connect(endpoints, [&result, finished](const error_code& ec,
                                                                                 const tcp::endpoint&) {
          result = ec;
          finished();
        });
      });
  if (end != StepEnd::Completed || result) return step_failure(end, result);

  if constexpr (std::is_same_v<Stream, SecureStream>) {
    auto& tls_stream = ws.next_layer();
    // Sent with the handshake so that a server hosting several names can pick the right
    // certificate; it must be set before the handshake starts.
    if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), address.host.c_str())) {
      return failure(WsFailureKind::Transport, "could not set the TLS server name");
    }
    // Verifying the chain alone would accept a valid certificate issued for some other host; this
    // ties it to the name in the address.
    tls_stream.set_verify_callback(asio::ssl::host_name_verification(address.host));
    end = run_step(
        impl.io, deadline, interrupt, [&] { beast::get_lowest_layer(ws).cancel(); },
        [&](auto finished) {
          tls_stream.async_handshake(asio::ssl::stream_base::client, [&result, finished](const error_code& ec) {
            result = ec;
            finished();
          });
        });
    if (end != StepEnd::Completed || result) return step_failure(end, result);
  }

  // The stream's own time limits stay off: every wait here brings its own.
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                false});
  // The port appears only when it is not the scheme's default: wss on 443 sends "example.com", on
  // 8443 "example.com:8443".
  const std::string host_header =
      address.port == (address.secure ? "443" : "80") ? address.host : address.host + ":" + address.port;
  end = run_step(
      impl.io, deadline, interrupt, [&] { beast::get_lowest_layer(ws).cancel(); },
      [&](auto finished) {
        ws.async_handshake(host_header, address.target, [&result, finished](const error_code& ec) {
          result = ec;
          finished();
        });
      });
  if (end != StepEnd::Completed || result) return step_failure(end, result);
  return std::nullopt;
}

}  // namespace

// Refuses unsuitable addresses before any lookup, then resolves and opens the stream. The timeout
// covers everything together: of 10 seconds, a lookup taking 3 leaves 7 for the rest.
std::expected<WebSocket, WsFailure> WebSocket::connect(IoLoop& loop, std::string_view url,
                                                       const WsConnectOptions& options, Interrupt* interrupt) {
  const auto address = parse_ws_url(url);
  if (!address) return std::unexpected(failure(WsFailureKind::Transport, address.error()));
  if (!address->secure && !is_loopback_host(address->host)) {
    return std::unexpected(failure(WsFailureKind::Transport, "plain ws is allowed only to this machine"));
  }
  if (is_reserved_invalid_host(address->host)) {
    return std::unexpected(
        failure(WsFailureKind::Transport, fmt::format("No server exists at {} (a reserved .invalid name)", address->host)));
  }
  asio::io_context& io = loop.impl().io;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  auto impl = std::make_unique<Impl>(io);

  tcp::resolver resolver(io);
  tcp::resolver::results_type endpoints;
  error_code resolved;
  const StepEnd end = run_step(
      io, deadline, interrupt, [&] { resolver.cancel(); },
      [&](auto finished) {
        resolver.async_resolve(address->host, address->port,
                               [&resolved, &endpoints, finished](const error_code& ec,
                                                                 tcp::resolver::results_type results) {
                                 resolved = ec;
                                 endpoints = std::move(results);
                                 finished();
                               });
      });
  if (end != StepEnd::Completed || resolved) return std::unexpected(step_failure(end, resolved));

  std::optional<WsFailure> opened;
  try {
    if (address->secure) {
      impl->tls.emplace(asio::ssl::context::tls_client);
      impl->tls->set_default_verify_paths();
      // The TLS stream takes over the verify mode when it is created, so the context must be
      // configured before `secure` is built.
      impl->tls->set_verify_mode(asio::ssl::verify_peer);
      impl->secure = std::make_unique<SecureStream>(io, *impl->tls);
      opened = open_stream(*impl, *impl->secure, *address, endpoints, deadline, interrupt);
    } else {
      impl->plain = std::make_unique<PlainStream>(io);
      opened = open_stream(*impl, *impl->plain, *address, endpoints, deadline, interrupt);
    }
  } catch (const std::exception& e) {
    opened = failure(WsFailureKind::Transport, e.what());
  }
  if (opened) return std::unexpected(std::move(*opened));

  // The control callback keeps this pointer. It stays valid when the WebSocket is moved, because
  // only the owning unique_ptr changes hands.
  Impl* raw = impl.get();
  impl->with_stream([&](auto& ws) {
    ws.read_message_max(options.read_message_max);
    ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
      // A close frame needs no report here: the read itself then ends with `closed`, and read
      // turns that into a Close frame.
      if (!raw->report_control || kind == websocket::frame_type::close) return;
      raw->control = kind == websocket::frame_type::ping ? WsFrame::Kind::Ping : WsFrame::Kind::Pong;
      // Inside the read's own handler nothing is pending to cancel, and the
      // read would go on. The connection is given up anyway: closing it
      // makes the read end at its next step.
      raw->close_socket();
    });
  });
  return WebSocket(std::move(impl));
}

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&&) noexcept = default;

WebSocket::~WebSocket() {
  // Moved-from objects hold nothing to close.
  if (!impl_) return;
  // A short, polite close; a peer that does not answer is left behind.
  const auto deadline = Clock::now() + std::chrono::milliseconds(250);
  impl_->with_stream([&](auto& ws) {
    // No closing handshake once the connection has ended or failed; the socket below is closed
    // either way.
    if (!ws.is_open()) return;
    run_step(
        impl_->io, deadline, nullptr, [&] { beast::get_lowest_layer(ws).cancel(); },
        [&](auto finished) {
          ws.async_close(websocket::close_code::normal, [finished](const error_code&) { finished(); });
        });
  });
  impl_->close_socket();
}

// Waits for one whole message, or for a control frame if the options ask for those. The deadline
// is counted afresh for each call. Reporting a ping or pong closes the socket, so the connection
// cannot be used for further messages.
std::expected<WsFrame, WsFailure> WebSocket::read(const WsReadOptions& options, Interrupt* interrupt) {
  Impl& impl = *impl_;
  // The read appends to the buffer, so an earlier message would otherwise be returned again in
  // front of the new one.
  impl.buffer.clear();
  impl.control.reset();
  impl.report_control = options.report_control_frames;
  const std::optional<Clock::time_point> deadline =
      options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;
  error_code result;
  bool text = false;
  const StepEnd end = run_step(
      impl.io, deadline, interrupt, [&] { impl.cancel_io(); },
      [&](auto finished) {
        impl.with_stream([&](auto& ws) {
          ws.async_read(impl.buffer, [&result, &text, &ws, finished](const error_code& ec, std::size_t) {
            result = ec;
            text = ws.got_text();
            finished();
          });
        });
      });
  if (end != StepEnd::Completed) return std::unexpected(step_failure(end, result));
  // Must come before the checks of `result`: the callback closed the socket, so the read ended
  // with an error that is only a side effect.
  if (impl.control) return WsFrame{*impl.control, {}};
  if (result == websocket::error::closed) {
    std::string reason;
    impl.with_stream([&](auto& ws) { reason = std::string(ws.reason().reason.c_str()); });
    return WsFrame{WsFrame::Kind::Close, std::move(reason)};
  }
  if (is_end_of_stream(result)) return std::unexpected(failure(WsFailureKind::EndOfStream, failure_text(result)));
  if (result) return std::unexpected(failure(WsFailureKind::Transport, failure_text(result)));
  return WsFrame{text ? WsFrame::Kind::Text : WsFrame::Kind::Binary, beast::buffers_to_string(impl.buffer.data())};
}

}  // namespace net
