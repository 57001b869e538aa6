#pragma once
// The library's database thread and its owner. The start-up code opens
// `library.db` (library/db.hpp) on the main thread and starts a
// LibraryService with the connection; from then on the thread owns the
// connection and a cache of content hashes, and serves LibraryRequest
// messages (library/requests.hpp) one at a time in arrival order. Other
// threads send them through LibraryHandle (library/handle.hpp).
//
// A stored result is found by the file's content hash and counts only while
// the modification time stored with it equals the file's current one.
//
// Log records carry the target "velko_sampler::library": cache misses,
// invalidations and query errors at debug level, failed stores at warn, the
// thread's end at info.
//
// LibraryService itself lives on the main thread (in the application state);
// destroying it stops and joins the thread.

#include <filesystem>
#include <thread>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/thread.hpp"
#include "library/handle.hpp"
#include "library/requests.hpp"
#include "library/sqlite.hpp"

namespace library {

class LibraryService {
 public:
  // Makes the request channel and starts the database thread with the open
  // connection. A thread the system refuses is the fatal error "Failed to
  // spawn library thread" (core::spawn_thread).
  [[nodiscard]] static LibraryService start(sqlite::Connection connection);

  // The same on a channel made beforehand, so that requests can be queued
  // before the thread runs. `sender` is the service's own end.
  [[nodiscard]] static LibraryService start(sqlite::Connection connection, core::Sender<LibraryRequest> sender,
                                            core::Receiver<LibraryRequest> receiver);

  LibraryService(LibraryService&& other) noexcept = default;
  LibraryService& operator=(LibraryService&& other) noexcept;
  LibraryService(const LibraryService&) = delete;
  LibraryService& operator=(const LibraryService&) = delete;

  // Sends Shutdown behind whatever is queued and waits for the thread to end.
  // The queued work takes milliseconds, and a thread left running would log
  // and close SQLite while the process tears down its statics at exit, which
  // can crash; so the thread is joined, not detached.
  ~LibraryService();

  // A new handle on this service's channel.
  LibraryHandle handle() const { return LibraryHandle(sender_); }

 private:
  LibraryService(core::Sender<LibraryRequest> sender, std::jthread thread)
      : sender_(std::move(sender)), thread_(std::move(thread)) {}
  void stop();

  // Main thread only.
  core::Sender<LibraryRequest> sender_;
  std::jthread thread_;
};

}  // namespace library
