#pragma once
// What the program knows about each sample file it has dealt with: its kind
// (guessed, detected by analysis, or chosen by the user) and how it is to be
// played (loop mode, what happens when a loop ends, chop gate, trim points,
// chop markers). One manager lives in the application state for the whole
// program and is replaced when a session is applied. Playback, pad
// triggering and loop replay read it; the browser, pads, channel-detail and
// trim handlers and the arrival of full decodes write it; the user-set
// values travel in the session as six per-file maps.
//
// Files are keyed by core::PathKey: a doubled or trailing separator and a
// "." inside the path name the same file; ".." and links are not resolved,
// and case matters. Entries are never removed. Looking a file up does not
// allocate (the browser's folder prefetch looks up every file it lists);
// only a new entry copies its path. Main thread only.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/path_table.hpp"
#include "sample_type/classifier.hpp"
#include "trim/points.hpp"
#include "types/sample_type.hpp"
#include "types/when_loop_ends.hpp"

namespace sample_type {

struct SampleTypeEntry {
  types::SampleType sample_type = types::SampleType::OneShot;
  bool overridden = false;  // the user chose the type; analysis never replaces it
  std::optional<bool> loop_mode;  // callers read none as off
  std::optional<types::WhenLoopEnds> when_loop_ends;
  std::optional<bool> chop_gate;  // callers read none as off
  std::optional<trim::TrimPoints> trim_points;
  std::optional<trim::ChopMarkers> chop_markers;

  friend bool operator==(const SampleTypeEntry&, const SampleTypeEntry&) = default;
};

template <typename V>
using PerFileMap = std::map<std::filesystem::path, V>;

// The six per-file maps the session stores (the same types as the session
// state's fields).
struct SavedOverrides {
  PerFileMap<std::string> sample_types;  // stored type names of user-set types
  PerFileMap<bool> loop_modes;
  PerFileMap<trim::TrimPoints> trim_points;
  PerFileMap<trim::ChopMarkers> chop_markers;  // only markers that hold at least one marker
  PerFileMap<types::WhenLoopEnds> when_loop_ends;
  PerFileMap<bool> chop_gates;

  friend bool operator==(const SavedOverrides&, const SavedOverrides&) = default;
};

class SampleTypeManager {
 public:
  using Map = core::PathTable<SampleTypeEntry>;

  // Creates the entry with the guessed type when the file has none.
  void ensure_entry(const std::filesystem::path& path);

  // The entry's type; without an entry the guess for the path (no entry is made).
  types::SampleType get(const std::filesystem::path& path) const;

  // The user's choice: sets the type and marks it overridden. A missing
  // entry is created with this type (no guess is made).
  void set_type(const std::filesystem::path& path, types::SampleType type);

  std::optional<bool> get_loop_mode(const std::filesystem::path& path) const;
  void set_loop_mode(const std::filesystem::path& path, bool loop_mode);
  // Stop when the file has no value.
  types::WhenLoopEnds get_when_loop_ends_or_default(const std::filesystem::path& path) const;
  void set_when_loop_ends(const std::filesystem::path& path, types::WhenLoopEnds value);
  std::optional<bool> get_chop_gate(const std::filesystem::path& path) const;
  void set_chop_gate(const std::filesystem::path& path, bool chop_gate);
  std::optional<trim::TrimPoints> get_trim_points(const std::filesystem::path& path) const;
  std::optional<trim::ChopMarkers> get_chop_markers(const std::filesystem::path& path) const;

  // A full decode's result: the detected type replaces the entry's type
  // unless the user chose one (a missing entry is created with the detected
  // type, not the guess); when a loop was found and the loop mode has no
  // value, it becomes true, which from then on counts as set and is saved.
  void record_full_decode(const std::filesystem::path& path, types::SampleType detected, bool loop_found);

  // Direct access for the writers that change one field in place (the trim
  // view, chop markers): the entry, or none.
  const SampleTypeEntry* find(const std::filesystem::path& path) const;
  SampleTypeEntry* find(const std::filesystem::path& path);
  // The entry, created first (with the guessed type) when missing.
  SampleTypeEntry& entry_for_change(const std::filesystem::path& path);
  // Inserts a whole entry, replacing any entry of the path.
  void insert(const std::filesystem::path& path, SampleTypeEntry entry);
  const Map& entries() const { return entries_; }
  void prefetch(const std::filesystem::path& path) const { entries_.prefetch(path); }

  // Restoring a saved session, on a new manager, in this order. Types:
  // exactly "KICK", "SNARE", "HIHAT" or "ONE_SHOT" insert a whole new entry
  // marked overridden (other names are skipped without a message). Each
  // later map sets its one value on the file's entry, creating the entry
  // with the guessed type when missing.
  void restore_overrides(PerFileMap<std::string> types);
  void restore_loop_overrides(PerFileMap<bool> loop_modes);
  void restore_trim_overrides(PerFileMap<trim::TrimPoints> trims);
  void restore_chop_overrides(PerFileMap<trim::ChopMarkers> chops);
  void restore_when_loop_ends_overrides(PerFileMap<types::WhenLoopEnds> values);
  void restore_chop_gate_overrides(PerFileMap<bool> chop_gates);

  // The six maps of the session: user-set types by stored name, every set
  // value, and chop markers only when at least one marker is set. Guessed
  // and detected types are not saved.
  SavedOverrides saved_overrides() const;

 private:
  template <typename V, typename Set>
  void restore_values(PerFileMap<V> values, Set set);
  SampleTypeEntry guessed_entry(const std::filesystem::path& path);

  Map entries_;
  TypeGuesser guesser_;  // for the entries made with a guessed type
};

}  // namespace sample_type
