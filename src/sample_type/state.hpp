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
// Files are keyed as core::PathKey keys them: a doubled or trailing
// separator and a "." inside the path name the same file; ".." and links are
// not resolved, and case matters. Entries are never removed. Main thread only.
//
// The browser's folder prefetch gives every file of a listing its entry, so
// an entry costs little until it is used: looking a file up allocates
// nothing, the guess from the file's path is made when its type is first
// needed, and the room for the per-file settings is made when a setting is
// written or the entry is handed out (find, entry_for_change). None of this
// changes an answer; the const getters may settle a guess on the way.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/path_table.hpp"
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
  struct Record;

 public:
  using Map = core::PathTable<Record>;

  // Creates the entry with the guessed type when the file has none.
  void ensure_entry(const std::filesystem::path& path);
  // The same, telling in the same lookup whether the user chose the file's
  // type (the folder prefetch skips those files).
  bool ensure_entry_and_is_user_typed(const std::filesystem::path& path);
  // Room for entries of `count` files in all, made at once; for a caller
  // about to ensure the entries of that many files.
  void reserve(std::size_t count) { entries_.reserve(count); }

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

  // The trim view's writers (trim_writers.cpp). A setter makes the file's
  // entry first (with the guessed type) and changes one field: the other end
  // of the trim points and the other markers stay as they were, and unset
  // trim points or markers count as all unset.
  void set_trim_start(const std::filesystem::path& path, std::uint64_t frame);
  void set_trim_end(const std::filesystem::path& path, std::uint64_t frame);
  // These leave the trim points set, with that end unset.
  void clear_trim_start(const std::filesystem::path& path);
  void clear_trim_end(const std::filesystem::path& path);
  // Marker `marker` (0 to 9; a larger one changes nothing) at `frame`.
  void set_chop_marker(const std::filesystem::path& path, std::size_t marker, std::uint64_t frame);
  // Unsets a marker of a file whose markers are set; creates no entry.
  void clear_chop_marker(const std::filesystem::path& path, std::size_t marker);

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
  // Every file's record, for comparing and counting; each type is guessed
  // first where it was still open, so equal managers compare equal.
  const Map& entries() const;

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
  // One file's entry. Until its whole entry is made, the record holds the
  // type alone: none until guessed, or the type set or detected.
  struct Record {
    std::unique_ptr<SampleTypeEntry> whole;  // once made, the file's only truth
    std::optional<types::SampleType> type;   // without `whole`
    bool overridden = false;                 // without `whole`: the user chose `type`

    Record() = default;
    Record(const Record& other);
    Record& operator=(const Record& other);
    Record(Record&&) noexcept = default;
    Record& operator=(Record&&) noexcept = default;

    // The entry the record stands for; none while its type is open.
    std::optional<SampleTypeEntry> stands_for() const;
    // Records of one path are compared, so two open guesses are equal;
    // entries() settles guesses before anyone compares.
    friend bool operator==(const Record& a, const Record& b) { return a.stands_for() == b.stands_for(); }
  };

  // The file's record, a new one with its type still open when missing.
  Record& record_for(const std::filesystem::path& path);
  // The record's type, guessing it from `path` (its file) when still open.
  static types::SampleType type_of(Record& record, const std::filesystem::path& path);
  // The record's whole entry, made now when missing.
  static SampleTypeEntry& whole_entry(Record& record, const std::filesystem::path& path);
  template <typename V, typename Set>
  void restore_values(PerFileMap<V> values, Set set);

  // Mutable: the const getters settle guesses and make whole entries to
  // hand out, which changes no answer.
  mutable Map entries_;
};

}  // namespace sample_type
