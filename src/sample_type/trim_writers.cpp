// The trim view's per-file writers of SampleTypeManager: each changes one
// field of the file's entry in place.
#include "sample_type/state.hpp"

namespace sample_type {
namespace {

// The reference points into the entry itself, so the setters below change the stored value in
// place. Trim points made here start with both ends unset.
trim::TrimPoints& trim_points_of(SampleTypeEntry& entry) {
  if (!entry.trim_points) entry.trim_points.emplace();
  return *entry.trim_points;
}

}  // namespace

void SampleTypeManager::set_trim_start(const std::filesystem::path& path, std::uint64_t frame) {
  trim_points_of(entry_for_change(path)).start_sample = frame;
}

void SampleTypeManager::set_trim_end(const std::filesystem::path& path, std::uint64_t frame) {
  trim_points_of(entry_for_change(path)).end_sample = frame;
}

void SampleTypeManager::clear_trim_start(const std::filesystem::path& path) {
  // For a file without trim points this still creates them, with both ends unset, so they count as
  // a set value from then on.
  trim_points_of(entry_for_change(path)).start_sample.reset();
}

void SampleTypeManager::clear_trim_end(const std::filesystem::path& path) {
  trim_points_of(entry_for_change(path)).end_sample.reset();
}

void SampleTypeManager::set_chop_marker(const std::filesystem::path& path, std::size_t marker, std::uint64_t frame) {
  // Checked before the entry is looked up, so a marker of 10 or more creates no entry and never
  // indexes past the array.
  if (marker >= trim::kChopCount) return;
  SampleTypeEntry& entry = entry_for_change(path);
  if (!entry.chop_markers) entry.chop_markers.emplace();
  entry.chop_markers->markers[marker] = frame;
}

void SampleTypeManager::clear_chop_marker(const std::filesystem::path& path, std::size_t marker) {
  if (marker >= trim::kChopCount) return;
  SampleTypeEntry* entry = find(path);
  if (entry == nullptr || !entry->chop_markers) return;
  // The markers object stays set even when its last marker goes.
  entry->chop_markers->markers[marker].reset();
}

}  // namespace sample_type
