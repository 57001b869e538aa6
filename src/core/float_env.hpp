#pragma once
// The floating-point environment the program relies on. A shared library we
// link (SoundTouch) switches the x86 flush-to-zero and denormals-are-zero modes
// on for the whole process when it is loaded, which makes tiny numbers read
// and print as zero (settings and session values among them). The entry
// points call this first, so every thread they start inherits IEEE behaviour.

namespace core {

// Turns flush-to-zero and denormals-are-zero off for the calling thread.
void restore_ieee_denormals() noexcept;

}  // namespace core
