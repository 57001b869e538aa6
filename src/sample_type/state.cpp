#include "sample_type/state.hpp"

#include <utility>

#include "sample_type/classifier.hpp"

namespace sample_type {
namespace {

SampleTypeEntry entry_of_type(types::SampleType type, bool overridden) {
  SampleTypeEntry entry;
  entry.sample_type = type;
  entry.overridden = overridden;
  return entry;
}

SampleTypeEntry guessed_entry(const std::filesystem::path& path) {
  return entry_of_type(guess_type_from_path(path), false);
}

}  // namespace

void SampleTypeManager::ensure_entry(const std::filesystem::path& path) { entry_for_change(path); }

types::SampleType SampleTypeManager::get(const std::filesystem::path& path) const {
  if (const SampleTypeEntry* entry = find(path)) return entry->sample_type;
  return guess_type_from_path(path);
}

void SampleTypeManager::set_type(const std::filesystem::path& path, types::SampleType type) {
  const auto [slot, inserted] = entries_.try_emplace(core::PathKey(path));
  slot->second.sample_type = type;
  slot->second.overridden = true;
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
  const auto [slot, inserted] = entries_.try_emplace(core::PathKey(path), entry_of_type(detected, false));
  SampleTypeEntry& entry = slot->second;
  if (!entry.overridden) entry.sample_type = detected;
  if (loop_found && !entry.loop_mode) entry.loop_mode = true;
}

const SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) const {
  const auto found = entries_.find(core::PathKey(path));
  return found == entries_.end() ? nullptr : &found->second;
}

SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) {
  const auto found = entries_.find(core::PathKey(path));
  return found == entries_.end() ? nullptr : &found->second;
}

SampleTypeEntry& SampleTypeManager::entry_for_change(const std::filesystem::path& path) {
  core::PathKey key(path);
  if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
  return entries_.emplace(std::move(key), guessed_entry(path)).first->second;
}

void SampleTypeManager::insert(const std::filesystem::path& path, SampleTypeEntry entry) {
  entries_.insert_or_assign(core::PathKey(path), std::move(entry));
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
