#pragma once
// The floating-point environment the program relies on. A shared library we
// link (SoundTouch) switches the x86 flush-to-zero and denormals-are-zero modes
// on for the whole process when it is loaded, which makes tiny numbers read
// and print as zero (settings and session values among them). The entry
// points call this first, so every thread they start inherits IEEE behaviour.

namespace core {

// Turns flush-to-zero and denormals-are-zero off for the calling thread.
void restore_ieee_denormals() noexcept;

// Flush-to-zero and denormals-are-zero on the calling thread for the
// guard's lifetime; the modes before it come back when it ends. The audio
// render callback runs under one: the filters and the reverb decay through
// the subnormal range after a sound stops, where x86 arithmetic is many
// times slower, and the difference (below 1e-37) cannot be heard. Scoped
// rather than set once, because a test's null device renders on the
// test's own thread, which must keep IEEE behaviour.
class FlushDenormals {
 public:
  FlushDenormals() noexcept;
  ~FlushDenormals();
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace core
