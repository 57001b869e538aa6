#pragma once
// What the benchmarks of main-thread work share: the "frame_percent" counter
// (the share of the 33 ms interface frame one iteration takes), a fresh HOME
// for benchmarks that write files, and a file system whose flush to the
// device does nothing, so that the fsync's share shows apart.

#include <benchmark/benchmark.h>
#include <stdlib.h>  // mkdtemp, setenv

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fs/file_system.hpp"

namespace bench_support {

inline constexpr double kFrameSeconds = 0.033;

inline void report_frame_share(benchmark::State& state) {
  state.counters["frame_percent"] = benchmark::Counter(
      kFrameSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fresh HOME for the process's benchmarks, removed when they end.
class BenchHome {
 public:
  BenchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velko-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~BenchHome() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The real file system, but the flush to the device does nothing.
class NoFsyncFileSystem final : public fs::FileSystem {
 public:
  std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> create_file(
      const std::filesystem::path& file) const override {
    auto real = FileSystem::create_file(file);
    if (!real) return real;
    return std::make_unique<UnflushedFile>(std::move(*real));
  }

 private:
  class UnflushedFile final : public fs::WritableFile {
   public:
    explicit UnflushedFile(std::unique_ptr<fs::WritableFile> real) : real_(std::move(real)) {}
    std::error_code write_all(std::string_view bytes) override { return real_->write_all(bytes); }
    std::error_code sync() override { return {}; }

   private:
    std::unique_ptr<fs::WritableFile> real_;
  };
};

}  // namespace bench_support
