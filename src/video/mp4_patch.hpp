#pragma once
// Completes a few boxes of a finished MP4 from the in-process export, so
// that every exported video carries the same file-type box, complete track
// headers, the AVC configuration's High-profile fields and the long form of
// the sound's elementary-stream descriptor. The patch walks the box tree by
// the sizes it holds (never looking into the media data), grows the boxes
// that contain a grown box and moves the chunk offsets that point behind it.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.hpp"

namespace video {

// Patches `bytes` in place. Fails with "Malformed MP4 box: {}" (its type)
// when a box's size points outside its parent; `bytes` is then unchanged.
core::Result<void> patch_mp4_bytes(std::vector<std::uint8_t>& bytes);

// Patches the file at `path` in place, with the same result as
// patch_mp4_bytes on its bytes. When the movie box lies in front of the
// media data (as the in-process export writes it), only the boxes in front
// of the media data are read and the media data is moved through a small
// buffer by what they grew, so the memory used does not grow with the video;
// any other layout is patched whole in memory. Fails with "Failed to read MP4
// for patching: {}", "Failed to write patched MP4: {}" or "Malformed MP4
// box: {}" (the file is then unchanged, unless writing failed).
core::Result<void> patch_mp4_container(const std::filesystem::path& path);

// Appends a descriptor header: `tag`, three 0x80 continuation bytes, `length`.
void put_descr(std::vector<std::uint8_t>& out, std::uint8_t tag, std::uint8_t length);

}  // namespace video
