// The batch analysis thread's own cost per file, with a decode that does
// nothing: per file one Progress event and one HasClassification round trip
// to the real library thread (whose content hash of a small file it
// includes). BM_batch_analysis_per_file runs a folder of 1,000 files per
// iteration, so its time per iteration in milliseconds divided by 1,000 is
// the time per file (keep the iteration under 200 ms: 0.2 ms a file); the
// items rate is files per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "library/batch.hpp"
#include "library/db.hpp"
#include "library/handle.hpp"
#include "library/service.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace batch = library::batch;

constexpr int kFiles = 1000;

class Tree {
 public:
  Tree() {
    std::string pattern = (stdfs::temp_directory_path() / "velko-batch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (int i = 0; i < kFiles; ++i) {
      const stdfs::path file = root_ / "files" / ("folder" + std::to_string(i % 10)) / ("s" + std::to_string(i) + ".wav");
      stdfs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << "sample " << i;
    }
    auto connection = library::db::open(root_ / "cfg");
    if (!connection) return;
    service_.emplace(library::LibraryService::start(std::move(*connection)));
    handle_ = std::make_shared<const library::LibraryHandle>(service_->handle());
  }
  ~Tree() {
    handle_.reset();
    service_.reset();
    std::error_code ec;
    if (!root_.empty()) stdfs::remove_all(root_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  bool ready() const { return handle_ != nullptr; }
  stdfs::path files() const { return root_ / "files"; }
  std::shared_ptr<const library::LibraryHandle> handle() const { return handle_; }

 private:
  stdfs::path root_;
  std::optional<library::LibraryService> service_;
  std::shared_ptr<const library::LibraryHandle> handle_;
};

void BM_batch_analysis_per_file(benchmark::State& state) {
  Tree tree;
  if (!tree.ready()) {
    state.SkipWithError("no library");
    return;
  }
  auto analyzer = batch::BatchAnalyzer::create(
      tree.handle(), {.decode = [](const stdfs::path&, const library::LibraryHandle&, std::stop_token) -> core::Result<void> {
        return {};
      }});
  if (!analyzer) {
    state.SkipWithError("no analysis thread");
    return;
  }
  for (auto _ : state) {
    analyzer->send(batch::batch_command::Start{tree.files()});
    while (std::optional<batch::BatchEvent> event = analyzer->wait_event()) {
      if (!std::holds_alternative<batch::batch_event::Progress>(*event) &&
          !std::holds_alternative<batch::batch_event::Started>(*event)) {
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_batch_analysis_per_file)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
