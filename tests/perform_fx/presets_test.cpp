/*
 * Checks the built-in effect presets as a table and through their lookup. One test walks the
 * entries for rules they must all meet, another tries ids that must and must not be found, and the
 * last pins chosen values. The tests share nothing but the constant table, so they can run in any
 * order.
 */
#include "perform_fx/presets.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using perform_fx::presets::BUILT_IN_PRESETS;
using perform_fx::presets::FxKind;
using perform_fx::presets::preset_by_id;

TEST(PerformFxPresets, EveryKindMatchesItsParametersAndIdsAreUnique) {
  std::set<std::string_view> ids;
  for (const auto& preset : BUILT_IN_PRESETS) {
    SCOPED_TRACE(std::string(preset.id));
    // The variant's alternatives must stand in the same order as the FxKind enumerators, since the
    // index of one is compared with the number of the other.
    EXPECT_EQ(preset.params.index(), static_cast<std::size_t>(preset.kind));
    // insert reports false in second for an id already seen.
    EXPECT_TRUE(ids.insert(preset.id).second);
    EXPECT_FALSE(preset.name.empty());
    EXPECT_FALSE(preset.tags().empty());
  }
  // Catches a kind added without a parameter type, or the reverse, even when no preset uses it
  // yet.
  EXPECT_EQ(std::variant_size_v<perform_fx::presets::FxPresetParams>, perform_fx::presets::kFxKindCount);
}

TEST(PerformFxPresets, LookupIsExactAndLeavesCustomIdsAlone) {
  const auto* stutter = preset_by_id("stutter");
  ASSERT_NE(stutter, nullptr);
  // Compares addresses: the lookup returns the table's own entry, and moving the preset within the
  // table fails here.
  EXPECT_EQ(stutter, &BUILT_IN_PRESETS[5]);
  EXPECT_EQ(stutter->name, "Stutter");
  EXPECT_EQ(stutter->kind, FxKind::BeatRepeat);
  EXPECT_EQ(stutter->division, perform_fx::FxDivision::Div1_16);
  EXPECT_EQ(stutter->quantize, perform_fx::FxQuantize::NextGrid);
  // Neither case nor a trailing space is forgiven, and a custom id gives null rather than a near
  // match.
  for (const std::string_view id : {"Stutter", "", "custom_stutter_1", "stutter "}) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(preset_by_id(id), nullptr);
  }
  EXPECT_EQ(perform_fx::presets::preset_index("soft_duck"), 22u);
}

TEST(PerformFxPresets, TheTableHoldsTheShippedValues) {
  // The first preset is what a new binding editor starts from.
  const auto& first = BUILT_IN_PRESETS.front();
  EXPECT_EQ(first.id, "lofi_repeat");
  EXPECT_EQ(first.attack_ms, 30u);
  EXPECT_EQ(first.release_ms, 80u);
  EXPECT_EQ(first.division, perform_fx::FxDivision::Div1_8);

  const auto* siren = preset_by_id("robot_beep");
  ASSERT_NE(siren, nullptr);
  // std::get throws when the preset holds another kind's parameters, so a wrong kind fails the
  // test too.
  const auto& params = std::get<perform_fx::presets::Siren>(siren->params);
  EXPECT_EQ(params.wave, "square");
  EXPECT_FLOAT_EQ(params.rate_hz, 8.0f);

  const auto* hall = preset_by_id("hall_throw");
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(std::get<perform_fx::presets::Reverb>(hall->params).size, "medium");
  EXPECT_FLOAT_EQ(hall->wet, 0.6f);
  EXPECT_EQ(hall->release_ms, 200u);
  EXPECT_EQ(perform_fx::presets::label(hall->category), "Space");

  const auto* halftime = preset_by_id("halftime");
  ASSERT_NE(halftime, nullptr);
  EXPECT_TRUE(std::get<perform_fx::presets::Halftime>(halftime->params).grid_sync);
  EXPECT_EQ(halftime->engagement, perform_fx::FxEngagement::AlwaysHold);

  EXPECT_EQ(BUILT_IN_PRESETS.back().id, "soft_duck");
  EXPECT_EQ(perform_fx::presets::label(BUILT_IN_PRESETS.back().category), "Utility");
  EXPECT_FLOAT_EQ(std::get<perform_fx::presets::Duck>(BUILT_IN_PRESETS.back().params).level_db, -12.0f);
}

}  // namespace
