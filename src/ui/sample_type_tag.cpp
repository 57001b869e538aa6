/*
 * Turns a sample kind into its list badge and its display name through two plain switches. A value
 * outside the four listed kinds drops past the switch to the one-shot result, so both functions
 * return something for it.
 */
#include "ui/sample_type_tag.hpp"

namespace ui {

SampleTypeTag sample_type_tag(types::SampleType type) {
  switch (type) {
    case types::SampleType::Kick: return {"KICK", tui::rgb(255, 60, 60)};
    case types::SampleType::Snare: return {"SNRE", tui::rgb(255, 235, 80)};
    case types::SampleType::Hihat: return {"HHAT", tui::rgb(255, 165, 0)};
    case types::SampleType::OneShot: return {"1SHT", tui::rgb(80, 160, 255)};
  }
  return {"1SHT", tui::rgb(80, 160, 255)};
}

std::string_view sample_type_display_name(types::SampleType type) {
  switch (type) {
    case types::SampleType::Kick: return "Kick";
    case types::SampleType::Snare: return "Snare";
    case types::SampleType::Hihat: return "Hihat";
    case types::SampleType::OneShot: return "One Shot";
  }
  return "One Shot";
}

}  // namespace ui
