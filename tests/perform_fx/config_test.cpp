/*
 * Checks the performance-effect configuration first as JSON and then as a value in memory. Text
 * goes through read, which parses it and passes the root node to the config reader, with remarks
 * collected in the notes. Absent optional keys and unknown enumeration names fall back to
 * defaults, while a missing required key, a number of the wrong kind or range and a repeated key
 * fail the whole read. The later tests build configs by hand and follow the active profile id and
 * bank to the bindings in force, then check the label and length tables.
 */
#include "perform_fx/config.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/document.hpp"
#include "json/write.hpp"

namespace {

using perform_fx::KeyBinding;
using perform_fx::PerformFxConfig;

// Everything but key and preset stays at its default, so the result also serves as the expected
// value for a binding read with nothing else set.
KeyBinding binding_of(std::string key, std::string preset) {
  KeyBinding binding;
  binding.key = std::move(key);
  binding.preset_id = std::move(preset);
  return binding;
}

// A parse error comes back the same way as a rejected config, so a test that expects failure must
// use well-formed JSON to prove anything. The document ends with this function, so the config has
// to own its strings.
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
  // Comparing the whole binding checks every omitted field at once.
  EXPECT_EQ(binding, binding_of("q", "stutter"));
  EXPECT_TRUE(config->profiles[0].bank_b.empty());
  const perform_fx::CustomPreset& preset = config->profiles[0].custom_presets.at(0);
  EXPECT_EQ(preset.division, perform_fx::FxDivision::Div1_8);
  EXPECT_EQ(preset.release_ms, 80u);
  EXPECT_EQ(preset.target, perform_fx::FxTarget::Master);
}

TEST(PerformFxConfigJson, EnumerationsByNameAndUnknownNamesByDefault) {
  state::ReadNotes notes;
  // The bank is given as an object whose single key is the name, which reads the same as the plain
  // string. The first binding uses only known names, the second only unknown ones.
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
  // Unknown names cost the binding nothing else: key and preset survive and the four settings take
  // their defaults. Each of the four leaves one note, and the known names leave none.
  EXPECT_EQ(bank.at(1), binding_of("e", "x"));
  EXPECT_EQ(notes.size(), 4u);
}

TEST(PerformFxConfigJson, RejectedSections) {
  // The first three lack a required key: a profile's id, a binding's key, a custom preset's base.
  // The rest have a negative or fractional time, a repeated key, 4294967296, which is one more
  // than 32 bits hold, a negative counter, and a number where a division name belongs. Unlike an
  // unknown name, a wrong type is an error.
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
    // One bad binding deep in a bank fails the read of the whole config; nothing is skipped to
    // save the rest.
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
  // JSON has no notation for infinity, so the key is left out, as it is for an absent value.
  binding.wet_override = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(json::to_compact(binding).value().ends_with(R"("target":"Master"})"));
}

