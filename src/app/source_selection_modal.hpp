#pragma once
// The sample-source list's record and its source table. Enter or a digit on
// an empty pad opens the list for that channel; the list's keys move the
// cursor and choose a source, drawing reads it. The table is the one place
// that knows each source's label and hotkey, in the order in which the list
// is built. Plain values; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

// Declared in table order: the drawing's kind numbers 0 to 11.
enum class SampleSource : std::uint8_t {
  Filesystem,
  StarredSounds,
  AudioRecordIn,
  Recordings,
  FactoryPacks,
  CommunityLibrary,
  Splice,
  SpliceBrowse,
  AbletonLibrary,
  LogicLibrary,
  NativeInstruments,
  GenerateWithAi,
};

// Only Available entries can be chosen; the others are listed with the
// reason after their label.
enum class SourceAvailability : std::uint8_t { Available, NoneFound, NotFound, ComingSoon };

struct SourceEntry {
  SampleSource source = SampleSource::Filesystem;
  SourceAvailability availability = SourceAvailability::Available;
  friend bool operator==(const SourceEntry&, const SourceEntry&) = default;
};

// The open list ("/source-selection"): its entries in display order, the
// channel (0 to 9) it was opened for and the cursor (an index into entries).
struct SourceSelectionState {
  std::vector<SourceEntry> entries;
  std::uint8_t channel = 0;
  std::size_t cursor = 0;
  friend bool operator==(const SourceSelectionState&, const SourceSelectionState&) = default;
};

// "Filesystem", "Starred Sounds", ... "Generate with AI".
std::string_view source_label(SampleSource source);
// The key that picks the source: 'f', '*', 'r', 'R', 'p', 'c', 's', 'S',
// 'a', 'l', 'n', '+'.
char32_t source_hotkey(SampleSource source);
// The text after an unavailable entry's label: "(none found)", "(not
// found)", "(coming soon)"; empty for Available.
std::string_view availability_text(SourceAvailability availability);

}  // namespace app
