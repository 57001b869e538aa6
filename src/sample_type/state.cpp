#include "sample_type/state.hpp"

#include <utility>


namespace sample_type {
namespace {

SampleTypeEntry entry_of_type(types::SampleType type, bool overridden) {
  SampleTypeEntry entry;
  entry.sample_type = type;
  entry.overridden = overridden;
  return entry;
}

}  // namespace

SampleTypeEntry SampleTypeManager::guessed_entry(const std::filesystem::path& path) {
  return entry_of_type(guesser_.guess(path), false);
}

void SampleTypeManager::ensure_entry(const std::filesystem::path& path) { entry_for_change(path); }

types::SampleType SampleTypeManager::get(const std::filesystem::path& path) const {
  if (const SampleTypeEntry* entry = find(path)) return entry->sample_type;
  return guess_type_from_path(path);
}

void SampleTypeManager::set_type(const std::filesystem::path& path, types::SampleType type) {
  SampleTypeEntry& entry = entries_.find_or_insert(path, [] { return SampleTypeEntry{}; });
  entry.sample_type = type;
  entry.overridden = true;
}

std::optional<bool> SampleTypeManager::get_loop_mode(const std::filesystem::path& path) const {
  const SampleTypeEntry* entry = find(path);
  return entry ? entry->loop_mode : std::nullopt;
}

void SampleTypeManager::set_loop_mode(const std::filesystem::path& path, bool loop_mode) {
  entry_for_change(path).loop_mode = loop_mode;
}

types::WhenLoopEnds SampleTypeManager::get_when_loop_ends_or_default(const std::filesystem::path& path) const {
  const SampleTypeEntry* entry = find(path);
  return entry && entry->when_loop_ends ? *entry->when_loop_ends : types::WhenLoopEnds::Stop;
}

void SampleTypeManager::set_when_loop_ends(const std::filesystem::path& path, types::WhenLoopEnds value) {
  entry_for_change(path).when_loop_ends = value;
}

std::optional<bool> SampleTypeManager::get_chop_gate(const std::filesystem::path& path) const {
  const SampleTypeEntry* entry = find(path);
  return entry ? entry->chop_gate : std::nullopt;
}

void SampleTypeManager::set_chop_gate(const std::filesystem::path& path, bool chop_gate) {
  entry_for_change(path).chop_gate = chop_gate;
}

std::optional<trim::TrimPoints> SampleTypeManager::get_trim_points(const std::filesystem::path& path) const {
  const SampleTypeEntry* entry = find(path);
  return entry ? entry->trim_points : std::nullopt;
}

std::optional<trim::ChopMarkers> SampleTypeManager::get_chop_markers(const std::filesystem::path& path) const {
  const SampleTypeEntry* entry = find(path);
  return entry ? entry->chop_markers : std::nullopt;
}

void SampleTypeManager::record_full_decode(const std::filesystem::path& path, types::SampleType detected,
                                           bool loop_found) {
  SampleTypeEntry& entry = entries_.find_or_insert(path, [&] { return entry_of_type(detected, false); });
  if (!entry.overridden) entry.sample_type = detected;
  if (loop_found && !entry.loop_mode) entry.loop_mode = true;
}

const SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) const { return entries_.find(path); }

SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) { return entries_.find(path); }

SampleTypeEntry& SampleTypeManager::entry_for_change(const std::filesystem::path& path) {
  return entries_.find_or_insert(path, [&] { return guessed_entry(path); });
}

void SampleTypeManager::insert(const std::filesystem::path& path, SampleTypeEntry entry) {
  entries_.insert_or_assign(path, std::move(entry));
}

void SampleTypeManager::restore_overrides(PerFileMap<std::string> types) {
  for (auto& [path, name] : types) {
    const std::optional<types::SampleType> type = types::sample_type_from_stored_name(name);
    if (type) insert(path, entry_of_type(*type, true));
  }
}

template <typename V, typename Set>
void SampleTypeManager::restore_values(PerFileMap<V> values, Set set) {
  for (auto& [path, value] : values) set(entry_for_change(path), std::move(value));
}

void SampleTypeManager::restore_loop_overrides(PerFileMap<bool> loop_modes) {
  restore_values(std::move(loop_modes), [](SampleTypeEntry& e, bool v) { e.loop_mode = v; });
}

void SampleTypeManager::restore_trim_overrides(PerFileMap<trim::TrimPoints> trims) {
  restore_values(std::move(trims), [](SampleTypeEntry& e, trim::TrimPoints v) { e.trim_points = v; });
}

void SampleTypeManager::restore_chop_overrides(PerFileMap<trim::ChopMarkers> chops) {
  restore_values(std::move(chops), [](SampleTypeEntry& e, trim::ChopMarkers v) { e.chop_markers = v; });
}

void SampleTypeManager::restore_when_loop_ends_overrides(PerFileMap<types::WhenLoopEnds> values) {
  restore_values(std::move(values), [](SampleTypeEntry& e, types::WhenLoopEnds v) { e.when_loop_ends = v; });
}

void SampleTypeManager::restore_chop_gate_overrides(PerFileMap<bool> chop_gates) {
  restore_values(std::move(chop_gates), [](SampleTypeEntry& e, bool v) { e.chop_gate = v; });
}

SavedOverrides SampleTypeManager::saved_overrides() const {
  SavedOverrides saved;
  for (const auto& [key, entry] : entries_) {
    const std::filesystem::path path = key.path();
    if (entry.overridden) saved.sample_types.emplace(path, std::string(types::stored_name(entry.sample_type)));
    if (entry.loop_mode) saved.loop_modes.emplace(path, *entry.loop_mode);
    if (entry.trim_points) saved.trim_points.emplace(path, *entry.trim_points);
    // Markers that are all unset carry nothing worth restoring.
    if (entry.chop_markers && entry.chop_markers->has_any()) saved.chop_markers.emplace(path, *entry.chop_markers);
    if (entry.when_loop_ends) saved.when_loop_ends.emplace(path, *entry.when_loop_ends);
    if (entry.chop_gate) saved.chop_gates.emplace(path, *entry.chop_gate);
  }
  return saved;
}

}  // namespace sample_type
