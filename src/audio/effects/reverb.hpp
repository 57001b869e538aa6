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
#include <span>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"
#include "core/saturating.hpp"

namespace audio::effects {

class StereoReverb {
 public:
  static constexpr std::size_t kCombCount = 8;

  explicit StereoReverb(std::uint32_t sample_rate);

  struct Output {
    float left;
    float right;
  };
  Output process(float in_left, float in_right) noexcept;

  // `pairs` interleaved stereo pairs in place: each pair becomes
  // dry x input + wet x reverb output, exactly as `process` and that mix
  // would make it sample by sample. The combs and all-passes run one after
  // the other over pieces of the block with their state in locals.
  void mix_pairs(float* samples, std::size_t pairs, float dry, float wet) noexcept;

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

  // Pairs per piece of `mix_pairs` (its scratch lives on the stack).
  static constexpr std::size_t kPiecePairs = 128;
  void mix_piece(float* samples, std::size_t pairs, float dry, float wet) noexcept;
  // Four combs over `count` mono inputs; `taps` gets the quarter of their
  // outputs' sum for each input.
  static void run_four_combs(Comb* combs, const float* mono, float* taps, std::size_t count) noexcept;
  static void run_allpass(Allpass& allpass, float* diffused, std::size_t count) noexcept;

  std::vector<Comb> combs_;
  std::vector<Allpass> allpasses_;
};

template <typename Inner>
class ReverbSource : public ChainStage<ReverbSource<Inner>, Inner> {
 public:
  static constexpr float kDryAtOrBelow = 0.001f;

  ReverbSource(Inner inner, SharedCells cells)
      : ChainStage<ReverbSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        reverb_(this->inner_.sample_rate()),
        tail_budget_(core::saturating_cast<std::uint64_t>(
            static_cast<double>(this->inner_.sample_rate()) * 2.5)),
        channels_(this->inner_.channels()) {}

  std::size_t process(std::span<float> out) noexcept {
    if (out.empty()) return 0;
    std::size_t written = 0;
    if (has_pending_) {
      has_pending_ = false;
      out[written++] = pending_;
    }
    if (written == out.size()) return written;
    const float wet = load_cell(cells_->reverb);
    const std::span<float> rest = out.subspan(written);
    if (channels_ == 1) return written + process_mono(rest, wet);
    if (channels_ == 2) return written + process_stereo(rest, wet);
    return written + this->inner_.process(rest);
  }

  std::optional<std::size_t> span_length() const noexcept {
    if (input_ended_) return core::clamp_cast<std::size_t>(tail_budget_);
    return this->inner_.span_length();
  }

  bool input_ended() const noexcept { return input_ended_; }
  std::uint64_t tail_budget() const noexcept { return tail_budget_; }
  const StereoReverb& reverb() const noexcept { return reverb_; }

 private:
  std::size_t process_mono(std::span<float> out, float wet) noexcept {
    std::size_t got = 0;
    if (!input_ended_) {
      got = this->inner_.process(out);
      if (got < out.size()) input_ended_ = true;
      if (wet > kDryAtOrBelow) {
        const float dry = 1.0f - wet;
        for (std::size_t i = 0; i < got; ++i) {
          const StereoReverb::Output o = reverb_.process(out[i], out[i]);
          out[i] = dry * out[i] + wet * (o.left + o.right) / 2.0f;
        }
      }
    }
    return got + tail(out.subspan(got), wet);
  }

  // Pairs in, pairs out: a block that ends on a left sample takes the
  // pair and holds the right sample back for the next block. An input that
  // ends between a pair counts its right sample as 0; the tail follows the
  // last pair.
  std::size_t process_stereo(std::span<float> out, float wet) noexcept {
    std::size_t written = 0;
    if (!input_ended_) {
      const std::size_t even = out.size() - out.size() % 2;
      const std::size_t got = this->inner_.process(out.first(even));
      written = got - got % 2;
      mix_pairs(out.data(), written / 2, wet);
      if (got < even) {
        input_ended_ = true;
        if (got % 2 == 1) {
          float pair[2] = {out[written], 0.0f};
          mix_pairs(pair, 1, wet);
          out[written++] = pair[0];
          out[written++] = pair[1];
        }
      } else if (even < out.size()) {
        float pair[2] = {0.0f, 0.0f};
        const std::size_t last = this->inner_.process(std::span<float>(pair, 2));
        if (last < 2) input_ended_ = true;
        if (last > 0) {
          mix_pairs(pair, 1, wet);
          out[written++] = pair[0];
          pending_ = pair[1];
          has_pending_ = true;
          return written;
        }
      }
    }
    return written + tail(out.subspan(written), wet);
  }

  void mix_pairs(float* samples, std::size_t pairs, float wet) noexcept {
    if (wet <= kDryAtOrBelow) return;
    reverb_.mix_pairs(samples, pairs, 1.0f - wet, wet);
  }

  // The tail after the input ended, into `out`. The budget counts output
  // samples, so a stereo step spends two. Once it ends it stays ended, even
  // if the wet share rises again.
  std::size_t tail(std::span<float> out, float wet) noexcept {
    std::size_t written = 0;
    while (written < out.size()) {
      if (tail_budget_ == 0 || wet <= kDryAtOrBelow) {
        tail_budget_ = 0;
        return written;
      }
      --tail_budget_;
      const StereoReverb::Output o = reverb_.process(0.0f, 0.0f);
      if (channels_ == 1) {
        out[written++] = wet * (o.left + o.right) / 2.0f;
        continue;
      }
      tail_budget_ = core::saturating_sub<std::uint64_t>(tail_budget_, 1);
      out[written++] = wet * o.left;
      if (written == out.size()) {
        pending_ = wet * o.right;
        has_pending_ = true;
        return written;
      }
      out[written++] = wet * o.right;
    }
    return written;
  }

  SharedCells cells_;
  StereoReverb reverb_;
  std::uint64_t tail_budget_;
  std::uint16_t channels_;
  bool input_ended_ = false;
  // The right sample of a stereo pair, returned at the next block.
  float pending_ = 0.0f;
  bool has_pending_ = false;
};

}  // namespace audio::effects
