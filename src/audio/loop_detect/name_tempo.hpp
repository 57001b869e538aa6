#pragma once
// The tempo written in a sample's file and folder names ("drums_120bpm.wav",
// a folder "120 BPM", "kick 128.wav"). Part of the loop detector; pure, reads
// the path only as text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace audio::loop_detect {

// The lower-cased text that is searched: the file stem, a space, the parent
// folder's name, a space, the grandparent folder's name. A part that is
// missing, not a normal name or not valid UTF-8 is left out with its space.
std::string name_tempo_text(const std::filesystem::path& path);

// First a number of 40 to 250 standing before a "bpm" (spaces, hyphens and
// underscores between them allowed); else the first piece of the stem, split
// at spaces, hyphens, dots and underscores, of two or three characters that
// reads as a number of 60 to 200.
std::optional<std::uint32_t> tempo_from_name(const std::filesystem::path& path);

}  // namespace audio::loop_detect
