/*
 * Reads and writes the perform_fx settings as JSON and answers lookups on the result. Reading
 * descends from config to profile to binding or custom preset, passing one ReadNotes by reference,
 * so an unknown enum name is noted and replaced while a malformed list element fails its whole
 * list. Writing mirrors that descent with the same keys in the same order. Key lookup starts at
 * active_profile, which active_bindings narrows to one bank for find_binding to search; these
 * return views into the config, so changing its profiles can invalidate them.
 */
#include "perform_fx/config.hpp"

#include <cmath>
#include <utility>

#include "json/variant.hpp"

namespace perform_fx {
namespace {

// The seven fields that bindings and custom presets share, read in their
// declaration order so that the array form lines up.
template <typename T>
void read_binding_fields(json::Record& record, T& out, state::ReadNotes& notes) {
  // Builds a field reader for one enum. The name span and fallback are copied into the reader,
  // because they are parameters that end with this call; the span itself views a namespace-scope
  // table, so the copy stays valid. The notes are held by reference so that every field adds to
  // the caller's list.
  const auto enum_or = [&](auto names, auto fallback) {
    return [&notes, names, fallback](const json::Node& n) { return state::read_unit_enum_or(n, names, fallback, notes); };
  };
  record.optional("division", out.division, enum_or(std::span<const std::string_view>(kFxDivisionNames), kDefaultDivision))
      .optional("quantize", out.quantize, enum_or(std::span<const std::string_view>(kFxQuantizeNames), kDefaultQuantize))
      .optional("engagement", out.engagement,
                enum_or(std::span<const std::string_view>(kFxEngagementNames), kDefaultEngagement))
      .optional("attack_ms", out.attack_ms)
      .optional("release_ms", out.release_ms)
      .optional("target", out.target, enum_or(std::span<const std::string_view>(kFxTargetNames), FxTarget::Master))
      .optional("wet_override", out.wet_override, [](const json::Node& n) -> core::Result<std::optional<float>> {
        // Null is accepted as no override, but a value of another wrong type is still an error.
        if (n.is_null()) return std::optional<float>();
        core::Result<float> wet = json::read<float>(n);
        if (!wet) return core::fail(std::move(wet).error());
        // The check comes after narrowing to float, so a number such as 1e39, finite as a double,
        // is dropped here instead of being stored as infinity.
        if (!std::isfinite(*wet)) return std::optional<float>();
        return std::optional<float>(*wet);
      });
}

template <typename T>
void write_binding_fields(json::Writer& out, const T& value) {
  // Keep this sequence equal to the one in read_binding_fields, and add a new shared field to
  // both.
  out.key("division");
  json::write_unit_enum(out, value.division, kFxDivisionNames);
  out.key("quantize");
  json::write_unit_enum(out, value.quantize, kFxQuantizeNames);
  out.key("engagement");
  json::write_unit_enum(out, value.engagement, kFxEngagementNames);
  out.field("attack_ms", value.attack_ms);
  out.field("release_ms", value.release_ms);
  out.key("target");
  json::write_unit_enum(out, value.target, kFxTargetNames);
  // A value that is not finite has no JSON form; leaving the key out reads
  // back as no override, which is what such a value could mean.
  if (value.wet_override && std::isfinite(*value.wet_override)) out.field("wet_override", value.wet_override);
}

core::Result<KeyBinding> read_binding(const json::Node& node, state::ReadNotes& notes) {
  KeyBinding binding;
  json::Record record(node, "struct KeyBinding");
  // The required fields are read before the shared seven because the array form goes by position:
  // key, preset_id, then division and the rest.
  record.required("key", binding.key).required("preset_id", binding.preset_id);
  read_binding_fields(record, binding, notes);
  return record.finish(std::move(binding));
}

core::Result<CustomPreset> read_custom_preset(const json::Node& node, state::ReadNotes& notes) {
  CustomPreset preset;
  json::Record record(node, "struct CustomPreset");
  record.required("id", preset.id).required("name", preset.name).required("base_preset_id", preset.base_preset_id);
  read_binding_fields(record, preset, notes);
  return record.finish(std::move(preset));
}

// Reads an array element by element and stops at the first failure, returning that error and no
// partial list. An empty array gives an empty list; anything that is not an array, null included,
// is an error.
template <typename T, typename Reader>
core::Result<std::vector<T>> read_list(const json::Node& node, Reader&& reader) {
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  std::vector<T> values;
  for (const json::Node& element : node.elements()) {
    core::Result<T> value = reader(element);
    if (!value) return core::fail(std::move(value).error());
    values.push_back(std::move(*value));
  }
  return values;
}

core::Result<PerformFxProfile> read_profile(const json::Node& node, state::ReadNotes& notes) {
  // One reader serves both banks, so they accept exactly the same binding form.
  const auto bindings = [&](const json::Node& n) {
    return read_list<KeyBinding>(n, [&](const json::Node& e) { return read_binding(e, notes); });
  };
  PerformFxProfile profile;
  json::Record record(node, "struct PerformFxProfile");
  record.required("id", profile.id)
      .required("name", profile.name)
      .optional("bank_a", profile.bank_a, bindings)
      .optional("bank_b", profile.bank_b, bindings)
      .optional("custom_presets", profile.custom_presets, [&](const json::Node& n) {
        return read_list<CustomPreset>(n, [&](const json::Node& e) { return read_custom_preset(e, notes); });
      });
  return record.finish(std::move(profile));
}

// Uses the enum's numeric value as the table index, so a table must follow its enum's declaration
// order. A value outside the table, possible through a cast, gives the first entry: FxQuantize 9
// reads as "Off".
template <typename Enum, std::size_t N>
std::string_view entry_of(const std::array<std::string_view, N>& table, Enum value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? table[index] : table[0];
}

constexpr std::string_view kDefaultProfileId = "default";
constexpr std::string_view kDefaultProfileName = "Default";

}  // namespace

std::string_view label(FxDivision division) { return entry_of(kFxDivisionLabels, division); }
std::string_view label(FxQuantize quantize) { return entry_of(kFxQuantizeLabels, quantize); }
std::string_view label(FxEngagement engagement) { return entry_of(kFxEngagementLabels, engagement); }
std::string_view label(FxBank bank) { return entry_of(kFxBankNames, bank); }
std::string_view label(FxTarget target) { return entry_of(kFxTargetNames, target); }

double division_beats(FxDivision division) {
  const auto index = static_cast<std::size_t>(division);
  // A value outside the enum takes the length of kDefaultDivision, 0.5 beats, so the result is
  // always positive.
  return index < kFxDivisionCount ? kFxDivisionBeats[index] : kFxDivisionBeats[static_cast<std::size_t>(kDefaultDivision)];
}

std::optional<double> quantize_grid_beats(FxQuantize quantize) {
  const auto index = static_cast<std::size_t>(quantize);
  // A value outside the enum acts like Off: no grid to wait for.
  return index < kFxQuantizeCount ? kFxQuantizeGridBeats[index] : std::nullopt;
}

FxQuantize next_quantize(FxQuantize quantize) {
  // The modulo wraps the last mode to the first: Next2Bars is 3, and (3 + 1) % 4 gives 0, Off.
  return static_cast<FxQuantize>((static_cast<std::size_t>(quantize) + 1) % kFxQuantizeCount);
}

FxBank other_bank(FxBank bank) { return bank == FxBank::B ? FxBank::A : FxBank::B; }

void PerformFxConfig::ensure_default_profile() {
  // Makes repeated calls harmless: once a profile exists, neither the list nor the active id is
  // touched.
  if (!profiles.empty()) return;
  profiles.push_back(PerformFxProfile{.id = std::string(kDefaultProfileId),
                                      .name = std::string(kDefaultProfileName),
                                      .bank_a = {},
                                      .bank_b = {},
                                      .custom_presets = {}});
  // Uses the same constant as the new profile's id, so active_profile finds it at once.
  // next_profile_id is left as it was.
  active_profile_id = std::string(kDefaultProfileId);
}

const PerformFxProfile* PerformFxConfig::active_profile() const {
  if (!active_profile_id) return nullptr;
  // If two profiles share an id, the earlier one wins and the later one cannot be reached through
  // the active id.
  for (const PerformFxProfile& profile : profiles) {
    if (profile.id == *active_profile_id) return &profile;
  }
  return nullptr;
}

PerformFxProfile* PerformFxConfig::active_profile() {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting const away is valid because this overload runs only on a non-const config, whose
  // profiles are therefore mutable.
  return const_cast<PerformFxProfile*>(std::as_const(*this).active_profile());
}

std::span<const KeyBinding> PerformFxConfig::active_bindings() const {
  const PerformFxProfile* profile = active_profile();
  // The empty span lets a caller pass the result straight to find_binding, which then returns
  // null, with no separate test for a missing profile.
  if (profile == nullptr) return {};
  return active_bank == FxBank::B ? std::span<const KeyBinding>(profile->bank_b)
                                  : std::span<const KeyBinding>(profile->bank_a);
}

std::vector<std::pair<std::string, std::string>> PerformFxConfig::profile_list() const {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(profiles.size());
  for (const PerformFxProfile& profile : profiles) rows.emplace_back(profile.id, profile.name);
  return rows;
}

// Scans in list order, so the first of two bindings on one key wins. Case counts: "a" does not
// match "A". The pointer refers to the caller's storage and lasts only as long as the span's
// elements do.
const KeyBinding* find_binding(std::span<const KeyBinding> bindings, std::string_view key) {
  for (const KeyBinding& binding : bindings) {
    if (binding.key == key) return &binding;
  }
  return nullptr;
}

core::Result<PerformFxConfig> read_perform_fx_config(const json::Node& node, state::ReadNotes& notes) {
  PerformFxConfig config;
  json::Record record(node, "struct PerformFxConfig");
  // Each member keeps its initializer when its key is missing, so an empty object yields an
  // enabled config on bank A with a 250 ms threshold and no profiles. No default profile is added
  // here; that is left to ensure_default_profile. Nor is active_profile_id matched against the
  // list, which is why active_profile can return null.
  record.optional("enabled", config.enabled)
      .optional("active_bank", config.active_bank,
                [&](const json::Node& n) { return state::read_unit_enum_or(n, kFxBankNames, FxBank::A, notes); })
      .optional("default_threshold_ms", config.default_threshold_ms)
      .optional("profiles", config.profiles,
                [&](const json::Node& n) {
                  return read_list<PerformFxProfile>(n, [&](const json::Node& e) { return read_profile(e, notes); });
                })
      .optional("active_profile_id", config.active_profile_id)
      .optional("next_profile_id", config.next_profile_id);
  return record.finish(std::move(config));
}

// Writes the two identifying fields first and then the shared ones, the order in which
// read_binding takes them.
void write_json(json::Writer& out, const KeyBinding& binding) {
  out.begin_object();
  out.field("key", binding.key);
  out.field("preset_id", binding.preset_id);
  write_binding_fields(out, binding);
  out.end_object();
}

void write_json(json::Writer& out, const CustomPreset& preset) {
  out.begin_object();
  out.field("id", preset.id);
  out.field("name", preset.name);
  out.field("base_preset_id", preset.base_preset_id);
  write_binding_fields(out, preset);
  out.end_object();
}

void write_json(json::Writer& out, const PerformFxProfile& profile) {
  out.begin_object();
  out.field("id", profile.id);
  out.field("name", profile.name);
  // Both banks are written even when empty, each element going through the KeyBinding overload.
  out.field("bank_a", profile.bank_a);
  out.field("bank_b", profile.bank_b);
  out.field("custom_presets", profile.custom_presets);
  out.end_object();
}

void write_json(json::Writer& out, const PerformFxConfig& config) {
  out.begin_object();
  out.field("enabled", config.enabled);
  out.key("active_bank");
  // The bank is stored by name, not number, from the same table that read_perform_fx_config
  // matches against; renaming an entry makes older files fall back to bank A with a note.
  json::write_unit_enum(out, config.active_bank, kFxBankNames);
  out.field("default_threshold_ms", config.default_threshold_ms);
  out.field("profiles", config.profiles);
  out.field("active_profile_id", config.active_profile_id);
  out.field("next_profile_id", config.next_profile_id);
  out.end_object();
}

}  // namespace perform_fx
