#include "playback/stem_side.hpp"

#include "logging/log.hpp"

namespace playback {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::stems"};

class UnavailableStemSide final : public StemSide {
 public:
  UnavailableStemSide() { kLog.warn("Demucs not found - stem separation will be unavailable"); }

  std::optional<StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) const override {
    return std::nullopt;
  }
  bool tool_available() const override { return available_; }
  void set_tool_available(bool available) override { available_ = available; }
  core::Result<std::optional<StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                      std::size_t) override {
    return core::fail("stem separation tool not installed");
  }
  std::vector<StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }

 private:
  bool available_ = false;
  std::set<std::size_t> waiting_;
};

}  // namespace

std::unique_ptr<StemSide> unavailable_stem_side() { return std::make_unique<UnavailableStemSide>(); }

}  // namespace playback
