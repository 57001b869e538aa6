#include "library/handle.hpp"

#include <utility>

namespace library {
namespace {

// Sends the request that `make` builds around a fresh reply sender and waits
// for the one answer. A failed send or a reply channel closed unanswered (the
// database thread ended first) gives `none`.
template <typename Reply, typename Make>
Reply ask(const core::Sender<LibraryRequest>& sender, Reply none, Make make) {
  auto [reply_tx, reply_rx] = core::channel<Reply>();
  if (!sender.send(make(std::move(reply_tx)))) return none;
  std::optional<Reply> reply = reply_rx.recv();
  return reply ? std::move(*reply) : none;
}

}  // namespace

std::optional<schema::ClassificationRecord> LibraryHandle::get_classification(
    const std::filesystem::path& path) const {
  using Reply = std::optional<schema::ClassificationRecord>;
  return ask<Reply>(sender_, std::nullopt,
                    [&](ReplySender<Reply> reply) { return GetClassification{path, std::move(reply)}; });
}

bool LibraryHandle::has_classification(const std::filesystem::path& path) const {
  return ask<bool>(sender_, false,
                   [&](ReplySender<bool> reply) { return HasClassification{path, std::move(reply)}; });
}

std::optional<schema::LoopAnalysisRecord> LibraryHandle::get_loop_analysis(
    const std::filesystem::path& path) const {
  using Reply = std::optional<schema::LoopAnalysisRecord>;
  return ask<Reply>(sender_, std::nullopt,
                    [&](ReplySender<Reply> reply) { return GetLoopAnalysis{path, std::move(reply)}; });
}

void LibraryHandle::store_classification(StoreClassification request) const {
  (void)sender_.send(std::move(request));
}

void LibraryHandle::store_loop_analysis(StoreLoopAnalysis request) const {
  (void)sender_.send(std::move(request));
}

bool LibraryHandle::send(LibraryRequest request) const { return sender_.send(std::move(request)); }

}  // namespace library
