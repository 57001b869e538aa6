#pragma once
// The first guess of a sample's kind, from the words of its file name and of
// the two folders above it (kick, snare and hi-hat keywords with weights).
// The sample-type manager uses it for every file it has no entry for, and
// the decoder falls back on it. Pure: it reads no file; the same path always
// gives the same kind. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "types/sample_type.hpp"

namespace sample_type {

// Kick, Snare or Hihat when that class scores at least 4 (ties go to Hihat
// over Snare over Kick), else OneShot. Never fails.
types::SampleType guess_type_from_path(const std::filesystem::path& path);

// The same guesses, for one caller that guesses many files in turn (the
// sample-type manager over a folder listing): the words of the two folder
// names are read once while consecutive paths share their folder. Holds a
// copy of the last folder's text. Not thread-safe; give each owner its own.
class TypeGuesser {
 public:
  types::SampleType guess(const std::filesystem::path& path);

 private:
  std::optional<std::string> folder_;  // the text before the last file name's "/"
  std::uint32_t folder_keywords_ = 0;  // the keywords found in its last two names
};

}  // namespace sample_type