TEST(PerformFxConfigJson, WetOverrideNullOrBeyondTheFloatRangeReadsAsNone) {
  // 1e39 is a valid double but exceeds the largest float, about 3.4e38. It reads as no override
  // and does not fail, unlike an out-of-range integer.
  for (const std::string_view wet : {"null", "1e39"}) {
    SCOPED_TRACE(wet);
    state::ReadNotes notes;
    // The doubled braces are fmt's escapes for literal ones; the single pair takes the value under
    // test.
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
  // The values set here differ from the defaults where a default is known, such as an attack of 0
  // against 50, so a field lost in writing or reading would not be hidden by its default.
  PerformFxConfig config;
  config.active_bank = perform_fx::FxBank::B;
  config.next_profile_id = 3;
  config.active_profile_id = "profile_2";
  perform_fx::PerformFxProfile profile{.id = "profile_2", .name = "Live", .bank_a = {}, .bank_b = {}, .custom_presets = {}};
  KeyBinding binding = binding_of("F3", "custom_stutter_1");
  binding.quantize = perform_fx::FxQuantize::Next2Bars;
  binding.attack_ms = 0;
  // A quarter is exact in binary, so the trip through decimal text cannot change it and plain
  // equality holds.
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

namespace {

using perform_fx::FxBank;
using perform_fx::PerformFxProfile;

// The id is copied and not moved into its field, because the name after it still reads it.
PerformFxProfile profile_of(std::string id, std::vector<KeyBinding> bank_a = {}, std::vector<KeyBinding> bank_b = {}) {
  return PerformFxProfile{.id = id, .name = "Name of " + id, .bank_a = std::move(bank_a), .bank_b = std::move(bank_b),
                          .custom_presets = {}};
}

// Joining key and preset makes order and duplicates visible in one comparison.
std::vector<std::string> keys_of(std::span<const KeyBinding> bindings) {
  std::vector<std::string> keys;
  for (const KeyBinding& b : bindings) keys.push_back(b.key + "=" + b.preset_id);
  return keys;
}

TEST(PerformFxConfigLookups, EnsureDefaultProfileOnlyFillsAnEmptyList) {
  PerformFxConfig config;
  // The dangling id is set on purpose: creating the profile must also repoint the active id, or
  // the new profile would not be the active one.
  config.active_profile_id = "gone";
  config.ensure_default_profile();
  ASSERT_EQ(config.profiles.size(), 1u);
  EXPECT_EQ(config.profiles[0],
            (PerformFxProfile{.id = "default", .name = "Default", .bank_a = {}, .bank_b = {}, .custom_presets = {}}));
  EXPECT_EQ(config.active_profile_id, "default");
  const PerformFxConfig once = config;
  config.ensure_default_profile();
  EXPECT_EQ(config, once);

  // With a profile present a dangling id stays dangling.
  PerformFxConfig dangling;
  dangling.profiles.push_back(profile_of("p"));
  dangling.active_profile_id = "gone";
  dangling.ensure_default_profile();
  EXPECT_EQ(dangling.profiles.size(), 1u);
  EXPECT_EQ(dangling.active_profile_id, "gone");
  // A dangling id gives a null pointer and not the first profile, so callers have to check the
  // result.
  EXPECT_EQ(dangling.active_profile(), nullptr);
}

TEST(PerformFxConfigLookups, ActiveBindingsFollowTheActiveProfileAndBank) {
  struct Case {
    std::string_view name;
    std::optional<std::string> active_id;
    FxBank bank;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"no active id: nothing, though profiles have bindings", std::nullopt, FxBank::A, {}},
      {"a dangling id: nothing", "gone", FxBank::A, {}},
      {"bank A of the first profile with the id", "p", FxBank::A, {"q=stutter", "q=dub_echo"}},
      {"bank B empty: nothing, though bank A binds keys", "p", FxBank::B, {}},
      {"bank B of another profile", "r", FxBank::B, {"w=tape_stop"}},
  };
  PerformFxConfig config;
  // This profile binds q twice, and the third one repeats its id with another key. The lookup must
  // stop at the first match, so z never shows up in the expected lists.
  config.profiles.push_back(profile_of("p", {binding_of("q", "stutter"), binding_of("q", "dub_echo")}));
  config.profiles.push_back(profile_of("r", {}, {binding_of("w", "tape_stop")}));
  config.profiles.push_back(profile_of("p", {binding_of("z", "kill")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One config serves all cases; only the active id and the bank change between them.
    config.active_profile_id = c.active_id;
    config.active_bank = c.bank;
    EXPECT_EQ(keys_of(config.active_bindings()), c.expected);
  }
  // Two bindings for one key: the first in list order is found.
  config.active_profile_id = "p";
  config.active_bank = FxBank::A;
  const KeyBinding* found = perform_fx::find_binding(config.active_bindings(), "q");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->preset_id, "stutter");
  // Keys compare with case, so Q does not find the binding for q.
  EXPECT_EQ(perform_fx::find_binding(config.active_bindings(), "Q"), nullptr);
  // Equal addresses show that the result points into the config's own list and is no copy. It
  // therefore does not outlive a change that makes the vector reallocate.
  EXPECT_EQ(config.active_profile(), &config.profiles[0]);
}

TEST(PerformFxConfigLookups, ProfileListCopiesIdsAndNamesInOrder) {
  PerformFxConfig config;
  EXPECT_TRUE(config.profile_list().empty());
  // b goes in before a, so a list sorted by id or name would fail the check.
  config.profiles.push_back(profile_of("b"));
  config.profiles.push_back(profile_of("a"));
  using Row = std::pair<std::string, std::string>;
  EXPECT_EQ(config.profile_list(), (std::vector<Row>{{"b", "Name of b"}, {"a", "Name of a"}}));
}

TEST(PerformFxConfigTables, LabelsLengthsAndTheQuantizeCycle) {
  using perform_fx::FxDivision;
  using perform_fx::FxQuantize;
  EXPECT_EQ(perform_fx::label(FxDivision::Div1_32), "1/32");
  EXPECT_EQ(perform_fx::label(FxDivision::Bar1), "1 Bar");
  EXPECT_EQ(perform_fx::label(FxDivision::Bar2), "2 Bars");
  // Lengths are in beats with four to the bar: an eighth is half a beat and two bars are 8.
  EXPECT_EQ(perform_fx::division_beats(FxDivision::Div1_8), 0.5);
  EXPECT_EQ(perform_fx::division_beats(FxDivision::Bar2), 8.0);
  EXPECT_EQ(perform_fx::label(perform_fx::FxEngagement::AlwaysHold), "Hold");
  EXPECT_EQ(perform_fx::label(perform_fx::FxEngagement::AlwaysToggle), "Toggle");
  EXPECT_EQ(perform_fx::label(FxBank::B), "B");
  EXPECT_EQ(perform_fx::label(perform_fx::FxTarget::Master), "Master");
  // Off has no grid at all, given as an empty result and not as a length of 0, which could not
  // serve as a step.
  EXPECT_EQ(perform_fx::quantize_grid_beats(FxQuantize::Off), std::nullopt);
  EXPECT_EQ(perform_fx::quantize_grid_beats(FxQuantize::NextGrid), 0.5);
  EXPECT_EQ(perform_fx::quantize_grid_beats(FxQuantize::Next2Bars), 8.0);
  // The cycle runs in declaration order, not by grid length.
  std::vector<std::string_view> cycle;
  FxQuantize q = FxQuantize::Off;
  // Five steps over four modes: the fifth shows that the cycle wraps from Next 2 Bars back to Off.
  for (int i = 0; i < 5; ++i) {
    cycle.push_back(perform_fx::label(q));
    q = perform_fx::next_quantize(q);
  }
  EXPECT_EQ(cycle, (std::vector<std::string_view>{"Off", "Next Grid", "Next Bar", "Next 2 Bars", "Off"}));
  EXPECT_EQ(perform_fx::other_bank(FxBank::A), FxBank::B);
  EXPECT_EQ(perform_fx::other_bank(FxBank::B), FxBank::A);
}

}  // namespace
