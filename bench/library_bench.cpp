// Classification lookups that hit, through one LibraryHandle, as a decode
// worker makes them for every file of a folder it has seen before. Each hit
// runs the file checks, the lookup query and the access-time update on the
// database thread. The content hash comes from the thread's cache, which
// reads no file bytes while the file's size and time are unchanged (the
// library hash tests pin that).
//
// BM_LibraryThousandHits: 1,000 hits per iteration, so its time per iteration
// is the time of 1,000 hits; keep it under 1 s. BM_LibraryHit: one hit per
// iteration.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "library/db.hpp"
#include "library/service.hpp"

namespace {

namespace stdfs = std::filesystem;

// A temporary folder with library.db and one stored sample, and the running
// service; everything is removed afterwards.
class StoredSample {
 public:
  StoredSample() {
    std::string pattern = (stdfs::temp_directory_path() / "velko-library-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    sample_ = folder_ / "kick.wav";
    std::ofstream(sample_, std::ios::binary) << std::string(200000, 'k');

    auto connection = library::db::open(folder_);
    if (!connection) return;
    service_.emplace(library::LibraryService::start(std::move(*connection)));
    handle_.emplace(service_->handle());
    handle_->store_classification({.path = sample_,
                                             .sample_type = types::SampleType::Kick,
                                             .confidence = 0.9f,
                                             .prob_kick = 0.9f,
                                             .prob_snare = 0.05f,
                                             .prob_hihat = 0.03f,
                                             .prob_oneshot = 0.02f});
  }
  ~StoredSample() {
    handle_.reset();
    service_.reset();
    std::error_code ec;
    if (!folder_.empty()) stdfs::remove_all(folder_, ec);
  }
  StoredSample(const StoredSample&) = delete;
  StoredSample& operator=(const StoredSample&) = delete;

  bool ready() const { return service_.has_value(); }
  bool hit() const { return handle_->get_classification(sample_).has_value(); }

 private:
  stdfs::path folder_;
  stdfs::path sample_;
  std::optional<library::LibraryService> service_;
  std::optional<library::LibraryHandle> handle_;
};

void BM_LibraryHit(benchmark::State& state) {
  StoredSample stored;
  if (!stored.ready() || !stored.hit()) {
    state.SkipWithError("could not set up the library");
    return;
  }
  for (auto _ : state) {
    if (!stored.hit()) {
      state.SkipWithError("a lookup missed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryHit)->Unit(benchmark::kMicrosecond);

void BM_LibraryThousandHits(benchmark::State& state) {
  StoredSample stored;
  if (!stored.ready() || !stored.hit()) {
    state.SkipWithError("could not set up the library");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (!stored.hit()) {
        state.SkipWithError("a lookup missed");
        return;
      }
    }
  }
}
BENCHMARK(BM_LibraryThousandHits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
