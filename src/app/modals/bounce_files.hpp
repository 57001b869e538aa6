#pragma once
// Where a bounce writes its files and how they are named: the Bounces
// folder, the master file's free name for the minute it starts, the track
// and video names derived from the master's path, the path as the user sees
// it, and showing the folder afterwards. Main thread.
//
// Names from one master path "<d> bounce.wav":
//   tracks   "<d> bounce-CH1.wav" ... "<d> bounce-CH10.wav"
//   video    "<d> bounce-video.mp4"
// A base name "<d> bounce" (then "<d> bounce 2", "<d> bounce 3", ...) is
// free only when none of those twelve names exists, so a bounce without a
// master never overwrites the tracks or video of an earlier one.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/opener.hpp"

namespace app::modals::bounce {

// ~/Documents/Velko Zuzuzir/Bounces, or Velko Zuzuzir/Bounces below the
// current folder when the home folder is unknown.
std::filesystem::path bounces_folder();

// The local date and time as "%Y-%m-%d %H%M".
std::string bounce_stamp(std::chrono::system_clock::time_point now);

// The first free master path in `folder` for the stamp `stamp`:
// "{stamp} bounce.wav", else "{stamp} bounce {n}.wav" for n = 2, 3, ...
std::filesystem::path free_master_path(const std::filesystem::path& folder, std::string_view stamp);

// The file of channel `number` (1 to 10): "-CH{number}" before the last '.'
// of the master path's native text, or appended when it has none.
std::filesystem::path track_path(const std::filesystem::path& master, std::size_t number);
// The video beside the master: the text before the last '.' (all of it
// without one) followed by "-video.mp4".
std::filesystem::path video_path(const std::filesystem::path& master);

// `path` as text for display (bytes that are not valid text replaced), with
// a leading `home` text written as "~". The test compares text, so a home
// of /Users/ann turns /Users/anna/x into ~a/x.
std::string display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
// The same with the process's home folder.
std::string display_path(const std::filesystem::path& path);

// The folder that holds `path`: the path without its last component when
// that is a name, "." or ".."; else `path` itself.
std::filesystem::path containing_folder(const std::filesystem::path& path);

// Shows the folder holding `path` in the file manager, without waiting; a
// failure to start the opener is logged at debug level only.
void open_folder_containing(const std::filesystem::path& path, platform::Opener& opener);

}  // namespace app::modals::bounce
