#pragma once
// A fake storage server for the download tests: cpp-httplib on 127.0.0.1 at
// a port the system picks, answering GET requests from a table of routes
// that a test fills, each with the fault it should show, and logging every
// requested path. Routes may be changed while the server runs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct FakeRoute {
  int status = 200;
  std::string body{};
  std::string content_type = "application/octet-stream";
  // Chunked, without a Content-Length.
  bool no_length = false;
  // Announce the whole length but close the connection after this many bytes
  // (with no_length: close it after them without the closing chunk).
  std::optional<std::size_t> cut_after{};
  // Send this many bytes, then send nothing more until released (or the
  // server stops).
  std::optional<std::size_t> stall_after{};
  // Answer 302 to this address instead.
  std::optional<std::string> redirect_to{};
};

class FakeStorageServer {
 public:
  FakeStorageServer();
  ~FakeStorageServer();
  FakeStorageServer(const FakeStorageServer&) = delete;
  FakeStorageServer& operator=(const FakeStorageServer&) = delete;

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;
  void set(const std::string& path, FakeRoute route);
  void remove(const std::string& path);
  std::vector<std::string> requested() const;
  // Lets stalled answers go on (they then end the connection).
  void release_stalls();
  // True once some answer has stalled.
  bool wait_for_stall(std::chrono::milliseconds at_most) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace test_support
