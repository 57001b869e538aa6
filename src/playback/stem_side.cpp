/*
 * Supplies a stem side that separates nothing, plus base-class defaults for implementations that
 * do not override those two queries. Cache lookups miss, requests fail at once and no results are
 * collected, so callers can keep one code path. Only the availability flag and the download status
 * change, and neither affects a request.
 */
#include "playback/stem_side.hpp"

#include "logging/log.hpp"

namespace playback {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::stems"};

class UnavailableStemSide final : public StemSide {
 public:
  UnavailableStemSide() { kLog.warn("Demucs not found - stem separation will be unavailable"); }

  std::optional<StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) override {
    return std::nullopt;
  }
  bool contains(const std::filesystem::path&, audio::stems::StemType) const override { return false; }
  bool tool_available() const override { return available_; }
  // Flips what tool_available and needs_download report: after true is passed they return true and
  // false.
  void set_tool_available(bool available) override { available_ = available; }
  bool needs_download() const override { return !available_; }
  core::Result<std::optional<StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                      std::size_t) override {
    return core::fail("Demucs not installed");
  }
  std::vector<StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }
  const audio::stems::DemucsDownloadStatus& download_status() const override { return status_; }
  bool download_running() const override { return false; }
  // Starts no job: the status becomes Failed within the call and stays so until
  // reset_download_status sets Idle.
  void start_download() override {
    status_ = audio::stems::download_status::Failed{"stem separation is not part of this build"};
  }
  DownloadPoll poll_download() override { return DownloadPoll::Running; }
  void reset_download_status() override { status_ = audio::stems::download_status::Idle{}; }
  core::Result<void> uninstall() override { return {}; }

 private:
  bool available_ = false;
  // Stays empty; it is a member because waiting_pads returns a reference that must outlive the
  // call.
  std::set<std::size_t> waiting_;
  audio::stems::DemucsDownloadStatus status_;
};

}  // namespace

bool StemSide::contains(const std::filesystem::path&, audio::stems::StemType) const { return false; }

const audio::stems::DemucsDownloadStatus& StemSide::download_status() const {
  // Static because a reference to it is returned; every instance using this default shares it.
  static const audio::stems::DemucsDownloadStatus idle;
  return idle;
}

std::unique_ptr<StemSide> unavailable_stem_side() { return std::make_unique<UnavailableStemSide>(); }

}  // namespace playback
