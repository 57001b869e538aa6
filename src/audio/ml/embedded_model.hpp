#pragma once
// The drum classifier's model, models/drum_classifier.onnx, built into the
// program as bytes (the build generates their definition from the file). Read
// only; any thread.

#include <cstdint>
#include <span>

namespace audio::ml {

std::span<const std::uint8_t> embedded_model();

}  // namespace audio::ml
