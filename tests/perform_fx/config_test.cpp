#include "perform_fx/config.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "json/document.hpp"
#include "json/write.hpp"

namespace {

using perform_fx::KeyBinding;
using perform_fx::PerformFxConfig;

KeyBinding binding_of(std::string key, std::string preset) {
  KeyBinding binding;
  binding.key = std::move(key);
  binding.preset_id = std::move(preset);
  return binding;
}

core::Result<PerformFxConfig> read(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  return perform_fx::read_perform_fx_config(json::Node(*document), notes);
}

TEST(PerformFxConfigJson, MissingKeysTakeTheirDefaults) {
  state::ReadNotes notes;
  const auto config = read(R"({"profiles": [{"id": "p", "name": "P",
      "bank_a": [{"key": "q", "preset_id": "stutter"}],
      "custom_presets": [{"id": "custom_stutter_1", "name": "S", "base_preset_id": "stutter"}]}]})",
                           notes);
  ASSERT_TRUE(config) << config.error().full_message();
  EXPECT_TRUE(config->enabled);
  EXPECT_EQ(config->active_bank, perform_fx::FxBank::A);
  EXPECT_EQ(config->default_threshold_ms, 250u);
  EXPECT_EQ(config->active_profile_id, std::nullopt);
  const KeyBinding& binding = config->profiles.at(0).bank_a.at(0);
  EXPECT_EQ(binding, binding_of("q", "stutter"));
  EXPECT_TRUE(config->profiles[0].bank_b.empty());
  const perform_fx::CustomPreset& preset = config->profiles[0].custom_presets.at(0);
  EXPECT_EQ(preset.division, perform_fx::FxDivision::Div1_8);
  EXPECT_EQ(preset.release_ms, 80u);
  EXPECT_EQ(preset.target, perform_fx::FxTarget::Master);
}

TEST(PerformFxConfigJson, EnumerationsByNameAndUnknownNamesByDefault) {
  state::ReadNotes notes;
  const auto config = read(R"({"active_bank": {"B": null}, "profiles": [{"id": "p", "name": "P", "bank_b": [
      {"key": "w", "preset_id": "x", "division": "Bar2", "quantize": "NextBar", "engagement": "AlwaysToggle",
       "target": "Master"},
      {"key": "e", "preset_id": "x", "division": "Bar4", "quantize": "Next4Bars", "engagement": "Sometimes",
       "target": "Channel"}]}]})",
                           notes);
  ASSERT_TRUE(config) << config.error().full_message();
  EXPECT_EQ(config->active_bank, perform_fx::FxBank::B);
  const auto& bank = config->profiles.at(0).bank_b;
  EXPECT_EQ(bank.at(0).division, perform_fx::FxDivision::Bar2);
  EXPECT_EQ(bank[0].quantize, perform_fx::FxQuantize::NextBar);
  EXPECT_EQ(static_cast<int>(perform_fx::FxQuantize::NextGrid), 1);
  EXPECT_EQ(bank[0].engagement, perform_fx::FxEngagement::AlwaysToggle);
  EXPECT_EQ(bank.at(1), binding_of("e", "x"));
  EXPECT_EQ(notes.size(), 4u);
}

TEST(PerformFxConfigJson, RejectedSections) {
  const std::string_view kCases[] = {
      R"({"profiles": [{"name": "P"}]})",
      R"({"profiles": [{"id": "p", "name": "P", "bank_a": [{"preset_id": "x"}]}]})",
      R"({"profiles": [{"id": "p", "name": "P", "custom_presets": [{"id": "c", "name": "C"}]}]})",
      R"({"profiles": [{"id": "p", "name": "P", "bank_a": [{"key": "q", "preset_id": "x", "attack_ms": -1}]}]})",
      R"({"profiles": [{"id": "p", "name": "P", "bank_a": [{"key": "q", "preset_id": "x", "attack_ms": 1.5}]}]})",
      R"({"profiles": [{"id": "p", "name": "P", "bank_a": [{"key": "q", "key": "r", "preset_id": "x"}]}]})",
      R"({"default_threshold_ms": 4294967296})",
      R"({"next_profile_id": -1})",
      R"({"division": 3, "profiles": [{"id": "p", "name": "P", "bank_a": [{"key": "q", "preset_id": "x", "division": 3}]}]})",
  };
  for (const std::string_view text : kCases) {
    SCOPED_TRACE(text);
    state::ReadNotes notes;
    EXPECT_FALSE(read(text, notes));
  }
}

TEST(PerformFxConfigJson, WetOverrideIsWrittenOnlyWhenPresentAndFinite) {
  KeyBinding binding = binding_of("q", "dub_echo");
  EXPECT_EQ(json::to_compact(binding).value(),
            R"({"key":"q","preset_id":"dub_echo","division":"Div1_8","quantize":"Off","engagement":"Intelligent",)"
            R"("attack_ms":50,"release_ms":80,"target":"Master"})");
  binding.wet_override = 0.5f;
  EXPECT_TRUE(json::to_compact(binding).value().ends_with(R"("target":"Master","wet_override":0.5})"));
  binding.wet_override = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(json::to_compact(binding).value().ends_with(R"("target":"Master"})"));
}

TEST(PerformFxConfigJson, WetOverrideNullOrBeyondTheFloatRangeReadsAsNone) {
  for (const std::string_view wet : {"null", "1e39"}) {
    SCOPED_TRACE(wet);
    state::ReadNotes notes;
    const auto config =
        read(fmt::format(R"({{"profiles": [{{"id": "p", "name": "P", "bank_a": [{{"key": "q", "preset_id": "x",
             "wet_override": {}}}]}}]}})",
                         wet),
             notes);
    ASSERT_TRUE(config) << config.error().full_message();
    EXPECT_EQ(config->profiles.at(0).bank_a.at(0).wet_override, std::nullopt);
  }
}

TEST(PerformFxConfigJson, AConfigRoundTrips) {
  PerformFxConfig config;
  config.active_bank = perform_fx::FxBank::B;
  config.next_profile_id = 3;
  config.active_profile_id = "profile_2";
  perform_fx::PerformFxProfile profile{.id = "profile_2", .name = "Live", .bank_a = {}, .bank_b = {}, .custom_presets = {}};
  KeyBinding binding = binding_of("F3", "custom_stutter_1");
  binding.quantize = perform_fx::FxQuantize::Next2Bars;
  binding.attack_ms = 0;
  binding.wet_override = 0.25f;
  profile.bank_a.push_back(binding);
  perform_fx::CustomPreset preset;
  preset.id = "custom_stutter_1";
  preset.name = "Mine";
  preset.base_preset_id = "stutter";
  preset.engagement = perform_fx::FxEngagement::AlwaysHold;
  profile.custom_presets.push_back(preset);
  config.profiles.push_back(profile);

  const std::string text = json::to_pretty(config).value();
  state::ReadNotes notes;
  const auto back = read(text, notes);
  ASSERT_TRUE(back) << back.error().full_message();
  EXPECT_EQ(*back, config);
}

}  // namespace
