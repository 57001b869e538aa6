/*
 * Defines the constant preset table and the types its rows are built from. A row keeps its
 * parameters in a variant whose alternatives stand in FxKind order, so a reader can choose by the
 * kind or by the variant's index. The text fields are views of string literals, which live as long
 * as the program. The lookups declared at the end lead from an id to a row or its position.
 * Whoever adds a row keeps its kind, parameters and tag count in step by hand.
 */
#pragma once
// The 23 built-in performance-effect presets: each names one of 14 effect
// kinds with fixed parameters, carries what the interface shows of it (name,
// tags, category) and the defaults that a new key binding takes from it. The
// master bus builds a running effect from a preset's kind and parameters;
// the bindings editor lists the presets in table order and copies their
// defaults; the PERFORM tab shows their names.
//
// Presets are constant: custom presets (perform_fx/config.hpp) change only
// the defaults of bindings and always sound like their base preset. The
// table needs no initialisation and is safe to read from any thread, the
// audio thread included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "perform_fx/config.hpp"

namespace perform_fx::presets {

// The effect kinds; the number is the index of the kind's parameters in
// FxPresetParams.
enum class FxKind : std::uint8_t {
  // Numbering runs on from 0 without gaps. A kind inserted in the middle shifts all later numbers,
  // so its struct has to go to the same place in FxPresetParams.
  BeatRepeat = 0,
  Gate,
  FilterSweepUp,
  FilterSweepDown,
  Siren,
  Echo,
  Flanger,
  Halftime,
  HypeButton,
  Kill,
  Reverb,
  TapeStop,
  VinylSim,
  Duck,
};
// Written by hand: Duck, the last kind, is number 13, which makes 14. It has to grow with the
// enum.
inline constexpr std::size_t kFxKindCount = 14;

// The parameters of each kind, as the master bus reads them (it clamps
// them when it builds the effect).
struct BeatRepeat {};
struct Gate {
  float duty = 0.0f;  // open fraction of the period
  float depth = 0.0f;
};
// Has the same fields as FilterSweepDown but is a type of its own, so the variant can tell the
// direction of the sweep from the type alone.
struct FilterSweepUp {
  // In hertz; the table's upward sweep aims at 2000.
  float target_hz = 0.0f;
  float q = 0.0f;
};
struct FilterSweepDown {
  // In hertz; the table's downward sweep aims at 400, with the same q of 1.3 as the upward one.
  float target_hz = 0.0f;
  float q = 0.0f;
};
// Three rows share this kind and differ only in these values and in their timing and binding
// defaults, so a new siren sound needs a new row, not a new kind.
struct Siren {
  float base_hz = 0.0f;
  // Cycles per second, so one cycle lasts 1 / rate_hz: 0.5 s at 2 Hz, 2 s at 0.5 Hz and 0.125 s at
  // 8 Hz.
  float rate_hz = 0.0f;
  // Twelve semitones double a frequency: a range of 12 is a ratio of 2, 24 is a ratio of 4, and
  // robot_beep's 2 is about 1.12.
  float range_semitones = 0.0f;
  // A view that owns nothing, so the text must outlive the preset; the rows use literals. Being
  // text, a misspelt wave still compiles.
  std::string_view wave;  // "sine" or "square"
};
struct Echo {
  // Taken as the gain of one pass round the loop, dub_echo's 0.6 leaves 0.36 after two passes and
  // ping_pong's 0.4 leaves 0.16.
  float feedback = 0.0f;
};
struct Flanger {
  // At 0.3 Hz (dp4_lush) a cycle takes about 3.3 s, at 0.8 Hz (daft_flanger) 1.25 s.
  float rate_hz = 0.0f;
  float depth = 0.0f;
  float feedback = 0.0f;
};
struct Halftime {
  // Separate from the preset's quantize: this one is a fixed part of the sound, while quantize is
  // a default that a binding takes over.
  bool grid_sync = false;
  // A ratio to normal speed: at 0.5, 48000 frames of output use up 24000 frames of source
  // material.
  float speed = 0.0f;
};
struct HypeButton {
  // As an amplitude, decibels convert by 10^(dB / 20), so the row's −96 is a factor of about
  // 0.000016, while the default 0 would be a factor of 1.
  float level_db = 0.0f;
};
// Empty but still needed as an alternative: without it Reverb would move from index 10 to 9 and no
// longer match its FxKind number.
struct Kill {};
struct Reverb {
  // Has no unit in its name, unlike predelay_ms. The rows go from 0.5 through 0.8 to 0.95 as size
  // goes from small to large.
  float decay = 0.0f;
  // At 48000 Hz the rows' 5, 20 and 40 ms are 240, 960 and 1920 frames.
  float predelay_ms = 0.0f;
  // Like Siren's wave, a view of text that must outlive the preset.
  std::string_view size;  // "small", "medium" or "large"
};
// Carries no values, so what its row can set is the timing: attack 0 ms and release 50 ms.
struct TapeStop {};
// One row uses this kind, and its four values all lie between 0 and 1.
struct VinylSim {
  float amount = 0.0f;
  float noise = 0.0f;
  float wow = 0.0f;
  float drive = 0.0f;
};
// Has the same single field as HypeButton; the separate type keeps the two apart in the variant.
struct Duck {
  // As an amplitude factor, soft_duck's −12 dB is about 0.25 and talkover_duck's −96 dB about
  // 0.000016.
  float level_db = 0.0f;
};

// In FxKind order: params.index() is the kind's number.
using FxPresetParams = std::variant<BeatRepeat, Gate, FilterSweepUp, FilterSweepDown, Siren, Echo, Flanger, Halftime,
                                    HypeButton, Kill, Reverb, TapeStop, VinylSim, Duck>;

// The group a preset is listed under.
enum class FxPresetCategory : std::uint8_t { SpStyle = 0, DjFx, Time, Space, Utility };
// Indexed by the category's number, so the texts must stand in enum order: DjFx is 1 and reads "DJ
// FX". A new category needs a text here and a larger array size.
inline constexpr std::array<std::string_view, 5> kFxPresetCategoryLabels{"SP-style", "DJ FX", "Time", "Space",
                                                                         "Utility"};
// Never fails: a number past the last category gets the label at index 0, "SP-style".
std::string_view label(FxPresetCategory category);

// Rows such as vinyl_sim already fill all four slots, so a row with a fifth tag does not compile
// until this grows.
inline constexpr std::size_t kMaxPresetTags = 4;

// An aggregate that the table fills with designated initialisers. These must follow the
// declaration order, so moving a member here breaks every row that names it out of turn. A member
// left out of a row takes the default given here. It owns no memory, which lets the whole table be
// constexpr.
struct FxPreset {
  // Default-constructed, the variant holds its first alternative, BeatRepeat, which agrees with
  // the default of `kind`.
  FxPresetParams params;
  // A repeated id would still compile, but preset_index() stops at the first match, so the later
  // row could not be reached by its id.
  std::string_view id;  // unique; what bindings and commands name
  std::string_view name;
  // Slots a row does not fill stay empty views: lofi_repeat names three tags and leaves the fourth
  // empty. Read them through tags(), which stops before the unused ones.
  std::array<std::string_view, kMaxPresetTags> tag_slots{};
  // Must equal the number of slots the row fills. Too small hides tags, too large shows empty
  // ones, and a value above kMaxPresetTags would make tags() reach past the array.
  std::size_t tag_count = 0;
  // The rows range from 0.4 (ping_pong, for one) to 1.0.
  float wet = 1.0f;  // nominal; the master bus does not apply it
  // default_trigger() copies this and release_ms into the trigger, still in milliseconds.
  // envelope_frames() is the conversion to frames: 50 ms at 48000 Hz is 2400. An Envelope with an
  // attack of 0 frames, the result for tape_stop and motor_kill, gives full gain from its first
  // frame.
  std::uint32_t attack_ms = 0;
  // The rows range from 8 ms (motor_kill) to 300 ms (cathedral), which at 48000 Hz is 384 to 14400
  // frames.
  std::uint32_t release_ms = 0;
  // Lets code switch on the kind without looking into the variant. Change it together with
  // `params`: if they differ, a std::get for the type that the kind names throws
  // std::bad_variant_access.
  FxKind kind = FxKind::BeatRepeat;  // always the kind of `params`
  // The defaults of a new binding.
  FxDivision division = FxDivision::Div1_8;
  // Off in all rows but build_gate, stutter and halftime, which ask for the next grid line.
  FxQuantize quantize = FxQuantize::Off;
  // Chosen row by row, not by kind: of the two flangers, dp4_lush toggles and daft_flanger holds.
  FxEngagement engagement = FxEngagement::Intelligent;
  // Also independent of the kind: lofi_repeat and stutter are both BeatRepeat, yet one is listed
  // under SpStyle and the other under DjFx.
  FxPresetCategory category = FxPresetCategory::SpStyle;

