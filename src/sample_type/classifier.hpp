#pragma once
// The first guess of a sample's kind, from the words of its file name and of
// the two folders above it (kick, snare and hi-hat keywords with weights).
// The sample-type manager uses it for the files whose type it needs before
// analysis or the user gave one, and the decoder falls back on it. Pure: it
// reads no file, allocates nothing, and the same path always gives the same
// kind. Any thread.

#include <filesystem>

#include "types/sample_type.hpp"

namespace sample_type {

// Kick, Snare or Hihat when that class scores at least 4 (ties go to Hihat
// over Snare over Kick), else OneShot. Never fails.
types::SampleType guess_type_from_path(const std::filesystem::path& path);

}  // namespace sample_type
