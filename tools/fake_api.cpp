// velko-fake-api: the fake API server of the sign-in tests as a program, for
// trying the sign-in by hand or from a shell script against 127.0.0.1.
//
//   velko-fake-api --dir D
//
// Serves /auth/magic-link, /auth/session, /flags and the /ws WebSocket on a port the
// system picks, writes that port to D/port, answers from the scenario files
// in D (first, verdict, magic-link, session, flags; see
// tests/support/fake_api_server.hpp) and logs each request to
// D/requests.log. Runs until SIGINT or SIGTERM.

#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "support/fake_api_server.hpp"

int main(int argc, char** argv) {
  std::filesystem::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      fmt::print(stderr, "usage: velko-fake-api --dir D\n");
      return 2;
    }
  }
  if (dir.empty()) {
    fmt::print(stderr, "usage: velko-fake-api --dir D\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  test_support::FakeApiServer server(dir);
  {
    // Written whole under another name first: a reader never sees half a port.
    const std::filesystem::path partial = dir / "port.tmp";
    std::ofstream(partial) << server.port() << "\n";
    std::filesystem::rename(partial, dir / "port");
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