  // The span points into this object and must not outlive it. That holds for rows of the table,
  // which last for the whole program, but not for the tags of a temporary copy.
  constexpr std::span<const std::string_view> tags() const { return {tag_slots.data(), tag_count}; }
};

// Must match the rows below. With more rows than this the table does not compile; with fewer, the
// array would end in default-constructed presets that have no id or name, and they would show up
// for anyone walking the table.
inline constexpr std::size_t kBuiltInPresetCount = 23;

// The table in its fixed order, which is also the order of the bindings
// editor's list.
inline constexpr std::array<FxPreset, kBuiltInPresetCount> BUILT_IN_PRESETS{{
    FxPreset{.params = BeatRepeat{},
             .id = "lofi_repeat",
             .name = "Lofi Repeat",
             .tag_slots = {"SP-404", "lofi", "stutter"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 30,
             .release_ms = 80,
             .kind = FxKind::BeatRepeat,
             .division = FxDivision::Div1_8,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::SpStyle},
    FxPreset{.params = VinylSim{.amount = 0.8f, .noise = 0.3f, .wow = 0.4f, .drive = 0.6f},
             .id = "vinyl_sim",
             .name = "Vinyl Sim",
             .tag_slots = {"SP-404", "vinyl", "lofi", "warmth"},
             .tag_count = 4,
             .wet = 1.0f,
             .attack_ms = 50,
             .release_ms = 120,
             .kind = FxKind::VinylSim,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysToggle,
             .category = FxPresetCategory::SpStyle},
    FxPreset{.params = FilterSweepUp{.target_hz = 2000.0f, .q = 1.3f},
             .id = "filter_sweep_up",
             .name = "Filter Sweep Up",
             .tag_slots = {"filter", "build", "tension"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 100,
             .release_ms = 150,
             .kind = FxKind::FilterSweepUp,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::DjFx},
    FxPreset{.params = FilterSweepDown{.target_hz = 400.0f, .q = 1.3f},
             .id = "filter_sweep_down",
             .name = "Filter Sweep Down",
             .tag_slots = {"filter", "breakdown", "dark"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 100,
             .release_ms = 150,
             .kind = FxKind::FilterSweepDown,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::DjFx},
    FxPreset{.params = Gate{.duty = 0.66f, .depth = 1.0f},
             .id = "build_gate",
             .name = "Build Gate",
             .tag_slots = {"gate", "tremolo", "buildup"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 20,
             .release_ms = 50,
             .kind = FxKind::Gate,
             .division = FxDivision::Div1_16,
             .quantize = FxQuantize::NextGrid,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::DjFx},
    FxPreset{.params = BeatRepeat{},
             .id = "stutter",
             .name = "Stutter",
             .tag_slots = {"repeat", "glitch", "chop"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 10,
             .release_ms = 30,
             .kind = FxKind::BeatRepeat,
             .division = FxDivision::Div1_16,
             .quantize = FxQuantize::NextGrid,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::DjFx},
    FxPreset{.params = Gate{.duty = 0.5f, .depth = 1.0f},
             .id = "half_gate",
             .name = "Half Gate",
             .tag_slots = {"gate", "rhythm", "mute"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 10,
             .release_ms = 30,
             .kind = FxKind::Gate,
             .division = FxDivision::Div1_8,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::DjFx},
    FxPreset{.params = TapeStop{},
             .id = "tape_stop",
             .name = "Tape Stop",
             .tag_slots = {"stop", "slowdown", "dramatic"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 0,
             .release_ms = 50,
             .kind = FxKind::TapeStop,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Time},
    FxPreset{.params = Halftime{.grid_sync = true, .speed = 0.5f},
             .id = "halftime",
             .name = "Halftime",
             .tag_slots = {"slow", "halftime", "pitch", "dramatic"},
             .tag_count = 4,
             .wet = 1.0f,
             .attack_ms = 20,
             .release_ms = 50,
             .kind = FxKind::Halftime,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::NextGrid,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Time},
    FxPreset{.params = Echo{.feedback = 0.6f},
             .id = "dub_echo",
             .name = "Dub Echo",
             .tag_slots = {"delay", "dub", "reggae"},
             .tag_count = 3,
             .wet = 0.5f,
             .attack_ms = 30,
             .release_ms = 100,
             .kind = FxKind::Echo,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Echo{.feedback = 0.4f},
             .id = "ping_pong",
             .name = "Ping Pong",
             .tag_slots = {"delay", "stereo", "bounce"},
             .tag_count = 3,
             .wet = 0.4f,
             .attack_ms = 20,
             .release_ms = 80,
             .kind = FxKind::Echo,
             .division = FxDivision::Div1_8,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::Intelligent,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Flanger{.rate_hz = 0.3f, .depth = 0.6f, .feedback = 0.5f},
             .id = "dp4_lush",
             .name = "DP4 Lush",
             .tag_slots = {"flanger", "lush", "sweep", "ensoniq"},
             .tag_count = 4,
             .wet = 0.7f,
             .attack_ms = 60,
             .release_ms = 150,
             .kind = FxKind::Flanger,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysToggle,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Flanger{.rate_hz = 0.8f, .depth = 0.9f, .feedback = 0.75f},
             .id = "daft_flanger",
             .name = "Daft Flanger",
             .tag_slots = {"flanger", "jet", "aggressive", "daft"},
             .tag_count = 4,
             .wet = 0.8f,
             .attack_ms = 30,
             .release_ms = 80,
             .kind = FxKind::Flanger,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Reverb{.decay = 0.5f, .predelay_ms = 5.0f, .size = "small"},
             .id = "room_verb",
             .name = "Room Verb",
             .tag_slots = {"reverb", "room", "short", "subtle"},
             .tag_count = 4,
             .wet = 0.4f,
             .attack_ms = 30,
             .release_ms = 80,
             .kind = FxKind::Reverb,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysToggle,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Reverb{.decay = 0.8f, .predelay_ms = 20.0f, .size = "medium"},
             .id = "hall_throw",
             .name = "Hall Throw",
             .tag_slots = {"reverb", "hall", "throw", "dramatic"},
             .tag_count = 4,
             .wet = 0.6f,
             .attack_ms = 50,
             .release_ms = 200,
             .kind = FxKind::Reverb,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Reverb{.decay = 0.95f, .predelay_ms = 40.0f, .size = "large"},
             .id = "cathedral",
             .name = "Cathedral",
             .tag_slots = {"reverb", "cathedral", "huge", "wash"},
             .tag_count = 4,
             .wet = 0.7f,
             .attack_ms = 80,
             .release_ms = 300,
             .kind = FxKind::Reverb,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Space},
    FxPreset{.params = Siren{.base_hz = 600.0f, .rate_hz = 2.0f, .range_semitones = 12.0f, .wave = "sine"},
             .id = "classic_dub_siren",
             .name = "Classic Dub Siren",
             .tag_slots = {"siren", "dub", "reggae", "tone"},
             .tag_count = 4,
             .wet = 0.6f,
             .attack_ms = 30,
             .release_ms = 100,
             .kind = FxKind::Siren,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::SpStyle},
    FxPreset{.params = Siren{.base_hz = 400.0f, .rate_hz = 0.5f, .range_semitones = 24.0f, .wave = "sine"},
             .id = "air_raid",
             .name = "Air Raid",
             .tag_slots = {"siren", "alarm", "sweep", "dramatic"},
             .tag_count = 4,
             .wet = 0.5f,
             .attack_ms = 50,
             .release_ms = 150,
             .kind = FxKind::Siren,
             .division = FxDivision::Bar1,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::SpStyle},
    FxPreset{.params = Siren{.base_hz = 800.0f, .rate_hz = 8.0f, .range_semitones = 2.0f, .wave = "square"},
             .id = "robot_beep",
             .name = "Robot Beep",
             .tag_slots = {"siren", "robot", "beep", "square"},
             .tag_count = 4,
             .wet = 0.4f,
             .attack_ms = 10,
             .release_ms = 50,
             .kind = FxKind::Siren,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::SpStyle},
    FxPreset{.params = HypeButton{.level_db = -96.0f},
             .id = "hype_button",
             .name = "Hype Button",
             .tag_slots = {"hype", "airhorn", "drop", "sample"},
             .tag_count = 4,
             .wet = 1.0f,
             .attack_ms = 5,
             .release_ms = 80,
             .kind = FxKind::HypeButton,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysToggle,
             .category = FxPresetCategory::Utility},
    FxPreset{.params = Kill{},
             .id = "motor_kill",
             .name = "Motor Kill",
             .tag_slots = {"kill", "mute", "instant"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 0,
             .release_ms = 8,
             .kind = FxKind::Kill,
             .division = FxDivision::Div1_16,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Utility},
    FxPreset{.params = Duck{.level_db = -96.0f},
             .id = "talkover_duck",
             .name = "Talkover Duck",
             .tag_slots = {"duck", "mute", "talkover"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 10,
             .release_ms = 50,
             .kind = FxKind::Duck,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysHold,
             .category = FxPresetCategory::Utility},
    FxPreset{.params = Duck{.level_db = -12.0f},
             .id = "soft_duck",
             .name = "Soft Duck",
             .tag_slots = {"duck", "reduce", "subtle"},
             .tag_count = 3,
             .wet = 1.0f,
             .attack_ms = 20,
             .release_ms = 100,
             .kind = FxKind::Duck,
             .division = FxDivision::Div1_4,
             .quantize = FxQuantize::Off,
             .engagement = FxEngagement::AlwaysToggle,
             .category = FxPresetCategory::Utility},
}};

// The preset whose id equals `id` byte for byte (case-sensitive); null when
// none does. Custom preset ids ("custom_...") are not resolved here.
const FxPreset* preset_by_id(std::string_view id);

// The position of the preset with this id in BUILT_IN_PRESETS.
std::optional<std::size_t> preset_index(std::string_view id);

}  // namespace perform_fx::presets
