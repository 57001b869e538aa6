#pragma once
// The performance-effect configuration, the `perform_fx` section of the
// settings file: the user's profiles, each with two banks of key bindings
// and its custom presets, and which profile and bank are active. This
// header holds the names, labels, lengths, fields, defaults, the JSON form
// and the four lookups that the triggering, the PERFORM tab, the bindings
// editor and the profile picker read. Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace perform_fx {

// Each enumeration comes with its JSON names (kFx...Names, in declaration
// order) and, where the interface shows it, its labels; label() and the
// length functions below read these tables only.

enum class FxBank : std::uint8_t { A = 0, B = 1 };
inline constexpr std::array<std::string_view, 2> kFxBankNames{"A", "B"};  // also the labels

enum class FxDivision : std::uint8_t { Div1_32 = 0, Div1_16, Div1_8, Div1_4, Div1_2, Bar1, Bar2 };
inline constexpr std::size_t kFxDivisionCount = 7;
inline constexpr std::array<std::string_view, kFxDivisionCount> kFxDivisionNames{"Div1_32", "Div1_16", "Div1_8", "Div1_4",
                                                                                 "Div1_2",  "Bar1",    "Bar2"};
inline constexpr std::array<std::string_view, kFxDivisionCount> kFxDivisionLabels{"1/32", "1/16",  "1/8",   "1/4",
                                                                                  "1/2",  "1 Bar", "2 Bars"};
// In beats (quarter notes); a bar is four beats whatever the time signature.
inline constexpr std::array<double, kFxDivisionCount> kFxDivisionBeats{0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};

// Declared in this order (not the order of the grid lengths): the PERFORM
// quantize key cycles through it.
enum class FxQuantize : std::uint8_t { Off = 0, NextGrid = 1, NextBar = 2, Next2Bars = 3 };
inline constexpr std::size_t kFxQuantizeCount = 4;
inline constexpr std::array<std::string_view, kFxQuantizeCount> kFxQuantizeNames{"Off", "NextGrid", "NextBar",
                                                                                 "Next2Bars"};
inline constexpr std::array<std::string_view, kFxQuantizeCount> kFxQuantizeLabels{"Off", "Next Grid", "Next Bar",
                                                                                  "Next 2 Bars"};
// The grid a quantized start waits for, in beats; none for Off (at once).
inline constexpr std::array<std::optional<double>, kFxQuantizeCount> kFxQuantizeGridBeats{std::nullopt, 0.5, 4.0, 8.0};

enum class FxEngagement : std::uint8_t { Intelligent = 0, AlwaysHold = 1, AlwaysToggle = 2 };
inline constexpr std::size_t kFxEngagementCount = 3;
inline constexpr std::array<std::string_view, kFxEngagementCount> kFxEngagementNames{"Intelligent", "AlwaysHold",
                                                                                     "AlwaysToggle"};
inline constexpr std::array<std::string_view, kFxEngagementCount> kFxEngagementLabels{"Intelligent", "Hold", "Toggle"};

enum class FxTarget : std::uint8_t { Master = 0 };
inline constexpr std::array<std::string_view, 1> kFxTargetNames{"Master"};  // also the label

// The labels the interface and analytics show ("1/8", "Next Grid", "Hold",
// "B", "Master").
std::string_view label(FxDivision division);
std::string_view label(FxQuantize quantize);
std::string_view label(FxEngagement engagement);
std::string_view label(FxBank bank);
std::string_view label(FxTarget target);

double division_beats(FxDivision division);
std::optional<double> quantize_grid_beats(FxQuantize quantize);

// The quantize mode after `quantize` in declaration order; Next2Bars is
// followed by Off.
FxQuantize next_quantize(FxQuantize quantize);
// The other bank.
FxBank other_bank(FxBank bank);

