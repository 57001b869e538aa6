#pragma once
// How other threads reach the library database: a LibraryHandle holds one
// sending end of the database thread's request channel (library/service.hpp).
// The playback service's decode workers and each batch analysis thread hold
// one; copies feed the same thread, which serves requests one at a time in
// arrival order.
//
// The asking calls block the calling thread, with no time limit, until the
// database thread has reached and served the request: it always answers or,
// when it ends first, drops the request, which makes the answer absent (or
// false) at once. Never call them from the main thread's frame loop or the
// audio callback. A handle may be used from any thread; copy it per thread.

#include <filesystem>
#include <optional>

#include "core/channel.hpp"
#include "library/requests.hpp"
#include "library/schema.hpp"

namespace library {

class LibraryHandle {
 public:
  explicit LibraryHandle(core::Sender<LibraryRequest> sender) : sender_(std::move(sender)) {}

  // The stored classification of the file, when one is stored for its current
  // content and modification time; absent otherwise or when the database
  // thread has ended. A hit also refreshes the row's last-access time.
  std::optional<schema::ClassificationRecord> get_classification(const std::filesystem::path& path) const;

  // True when a classification is stored for the file as it is now.
  bool has_classification(const std::filesystem::path& path) const;

  // The stored loop analysis of the file as it is now, or absent.
  std::optional<schema::LoopAnalysisRecord> get_loop_analysis(const std::filesystem::path& path) const;

  // Queue a store and return at once; a failure is only logged by the
  // database thread.
  void store_classification(StoreClassification request) const;
  void store_loop_analysis(StoreLoopAnalysis request) const;

  // Queues any request as it is. False when the database thread has ended.
  bool send(LibraryRequest request) const;

 private:
  core::Sender<LibraryRequest> sender_;
};

}  // namespace library
