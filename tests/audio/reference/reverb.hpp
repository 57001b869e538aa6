#pragma once
// The pad chain's reverb: StereoReverb, eight damped comb filters (four per
// side) into two all-pass filters fed with the mono sum, and ReverbSource,
// the stage that mixes it in by the `reverb` wet share and plays a tail of at
// most sample rate x 2.5 output samples after its input ends. Mono and stereo
// voices only; other channel counts pass untouched and get no tail. While the
// wet share is 0.001 or less the reverb is not run at all.
//
// StereoReverb allocates its delay lines when built (main thread); process
// and the stage's next run on the audio render thread without allocating.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"
#include "core/saturating.hpp"

namespace reference_chain {

class StereoReverb {
 public:
  static constexpr std::size_t kCombCount = 8;

  explicit StereoReverb(std::uint32_t sample_rate);

  struct Output {
    float left;
    float right;
  };
  Output process(float in_left, float in_right) noexcept;

  // Delay lengths in samples, combs first, then the two all-passes.
  std::size_t comb_length(std::size_t comb) const noexcept { return combs_[comb].line.size(); }
  std::size_t allpass_length(std::size_t allpass) const noexcept {
    return allpasses_[allpass].line.size();
  }

 private:
  struct Comb {
    std::vector<float> line;
    std::size_t index = 0;
    float store = 0.0f;  // one-pole damping filter
  };
  struct Allpass {
    std::vector<float> line;
    std::size_t index = 0;
  };

  std::vector<Comb> combs_;
  std::vector<Allpass> allpasses_;
};

template <typename Inner>
class ReverbSource {
 public:
  static constexpr float kDryAtOrBelow = 0.001f;

  ReverbSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        reverb_(inner_.sample_rate()),
        tail_budget_(core::saturating_cast<std::uint64_t>(
            static_cast<double>(inner_.sample_rate()) * 2.5)),
        channels_(inner_.channels()) {}

  bool pull(float& sample) noexcept {
    if (has_pending_) {
      has_pending_ = false;
      sample = pending_;
      return true;
    }
    const float wet = load_cell(cells_->reverb);
    if (channels_ == 1) return pull_mono(sample, wet);
    if (channels_ == 2) return pull_stereo(sample, wet);
    return inner_.pull(sample);
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept {
    if (input_ended_) return core::clamp_cast<std::size_t>(tail_budget_);
    return inner_.span_length();
  }

  bool input_ended() const noexcept { return input_ended_; }
  std::uint64_t tail_budget() const noexcept { return tail_budget_; }
  const StereoReverb& reverb() const noexcept { return reverb_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  bool pull_mono(float& sample, float wet) noexcept {
    if (input_ended_ || !inner_.pull(sample)) {
      input_ended_ = true;
      return tail(sample, wet);
    }
    if (wet <= kDryAtOrBelow) return true;
    const StereoReverb::Output out = reverb_.process(sample, sample);
    sample = (1.0f - wet) * sample + wet * (out.left + out.right) / 2.0f;
    return true;
  }

  bool pull_stereo(float& sample, float wet) noexcept {
    float left;
    if (input_ended_ || !inner_.pull(left)) {
      input_ended_ = true;
      return tail(sample, wet);
    }
    // An input that ends between the pair counts its right sample as 0;
    // the end is noticed at the next pull.
    float right;
    if (!inner_.pull(right)) right = 0.0f;
    has_pending_ = true;
    if (wet <= kDryAtOrBelow) {
      pending_ = right;
      sample = left;
      return true;
    }
    const StereoReverb::Output out = reverb_.process(left, right);
    pending_ = (1.0f - wet) * right + wet * out.right;
    sample = (1.0f - wet) * left + wet * out.left;
    return true;
  }

  // The tail after the input ended. The budget counts output samples, so a
  // stereo step spends two. Once it ends it stays ended, even if the wet
  // share rises again.
  bool tail(float& sample, float wet) noexcept {
    if (tail_budget_ == 0 || wet <= kDryAtOrBelow) {
      tail_budget_ = 0;
      return false;
    }
    --tail_budget_;
    const StereoReverb::Output out = reverb_.process(0.0f, 0.0f);
    if (channels_ == 1) {
      sample = wet * (out.left + out.right) / 2.0f;
      return true;
    }
    pending_ = wet * out.right;
    has_pending_ = true;
    tail_budget_ = core::saturating_sub<std::uint64_t>(tail_budget_, 1);
    sample = wet * out.left;
    return true;
  }

  Inner inner_;
  SharedCells cells_;
  StereoReverb reverb_;
  std::uint64_t tail_budget_;
  std::uint16_t channels_;
  bool input_ended_ = false;
  // The right sample of a stereo pair, returned at the next request.
  float pending_ = 0.0f;
  bool has_pending_ = false;
};

}  // namespace reference_chain
