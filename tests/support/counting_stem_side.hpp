#pragma once
// A stem side without the stem tool that counts every call other than the
// cached tool flag: drawing code that asks it anything else would do stem
// work on every frame. Shared by the channel editor's tests and benchmark.
// Single-threaded use.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "playback/service.hpp"
#include "playback/stem_side.hpp"
#include "support/app_state_fixture.hpp"

namespace test_support {

class CountingStemSide final : public playback::StemSide {
 public:
  explicit CountingStemSide(std::shared_ptr<int> probes) : probes_(std::move(probes)) {}
  std::optional<playback::StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) override {
    ++*probes_;
    return std::nullopt;
  }
  bool contains(const std::filesystem::path&, audio::stems::StemType) const override {
    ++*probes_;
    return false;
  }
  // The cached answers are free: they are what drawing code may ask.
  bool tool_available() const override { return false; }
  bool needs_download() const override { return true; }
  const audio::stems::DemucsDownloadStatus& download_status() const override { return status_; }
  bool download_running() const override { return false; }
  void set_tool_available(bool) override { ++*probes_; }
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                                std::size_t) override {
    ++*probes_;
    return std::optional<playback::StemAudio>{};
  }
  std::vector<playback::StemResult> collect_finished() override {
    ++*probes_;
    return {};
  }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }
  void start_download() override { ++*probes_; }
  playback::DownloadPoll poll_download() override {
    ++*probes_;
    return playback::DownloadPoll::Running;
  }
  void reset_download_status() override { ++*probes_; }
  core::Result<void> uninstall() override {
    ++*probes_;
    return {};
  }

 private:
  std::shared_ptr<int> probes_;
  std::set<std::size_t> waiting_;
  audio::stems::DemucsDownloadStatus status_;
};

// Fixture options whose playback service has no output device and a
// CountingStemSide counting into `probes`.
inline AppStateOptions counting_stem_options(std::shared_ptr<int> probes) {
  AppStateOptions options;
  options.make_playback = [probes = std::move(probes)] {
    playback::PlaybackDependencies deps;
    deps.online_processors = [] { return std::optional<long>(2); };
    deps.make_player = []() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
      return core::fail("no output device");
    };
    deps.make_stems = [probes] { return std::make_unique<CountingStemSide>(probes); };
    return std::make_unique<playback::PlaybackService>(std::move(deps));
  };
  return options;
}

}  // namespace test_support
