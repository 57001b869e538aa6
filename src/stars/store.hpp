#pragma once
// The user's starred (favourite) sample files, kept for the whole run and in
// `stars.json` in the configuration folder: a JSON array of path strings in
// starring order. `bookmarks.json`, the file's earlier name, is read when
// `stars.json` is missing or unreadable, and never written.
//
// The application state owns one StarStore, loaded once at start-up; the
// browser's star key toggles and saves, the browser and the stars dialog read
// it. Main thread only. Log records carry the target
// "velko_sampler::stars::store".

#include <filesystem>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "core/path.hpp"
#include "fs/file_system.hpp"

namespace stars::store {

inline constexpr std::string_view kStarsFileName = "stars.json";
inline constexpr std::string_view kLegacyStarsFileName = "bookmarks.json";

class StarStore {
 public:
  // Loads `stars.json` from the configuration folder, falling back to
  // `bookmarks.json` there, then to no stars. Without a home folder the file
  // is the relative "stars.json" and there is no fallback. Never fails and
  // reports nothing.
  static StarStore load(const fs::FileSystem& files = fs::os_file_system());

  // The same with explicit files: `fallback` is read when `file` is missing
  // or unreadable.
  static StarStore load_from(const std::filesystem::path& file, const std::optional<std::filesystem::path>& fallback,
                             const fs::FileSystem& files = fs::os_file_system());

  // Stars `path` (appended at the end) when it is not starred; otherwise
  // removes every occurrence of it. Returns whether it is starred afterwards.
  // Paths compare component by component. Does not save.
  bool toggle(const std::filesystem::path& path);

  bool is_starred(const std::filesystem::path& path) const;

  // Writes the whole list to file_path(): "[", one string a line indented by
  // two spaces, "]", no final line feed ("[]" when empty). Paths that are not
  // valid UTF-8 stay starred for the run but are not written. The bytes go to
  // a flushed temporary file that is renamed over the old one, so a crash
  // leaves either the old list or the new one.
  //
  // When load() found a `stars.json` that it could not read, the first save
  // moves that file to `stars.json.bak` (with a warning) instead of
  // overwriting it, so the user's list can still be recovered by hand.
  //
  // Fails with the error of creating the folder, moving the unreadable file
  // aside, or writing the file; the list in memory stays as it is and the
  // next successful save writes it whole.
  [[nodiscard]] core::Result<void> save(const fs::FileSystem& files = fs::os_file_system());

  // Oldest first; a path may occur twice when the loaded file held it twice.
  const std::vector<std::filesystem::path>& stars() const { return stars_; }
  const std::filesystem::path& file_path() const { return file_path_; }

 private:
  explicit StarStore(std::filesystem::path file_path) : file_path_(std::move(file_path)) {}
  void assign(std::vector<std::filesystem::path> paths);
  core::Result<void> move_unreadable_file_aside(const fs::FileSystem& files);

  std::vector<std::filesystem::path> stars_;
  std::unordered_set<core::PathKey> star_set_;
  std::filesystem::path file_path_;
  // Set by loading when `stars.json` is a file that could not be read as a
  // list; cleared once it has been moved aside.
  bool unreadable_file_on_disk_ = false;
};

}  // namespace stars::store
