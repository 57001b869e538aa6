/*
 * Looks up the label and hotkey of a sample source in one table indexed by the enum's value, and
 * words the reason why a source cannot be chosen.
 */
#include "app/source_selection_modal.hpp"

#include <array>

namespace app {
namespace {

struct SourceRow {
  std::string_view label;
  char32_t hotkey;
};

// Rows must stay in SampleSource order, since row() uses the value as the index: Splice is 6 and
// finds the seventh row.
constexpr std::array<SourceRow, 12> kSources{{
    {"Filesystem", U'f'},
    {"Starred Sounds", U'*'},
    {"Audio Record In", U'r'},
    {"Recordings", U'R'},
    {"Factory Packs", U'p'},
    {"Community Library", U'c'},
    {"Splice", U's'},
    {"Splice - Browse", U'S'},
    {"Ableton Library", U'a'},
    {"Logic Library", U'l'},
    {"Native Instruments", U'n'},
    {"Generate with AI", U'+'},
}};

// at() throws std::out_of_range for a value of 12 or more.
const SourceRow& row(SampleSource source) { return kSources.at(static_cast<std::size_t>(source)); }

}  // namespace

std::string_view source_label(SampleSource source) { return row(source).label; }

char32_t source_hotkey(SampleSource source) { return row(source).hotkey; }

std::string_view availability_text(SourceAvailability availability) {
  switch (availability) {
    case SourceAvailability::Available: return {};
    case SourceAvailability::NoneFound: return "(none found)";
    case SourceAvailability::NotFound: return "(not found)";
    case SourceAvailability::ComingSoon: return "(coming soon)";
  }
  return {};
}

}  // namespace app