inline constexpr FxDivision kDefaultDivision = FxDivision::Div1_8;
inline constexpr FxQuantize kDefaultQuantize = FxQuantize::Off;
inline constexpr FxEngagement kDefaultEngagement = FxEngagement::Intelligent;
inline constexpr std::uint32_t kDefaultAttackMs = 50;
inline constexpr std::uint32_t kDefaultReleaseMs = 80;

struct KeyBinding {
  std::string key;        // the lower-case typed character, or "F" and the function-key number
  std::string preset_id;  // a built-in preset, or a "custom_" preset of the same profile
  FxDivision division = kDefaultDivision;
  FxQuantize quantize = kDefaultQuantize;
  FxEngagement engagement = kDefaultEngagement;
  std::uint32_t attack_ms = kDefaultAttackMs;
  std::uint32_t release_ms = kDefaultReleaseMs;
  FxTarget target = FxTarget::Master;
  std::optional<float> wet_override;  // kept and written back, not applied

  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

// A user's variant of a built-in preset: the defaults of the bindings made
// from it. Its id is "custom_" + base preset id + "_" + a number.
struct CustomPreset {
  std::string id;
  std::string name;
  std::string base_preset_id;
  FxDivision division = kDefaultDivision;
  FxQuantize quantize = kDefaultQuantize;
  FxEngagement engagement = kDefaultEngagement;
  std::uint32_t attack_ms = kDefaultAttackMs;
  std::uint32_t release_ms = kDefaultReleaseMs;
  FxTarget target = FxTarget::Master;
  std::optional<float> wet_override;

  friend bool operator==(const CustomPreset&, const CustomPreset&) = default;
};

struct PerformFxProfile {
  std::string id;  // "default", or "profile_" and a number
  std::string name;
  std::vector<KeyBinding> bank_a;
  std::vector<KeyBinding> bank_b;
  std::vector<CustomPreset> custom_presets;

  friend bool operator==(const PerformFxProfile&, const PerformFxProfile&) = default;
};

struct PerformFxConfig {
  bool enabled = true;
  FxBank active_bank = FxBank::A;
  std::uint32_t default_threshold_ms = 250;  // hold-or-tap threshold
  std::vector<PerformFxProfile> profiles;
  std::optional<std::string> active_profile_id;  // may name no profile
  std::uint64_t next_profile_id = 0;

  // When there is no profile: appends {"default", "Default", empty banks, no
  // custom presets} and makes it active. With a profile it changes nothing,
  // even when active_profile_id names none of them.
  void ensure_default_profile();

  // The first profile whose id is active_profile_id; null when the id is
  // absent or dangling. The pointer is invalidated by any change to
  // `profiles` (look it up again after ensure_default_profile).
  const PerformFxProfile* active_profile() const;
  PerformFxProfile* active_profile();

  // The active profile's bank_b when active_bank is B, else its bank_a;
  // empty without an active profile. Valid while the profile list and the
  // active profile's banks stay unchanged.
  std::span<const KeyBinding> active_bindings() const;

  // (id, name) of each profile in list order, copies.
  std::vector<std::pair<std::string, std::string>> profile_list() const;

  friend bool operator==(const PerformFxConfig&, const PerformFxConfig&) = default;
};

// The first binding in `bindings` whose key equals `key` byte for byte.
const KeyBinding* find_binding(std::span<const KeyBinding> bindings, std::string_view key);

// JSON: objects with the fields above in declaration order; enums as their
// names (also {"Name": null}). A binding's "key" and "preset_id", a custom
// preset's "id", "name" and "base_preset_id" and a profile's "id" and
// "name" are required; every other key may be missing and takes its
// default. An unknown enumeration name takes the field's default with a
// note. "wet_override" is written only when present and finite (a value
// that is not finite is left out); null, a missing key and a number beyond
// the float range read as none.
[[nodiscard]] core::Result<PerformFxConfig> read_perform_fx_config(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const PerformFxConfig& config);
void write_json(json::Writer& out, const PerformFxProfile& profile);
void write_json(json::Writer& out, const KeyBinding& binding);
void write_json(json::Writer& out, const CustomPreset& preset);

}  // namespace perform_fx
