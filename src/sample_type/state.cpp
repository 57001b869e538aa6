/*
 * Keeps, per file path, the sample's type and the settings made for it. A record starts small,
 * with an optional type and the overridden flag, and gets a whole SampleTypeEntry once a setting
 * is stored or find hands the entry out. From then on the whole entry alone counts and the small
 * fields are stale, so code that reads a record must look at `whole` first. Types are guessed from
 * the path only when asked for. The const methods get, find and entries may write such results
 * into records, so they are not plain reads where threads are concerned.
 */
#include "sample_type/state.hpp"

#include <string_view>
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

}  // namespace

// The whole entry is copied deeply, so a change to one copy's settings does not show in the other.
SampleTypeManager::Record::Record(const Record& other)
    : whole(other.whole ? std::make_unique<SampleTypeEntry>(*other.whole) : nullptr),
      type(other.type),
      overridden(other.overridden) {}

SampleTypeManager::Record& SampleTypeManager::Record::operator=(const Record& other) {
  // Builds the copy first and then moves it in, so a failed allocation leaves this record
  // unchanged. It needs Record's move assignment: without one this line would call itself without
  // end.
  if (this != &other) *this = Record(other);
  return *this;
}

std::optional<SampleTypeEntry> SampleTypeManager::Record::stands_for() const {
  if (whole) return *whole;
  // No type has been guessed yet, and there is no path here to guess from.
  if (!type) return std::nullopt;
  return entry_of_type(*type, overridden);
}

// A new record is left empty, so adding a file costs no guess.
SampleTypeManager::Record& SampleTypeManager::record_for(const std::filesystem::path& path) {
  return entries_.find_or_insert(path, [] { return Record{}; });
}

// The guess is kept in the record, so `path` must be the one the record is stored under. The
// overridden flag stays false, which lets a later decode replace the guess.
types::SampleType SampleTypeManager::type_of(Record& record, const std::filesystem::path& path) {
  if (record.whole) return record.whole->sample_type;
  if (!record.type) record.type = guess_type_from_path(path);
  return *record.type;
}

// The entry takes over the type and the flag held so far. It has its own heap allocation, so its
// address survives a move of the record.
SampleTypeEntry& SampleTypeManager::whole_entry(Record& record, const std::filesystem::path& path) {
  if (!record.whole) {
    record.whole = std::make_unique<SampleTypeEntry>(entry_of_type(type_of(record, path), record.overridden));
  }
  return *record.whole;
}

void SampleTypeManager::ensure_entry(const std::filesystem::path& path) { record_for(path); }

bool SampleTypeManager::ensure_entry_and_is_user_typed(const std::filesystem::path& path) {
  const Record& record = record_for(path);
  return record.whole ? record.whole->overridden : record.overridden;
}

types::SampleType SampleTypeManager::get(const std::filesystem::path& path) const {
  if (Record* record = entries_.find(path)) return type_of(*record, path);
  // An unknown path is guessed afresh on each call and not added to the map.
  return guess_type_from_path(path);
}

void SampleTypeManager::set_type(const std::filesystem::path& path, types::SampleType type) {
  Record& record = record_for(path);
  // Writes to whichever place counts, without building a whole entry just for a type.
  if (record.whole) {
    record.whole->sample_type = type;
    record.whole->overridden = true;
  } else {
    record.type = type;
    record.overridden = true;
  }
}

std::optional<bool> SampleTypeManager::get_loop_mode(const std::filesystem::path& path) const {
  const Record* record = entries_.find(path);
  // None stands for an unknown file as well as for a setting nobody made.
  return record && record->whole ? record->whole->loop_mode : std::nullopt;
}

void SampleTypeManager::set_loop_mode(const std::filesystem::path& path, bool loop_mode) {
  // A stored false differs from unset: it keeps record_full_decode from turning the loop on.
  entry_for_change(path).loop_mode = loop_mode;
}

types::WhenLoopEnds SampleTypeManager::get_when_loop_ends_or_default(const std::filesystem::path& path) const {
  const Record* record = entries_.find(path);
  const bool set = record && record->whole && record->whole->when_loop_ends;
  return set ? *record->whole->when_loop_ends : types::WhenLoopEnds::Stop;
}

void SampleTypeManager::set_when_loop_ends(const std::filesystem::path& path, types::WhenLoopEnds value) {
  entry_for_change(path).when_loop_ends = value;
}

