#pragma once
// A WebSocket client for the sign-in worker: connect, read frames one at a
// time, close. Every connect and read can have a time limit and an
// Interrupt; both end the wait promptly. All of it runs on the caller's
// thread inside an IoLoop that the caller owns (one per worker thread).
//
// Scheme rule as for HTTP: wss anywhere, plain ws only to this machine. A
// host under the reserved .invalid domain fails at once, without a name
// lookup. Messages longer than `read_message_max` fail the read.
//
// The library behind it compiles slowly, so it lives in websocket.cpp alone.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "net/interrupt.hpp"

namespace net {

// The asynchronous runtime of one thread. Its construction can fail.
class IoLoop {
 public:
  static core::Result<IoLoop> create();
  IoLoop(IoLoop&&) noexcept;
  IoLoop& operator=(IoLoop&&) noexcept;
  ~IoLoop();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit IoLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct WsFrame {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind = Kind::Text;
  std::string data;
};

enum class WsFailureKind {
  Transport,    // connection, TLS or protocol error, or the address refused
  EndOfStream,  // the peer went away without a close frame
  TimedOut,
  Interrupted,
};

struct WsFailure {
  WsFailureKind kind = WsFailureKind::Transport;
  std::string message;
};

struct WsConnectOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // connect and handshake
  std::size_t read_message_max = 64 * 1024;
};

struct WsReadOptions {
  std::optional<std::chrono::milliseconds> timeout;  // none: wait as long as it takes
  // Ping and pong frames are answered by the client itself; with this set
  // they also end the read as frames of their own (a session that must
  // start with a text message can tell).
  bool report_control_frames = false;
};

class WebSocket {
 public:
  static std::expected<WebSocket, WsFailure> connect(IoLoop& loop, std::string_view url,
                                                     const WsConnectOptions& options, Interrupt* interrupt);
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  // Closes the connection (without waiting long for the peer).
  ~WebSocket();

  // The next frame. A close frame from the peer is a frame of kind Close;
  // after it, or after any failure, the connection is done.
  std::expected<WsFrame, WsFailure> read(const WsReadOptions& options, Interrupt* interrupt);

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
