#pragma once
// The four-letter tags of the sample kinds and their colours, one table for
// every list that marks samples by kind (the browser's badges, the search
// results, the stars list). Pure; any thread.

#include <string_view>

#include "tui/color.hpp"
#include "types/sample_type.hpp"

namespace ui {

struct SampleTypeTag {
  std::string_view text;  // "KICK", "SNRE", "HHAT", "1SHT"
  tui::Color color;
};

SampleTypeTag sample_type_tag(types::SampleType type);

// The kind as the interface names it: "Kick", "Snare", "Hihat", "One Shot".
std::string_view sample_type_display_name(types::SampleType type);

}  // namespace ui