std::optional<bool> SampleTypeManager::get_chop_gate(const std::filesystem::path& path) const {
  const Record* record = entries_.find(path);
  return record && record->whole ? record->whole->chop_gate : std::nullopt;
}

void SampleTypeManager::set_chop_gate(const std::filesystem::path& path, bool chop_gate) {
  entry_for_change(path).chop_gate = chop_gate;
}

std::optional<trim::TrimPoints> SampleTypeManager::get_trim_points(const std::filesystem::path& path) const {
  const Record* record = entries_.find(path);
  return record && record->whole ? record->whole->trim_points : std::nullopt;
}

std::optional<trim::ChopMarkers> SampleTypeManager::get_chop_markers(const std::filesystem::path& path) const {
  const Record* record = entries_.find(path);
  return record && record->whole ? record->whole->chop_markers : std::nullopt;
}

// The user's type beats the detected one, and the detected one beats the guess: a file guessed as
// Kick and detected as Snare becomes Snare, but one the user set to Hihat stays Hihat.
void SampleTypeManager::record_full_decode(const std::filesystem::path& path, types::SampleType detected,
                                           bool loop_found) {
  // A new record starts with the detected type, which spares the guess from the path.
  Record& record = entries_.find_or_insert(path, [detected] {
    Record made;
    made.type = detected;
    return made;
  });
  if (record.whole) {
    if (!record.whole->overridden) record.whole->sample_type = detected;
  } else if (!record.overridden) {
    record.type = detected;
  }
  // Finding no loop changes nothing. A loop that was found fills only an unset mode, and
  // saved_overrides then saves it just like one the user chose.
  if (loop_found) {
    SampleTypeEntry& entry = whole_entry(record, path);
    if (!entry.loop_mode) entry.loop_mode = true;
  }
}

// Even this const lookup builds the whole entry if there is none; get is the cheaper call when
// only the type is wanted.
const SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) const {
  Record* record = entries_.find(path);
  return record ? &whole_entry(*record, path) : nullptr;
}

SampleTypeEntry* SampleTypeManager::find(const std::filesystem::path& path) {
  Record* record = entries_.find(path);
  return record ? &whole_entry(*record, path) : nullptr;
}

// Leaves the overridden flag alone, so changing a setting does not make the type count as the
// user's.
SampleTypeEntry& SampleTypeManager::entry_for_change(const std::filesystem::path& path) {
  return whole_entry(record_for(path), path);
}

void SampleTypeManager::insert(const std::filesystem::path& path, SampleTypeEntry entry) {
  // Into the existing whole entry when there is one, so that it stays where
  // earlier finds pointed.
  Record& record = record_for(path);
  if (record.whole) {
    *record.whole = std::move(entry);
  } else {
    record.whole = std::make_unique<SampleTypeEntry>(std::move(entry));
  }
}

const SampleTypeManager::Map& SampleTypeManager::entries() const {
  // Fills in the missing types first, so that each record the caller walks over has one.
  entries_.for_each([](std::string_view key, Record& record) { type_of(record, std::filesystem::path(key)); });
  return entries_;
}

// Must run before the other restore methods: insert replaces the whole entry, so trim points
// already restored for the same path would be lost.
void SampleTypeManager::restore_overrides(PerFileMap<std::string> types) {
  for (auto& [path, name] : types) {
    const std::optional<types::SampleType> type = types::sample_type_from_stored_name(name);
    // A name that is not recognised is skipped, and the file is guessed like any other.
    if (type) insert(path, entry_of_type(*type, true));
  }
}

template <typename V, typename Set>
void SampleTypeManager::restore_values(PerFileMap<V> values, Set set) {
  // A path without a record gets one here, its type guessed from the path and not marked as the
  // user's.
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

// Collects only what must outlast the session: a file with a guessed type and a stored loop mode
// appears in loop_modes but not in sample_types.
SavedOverrides SampleTypeManager::saved_overrides() const {
  SavedOverrides saved;
  for (const Map::Element& element : entries_) {
    const Record& record = element.value;
    // The type can be read unchecked in this branch because set_type sets the flag and the type
    // together.
    if (!record.whole) {
      // A record without its whole entry holds no setting, only maybe the user's type.
      if (record.overridden) saved.sample_types.emplace(element.path(), std::string(types::stored_name(*record.type)));
      continue;
    }
    const SampleTypeEntry& entry = *record.whole;
    const std::filesystem::path path = element.path();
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
