/*
 * Builds a Hann window and runs a forward FFT through kissfft; magnitude reads the bins that the
 * last transform_real left in output_.
 */
#include "audio/analyze/fft.hpp"

#include <cmath>
#include <new>

namespace audio::analyze {

std::vector<float> hann_window(std::size_t size) {
  std::vector<float> window(size);
  // Dividing by size - 1 brings both ends down to zero: five points give about 0, 0.5, 1, 0.5, 0.
  const float last = static_cast<float>(size - 1);
  for (std::size_t i = 0; i < size; ++i) {
    window[i] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i) / last);
  }
  return window;
}

ForwardFft::ForwardFft(std::size_t size)
    : size_(size),
      plan_(kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr)),
      input_(size),
      output_(size) {
  if (plan_ == nullptr) throw std::bad_alloc();
}

ForwardFft::~ForwardFft() { kiss_fft_free(plan_); }

void ForwardFft::transform_real(std::span<const float> input) {
  // Every slot is rewritten, so no value of a longer earlier input survives in the padding.
  for (std::size_t i = 0; i < size_; ++i) {
    input_[i].r = i < input.size() ? input[i] : 0.0f;
    input_[i].i = 0.0f;
  }
  kiss_fft(plan_, input_.data(), output_.data());
}

float ForwardFft::magnitude(std::size_t k) const { return std::hypot(output_[k].r, output_[k].i); }

}  // namespace audio::analyze
