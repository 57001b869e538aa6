/*
 * Switches two mode bits in the calling thread's SSE control register; on targets without SSE the
 * functions do nothing.
 */
#include "core/float_env.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace core {

namespace {

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

}  // namespace

void restore_ieee_denormals() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
#endif
}

FlushDenormals::FlushDenormals() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
  saved_ = _mm_getcsr();
  _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
}

FlushDenormals::~FlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
  // Writes back the whole saved register, so nested guards unwind in order and other changes made
  // meanwhile are undone.
  _mm_setcsr(saved_);
#endif
}

}  // namespace core
