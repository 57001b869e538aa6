/*
 * Lists audio files in two ways: list_dir gives one folder's subfolders and audio files and fails
 * as a whole on the first error, while collect_audio_recursive walks a tree and skips what it
 * cannot read. Both take an entry's type without following symbolic links, so links are left out
 * and the walk cannot loop through one. Each sorts its result, list_dir by kind and name, the walk
 * by path key.
 */
#include "fs/listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/path.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

// Leaves bytes outside A-Z alone, so multi-byte UTF-8 characters pass through intact whatever the
// locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// -1, 0 or 1, comparing bytes as unsigned after `map`; a prefix comes first.
template <typename Map>
int compare_bytes(std::string_view a, std::string_view b, Map map) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and sort before "a" without this
    // cast.
    const auto x = static_cast<unsigned char>(map(a[i]));
    const auto y = static_cast<unsigned char>(map(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Names that differ only in case are settled by their raw bytes, so "Kick.wav" comes before
// "kick.wav" and the order does not depend on how the folder was read.
bool listing_order(const FsEntry& a, const FsEntry& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (const int folded = compare_bytes(a.name, b.name, ascii_lower); folded != 0) return folded < 0;
  return compare_bytes(a.name, b.name, [](char c) { return c; }) < 0;
}

FsEntry entry_for(const stdfs::path& path, EntryKind kind) {
  return FsEntry{.path = path, .name = core::file_name(path).value_or(""), .kind = kind};
}

core::Error read_dir_error(const stdfs::path& folder, std::error_code error) {
  return core::Error::from_os(fmt::format("read_dir({})", core::path_text(folder)), error);
}

}  // namespace

// The whole extension must match, in any case: "Kick.WAV" passes, "kick.wave" does not.
bool is_audio_file(const stdfs::path& path) {
  // Bytes that are not UTF-8 come back as U+FFFD, which no audio extension holds.
  const std::optional<std::string> extension = core::extension(path);
  if (!extension || extension->empty()) return false;
  constexpr std::array<std::string_view, 3> kAudioExtensions{"wav", "aif", "aiff"};
  return std::ranges::any_of(kAudioExtensions, [&](std::string_view audio) {
    return compare_bytes(*extension, audio, ascii_lower) == 0;
  });
}

core::Result<std::vector<FsEntry>> list_dir(const stdfs::path& folder) {
  std::error_code error;
  stdfs::directory_iterator entries(folder, error);
  if (error) return core::fail(read_dir_error(folder, error));

  std::vector<FsEntry> rows;
  for (const stdfs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return core::fail(read_dir_error(folder, error));
    const stdfs::file_status status = entries->symlink_status(error);
    if (error) return core::fail(read_dir_error(folder, error));
    if (stdfs::is_directory(status)) {
      rows.push_back(entry_for(entries->path(), EntryKind::Dir));
    } else if (stdfs::is_regular_file(status) && is_audio_file(entries->path())) {
      rows.push_back(entry_for(entries->path(), EntryKind::Audio));
    }
  }
  // An increment that fails turns the iterator into the end iterator, which leaves the loop before
  // its own check; without this test a listing cut short would pass as complete.
  if (error) return core::fail(read_dir_error(folder, error));
  std::ranges::stable_sort(rows, listing_order);
  return rows;
}

// Appends in the order the system returns entries; the caller sorts. An unreadable folder ends its
// own level only, and files already found stay in `out`.
void collect_audio_recursive_inner(const stdfs::path& folder, std::vector<FsEntry>& out) {
  std::error_code error;
  stdfs::directory_iterator entries(folder, error);
  if (error) return;
  for (const stdfs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return;
    std::error_code type_error;
    const stdfs::file_status status = entries->symlink_status(type_error);
    // Has its own error code, so one entry without a readable type is skipped and its siblings are
    // still visited.
    if (type_error) continue;
    if (stdfs::is_directory(status)) {
      collect_audio_recursive_inner(entries->path(), out);
    } else if (stdfs::is_regular_file(status) && is_audio_file(entries->path())) {
      out.push_back(entry_for(entries->path(), EntryKind::Audio));
    }
  }
}

// An unreadable `folder` gives an empty list, the same as one without audio files.
std::vector<FsEntry> collect_audio_recursive(const stdfs::path& folder) {
  std::vector<FsEntry> files;
  collect_audio_recursive_inner(folder, files);
  // Keys made once per file: a large tree would otherwise build two per comparison.
  std::vector<std::pair<core::PathKey, FsEntry>> keyed;
  keyed.reserve(files.size());
  // The key is built from file.path before the entry is moved: std::move is only a cast, and the
  // move itself happens inside emplace_back.
  for (FsEntry& file : files) keyed.emplace_back(core::PathKey(file.path), std::move(file));
  // Compares the keys alone, through the projection to `first`; FsEntry needs no ordering.
  std::ranges::sort(keyed, {}, &std::pair<core::PathKey, FsEntry>::first);
  files.clear();
  for (auto& [key, file] : keyed) files.push_back(std::move(file));
  return files;
}

}  // namespace fs
