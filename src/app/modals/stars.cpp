/*
 * Turns the stored star paths into the dialog's entries, asking the file system about each one
 * anew, and hands the selected audio entry back as a path and a name.
 */
#include "app/modals/stars.hpp"

#include <system_error>

#include "core/utf8.hpp"

namespace app::modals::stars {
namespace {

namespace stdfs = std::filesystem;

// Component by component, so that "a/b/" names "b" rather than "".
std::string star_name(const stdfs::path& path) {
  std::optional<std::string> last;
  for (const stdfs::path& part : path) {
    const std::string& text = part.native();
    // "a/b/" ends in an empty component, which is skipped, so "b" remains. For "/" nothing remains
    // and the name becomes "unknown".
    if (text.empty() || part == path.root_directory()) continue;
    last = text;
  }
  if (!last || !core::is_valid_utf8(*last)) return "unknown";
  return *last;
}

std::optional<fs::EntryKind> star_kind(const stdfs::path& path) {
  // With an error code a missing or unreadable path yields no kind instead of an exception that
  // would end the whole list.
  std::error_code error;
  const stdfs::file_status status = stdfs::status(path, error);
  if (error) return std::nullopt;
  if (stdfs::is_directory(status)) return fs::EntryKind::Dir;
  if (stdfs::is_regular_file(status) && fs::is_audio_file(path)) return fs::EntryKind::Audio;
  return std::nullopt;
}

}  // namespace

std::vector<StarEntry> starred_entries(const std::vector<stdfs::path>& stars) {
  std::vector<StarEntry> entries;
  for (const stdfs::path& path : stars) {
    const std::optional<fs::EntryKind> kind = star_kind(path);
    if (!kind) continue;
    entries.push_back(StarEntry{path, star_name(path), *kind});
  }
  return entries;
}

std::optional<StarredSample> handle_stars_action(const StarsModalState& modal) {
  // The index is checked against the list before use, so an empty list or an outdated selection
  // gives none.
  if (!modal.selected || *modal.selected >= modal.entries.size()) return std::nullopt;
  const StarEntry& entry = modal.entries[*modal.selected];
  if (entry.kind != fs::EntryKind::Audio) return std::nullopt;
  return StarredSample{entry.path, entry.name};
}

}  // namespace app::modals::stars
