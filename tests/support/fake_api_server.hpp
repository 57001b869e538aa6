#pragma once
// A fake API server for the sign-in: one 127.0.0.1 port (the system picks
// it) serving POST /auth/magic-link, GET /auth/session, POST /flags and the WebSocket
// upgrade at /ws, with Boost.Beast (cpp-httplib cannot hand a socket over to
// a WebSocket). What it answers comes from scenario files in its folder,
// read afresh for every request, so a test or a shell changes the answer
// between two attempts by rewriting one file:
//
//   first       the WebSocket's first message: "ok ID" (the session
//               message), "ping", "binary", "garbage" (text that is not
//               JSON) or "silent"                         default "ok s-1"
//   verdict     "DELAY_MS success EMAIL TOKEN", "DELAY_MS failed [REASON]",
//               "DELAY_MS close" (a close frame), "DELAY_MS cut" (the
//               connection drops without one), "DELAY_MS garbage", or
//               "silent". The delay counts from the accepted magic-link
//               POST of the session, or, when none comes within 300 ms of
//               the session message (a Google sign-in), from that message.
//                                                         default "silent"
//   magic-link  "STATUS [BODY]"                           default "200"
//   session     "200 EMAIL", "STATUS", "garbage" (200 with a body that is
//               not JSON) or "slow" (no answer until the server stops)
//                                                         default "401"
//   flags       the answer to POST /flags: a first line "STATUS DELAY_MS"
//               (the answer waits that long), the body on the lines after
//               it, as they stand.                        default: 404
//
// Every request adds one line to requests.log in the folder: the method,
// the path (with its query), the Authorization value or "-", and the body
// when there is one, separated by single spaces.
//
// The server runs on threads of its own, one per connection, all joined
// when it is destroyed.

#include <filesystem>
#include <memory>
#include <string>

namespace test_support {

class FakeApiServer {
 public:
  // Serves from `folder` (created when missing).
  explicit FakeApiServer(std::filesystem::path folder);
  ~FakeApiServer();
  FakeApiServer(const FakeApiServer&) = delete;
  FakeApiServer& operator=(const FakeApiServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  const std::filesystem::path& folder() const;
  // Writes one scenario file.
  void set(const std::string& scenario, const std::string& line) const;
  // The lines of requests.log so far.
  std::string requests_log() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_support
