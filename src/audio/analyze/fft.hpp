#pragma once
// The forward transform and window that the sample analysis shares: the
// heuristic classifier (audio::analyze), the loop detector (audio::loop_detect)
// and the classifier's features (audio::ml). A ForwardFft is a plan of one size
// with its own buffers; each analysis call makes its own, so a plan is used by
// one thread at a time and nothing here is shared between threads.

#include <cstddef>
#include <span>
#include <vector>

#include <kiss_fft.h>

namespace audio::analyze {

// Twice pi as the nearest 32-bit float: the window formulas are single
// precision and their results depend on this exact value.
inline constexpr float kTwoPi = 6.2831855f;

// The symmetric Hann window of `size` points, w[i] = 0.5 − 0.5·cos(2π·i/(size−1)),
// computed in single precision. REQUIRES: size >= 2.
std::vector<float> hann_window(std::size_t size);

// An unscaled forward complex FFT of a fixed size (kissfft, single precision).
class ForwardFft {
 public:
  // REQUIRES: size >= 1.
  explicit ForwardFft(std::size_t size);
  ~ForwardFft();
  ForwardFft(const ForwardFft&) = delete;
  ForwardFft& operator=(const ForwardFft&) = delete;

  std::size_t size() const { return size_; }

  // Transforms a real signal (imaginary parts 0). `input` may be shorter than
  // size(); the missing values count as 0. The spectrum replaces the previous
  // one. REQUIRES: input.size() <= size().
  void transform_real(std::span<const float> input);

  // Of the last transform: bin `k`'s squared magnitude re² + im², and its
  // magnitude |X|. REQUIRES: k < size().
  float power(std::size_t k) const {
    const kiss_fft_cpx& bin = output_[k];
    return bin.r * bin.r + bin.i * bin.i;
  }
  float magnitude(std::size_t k) const;

 private:
  std::size_t size_;
  kiss_fft_cfg plan_;
  std::vector<kiss_fft_cpx> input_;
  std::vector<kiss_fft_cpx> output_;
};

}  // namespace audio::analyze
