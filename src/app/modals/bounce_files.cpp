/*
 * Picks an unused base name for a bounce and derives every other file name from the master's path.
 * A clock time becomes a stamp, and stamp and folder become a master path. The free-name test
 * builds its candidates with the same track_path and video_path that callers use, so the names
 * tested are the names handed out. Nothing is remembered between calls; what is taken is read from
 * the file system each time.
 */
#include "app/modals/bounce_files.hpp"

#include <fmt/format.h>

#include <ctime>
#include <system_error>

#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace app::modals::bounce {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::modals::bounce"};
// Must cover every channel number given to track_path, or an old track with a higher number would
// go unnoticed.
constexpr std::size_t kTrackCount = 10;

// Anything at all under that name, a dangling link included.
bool taken(const std::filesystem::path& path) {
  // A path whose status cannot be read counts as free; otherwise a folder that refuses every
  // look-up would keep free_master_path counting for ever.
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::filesystem::path::string_type native_of(std::string_view text) {
  return std::filesystem::path(std::string(text)).native();
}

// The master path's native text split at its last '.'.
std::filesystem::path with_suffix_before_dot(const std::filesystem::path& master,
                                             const std::filesystem::path::string_type& suffix, bool keep_rest) {
  // From "/b.c/x.wav", "-CH3" with keep_rest gives "/b.c/x-CH3.wav", and "-video.mp4" without it
  // gives "/b.c/x-video.mp4".
  const std::filesystem::path::string_type& text = master.native();
  const auto dot = text.rfind('.');
  if (dot == std::filesystem::path::string_type::npos) return std::filesystem::path(text + suffix);
  std::filesystem::path::string_type out = text.substr(0, dot) + suffix;
  if (keep_rest) out += text.substr(dot);
  return std::filesystem::path(out);
}

bool base_name_free(const std::filesystem::path& folder, const std::string& base) {
  const std::filesystem::path master = folder / (base + ".wav");
  if (taken(master) || taken(video_path(master))) return false;
  for (std::size_t number = 1; number <= kTrackCount; ++number) {
    if (taken(track_path(master, number))) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path bounces_folder() {
  const std::filesystem::path documents =
      platform::documents_dir().value_or(std::filesystem::path(std::string(platform::kAppFolderName)));
  return documents / "Bounces";
}

std::string bounce_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The stamp ends at the minute, so bounces within one minute share it and free_master_path
  // numbers them apart.
  if (::localtime_r(&seconds, &local) == nullptr) return "0000-00-00 0000";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H%M", &local);
  return std::string(text, length);
}

std::filesystem::path free_master_path(const std::filesystem::path& folder, std::string_view stamp) {
  std::string base = fmt::format("{} bounce", stamp);
  // Nothing is created here, so a second call before any file is written returns the same path.
  for (std::size_t n = 2; !base_name_free(folder, base); ++n) base = fmt::format("{} bounce {}", stamp, n);
  return folder / (base + ".wav");
}

std::filesystem::path track_path(const std::filesystem::path& master, std::size_t number) {
  return with_suffix_before_dot(master, native_of(fmt::format("-CH{}", number)), /*keep_rest=*/true);
}

std::filesystem::path video_path(const std::filesystem::path& master) {
  return with_suffix_before_dot(master, native_of("-video.mp4"), /*keep_rest=*/false);
}

std::string display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  const std::string text = core::from_utf8_lossy(path.native());
  if (!home) return text;
  const std::string home_text = core::from_utf8_lossy(home->native());
  // An empty home is a prefix of every text, so without this test each path would gain a leading
  // "~".
  if (home_text.empty() || !text.starts_with(home_text)) return text;
  return "~" + text.substr(home_text.size());
}

std::string display_path(const std::filesystem::path& path) { return display_path(path, platform::home_dir()); }

std::filesystem::path containing_folder(const std::filesystem::path& path) {
  // A trailing separator, as in "/a/b/", leaves no filename, and the path comes back whole.
  return path.has_filename() ? path.parent_path() : path;
}

void open_folder_containing(const std::filesystem::path& path, platform::Opener& opener) {
  const std::filesystem::path folder = containing_folder(path);
  if (auto opened = opener.open_folder(folder); !opened) {
    kLog.debug("Could not open {}: {}", core::from_utf8_lossy(folder.native()), opened.error().full_message());
  }
}

}  // namespace app::modals::bounce
