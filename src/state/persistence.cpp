/*
 * Turns a SessionState into JSON text and back, and ties both directions to state.json on disk.
 * Loading runs from `load` through the two `session_state_from_json` overloads into
 * `read_session_members`, which hands each member to a small reader from the unnamed namespace.
 * Those readers either return an error, which travels up and rejects the text, or put in a
 * replacement value and append a line to the shared ReadNotes list. Saving runs from `save`
 * through `session_state_to_json` into `write_session_members`, which brings the slot lists to ten
 * elements and leaves out paths that cannot be written. The text then goes to the atomic writer
 * together with `accepts_session`, so the same reader also judges a file during a save.
 */
#include "state/persistence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "fs/atomic.hpp"
#include "fs/load.hpp"
#include "json/document.hpp"
#include "json/read.hpp"
#include "json/variant.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace state {
namespace {

constexpr logging::Logger kLog{"velko_sampler::state::persistence"};

namespace effects = audio::effects;

// The value is 9, held in 64 bits so that numbers from the file are compared at full width before
// any narrowing. Narrowed to 8 bits first, 256 would become 0 and pass as the first slot.
constexpr std::uint64_t kHighestSlot = kSlotCount - 1;

// ---- Reading ----------------------------------------------------------------

template <typename T, typename Reader>
core::Result<std::vector<T>> read_list(const json::Node& node, Reader&& reader) {
  // The form is checked first because the size and the elements below are those of a JSON array.
  // An empty array gives an empty vector, not an error.
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  std::vector<T> values;
  values.reserve(node.value().size());
  for (const json::Node& element : node.elements()) {
    core::Result<T> value = reader(element);
    // The first element that fails ends the list, and the values read so far are discarded. A
    // reader that wants to tolerate a bad element must therefore return a replacement value
    // instead of an error.
    if (!value) return core::fail(std::move(value).error());
    values.push_back(std::move(*value));
  }
  return values;
}

// A map keyed by path whose reader may leave an entry out (none). A path
// named twice keeps the later value.
template <typename V, typename Reader>
core::Result<PerFileMap<V>> read_path_map(const json::Node& node, Reader&& reader) {
  // Values arrive through a reader with three outcomes: an error rejects the map, none leaves the
  // entry out, and a value is stored under its path.
  if (!node.value().is_object()) return core::fail(node.invalid_type("a map"));
  PerFileMap<V> map;
  for (const auto& [key, child] : node.value().get_ref<const json::Value::object_t&>()) {
    core::Result<std::optional<V>> value = reader(node.entry(key, child));
    if (!value) return core::fail(std::move(value).error());
    // This tests whether the optional holds something, not the value inside it. For a map of bool,
    // a stored `false` arrives as a filled optional and is kept. Keys are compared as paths, so
    // "a//b" and "a/b" are one entry and the one visited later wins.
    if (*value) map.insert_or_assign(std::filesystem::path(key), std::move(**value));
  }
  return map;
}

// Adapts the plain JSON reader of V to the optional result that `read_path_map` expects. It never
// returns none, so no entry is left out: a value either reads or fails the whole map.
template <typename V>
auto keep_all() {
  return [](const json::Node& node) -> core::Result<std::optional<V>> {
    core::Result<V> value = json::read<V>(node);
    if (!value) return core::fail(std::move(value).error());
    return std::optional<V>(std::move(*value));
  };
}

// Builds the reader for one list of floats. The fallback replaces single elements and has nothing
// to do with a missing key, whose default comes from the member initialiser in SessionState. Both
// closures capture it by value because the returned one is called after this function has ended.
auto floats(float fallback) {
  return [fallback](const json::Node& node) {
    return read_list<float>(node, [fallback](const json::Node& e) { return read_finite_f32_or(e, fallback); });
  };
}

// A slot or channel number from the file, of which only 0 to 9 name one.
core::Result<std::optional<std::uint8_t>> read_slot_index(const json::Node& node, ReadNotes& notes) {
  // An explicit null is a regular way to say none, so it leaves no note, unlike a number that is
  // out of range.
  if (node.is_null()) return std::optional<std::uint8_t>();
  core::Result<std::uint64_t> index = json::read<std::uint64_t>(node);
  if (!index) return core::fail(std::move(index).error());
  // Must come before the cast to 8 bits below. 9 is kept; 10 adds a note and becomes none, and
  // reading goes on.
  if (*index > kHighestSlot) {
    notes.push_back(fmt::format("{} {} names none of the ten slots, using null", node.path(), *index));
    return std::optional<std::uint8_t>();
  }
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*index));
}

// Both conditions must hold: a project file as the source and a non-negative integer as the value.
// A negative or fractional number, or any number in state.json, goes on to the reader for names.
bool numbers_allowed(const json::Node& node, SessionSource source) {
  return source == SessionSource::ProjectFile && node.value().is_number_unsigned();
}

// A number goes to the mixer's own reader, whose errors are passed up unchanged. Otherwise the
// value is read as a name, and an unknown name becomes Off with a note.
core::Result<mixer::SyncMultiple> read_sync(const json::Node& node, SessionSource source, ReadNotes& notes) {
  if (numbers_allowed(node, source)) return mixer::read_json_buffered(node, json::Tag<mixer::SyncMultiple>{});
  return read_unit_enum_or(node, mixer::kSyncMultipleNames, mixer::SyncMultiple::Off, notes);
}

// Follows the same two routes as `read_sync`, with All as the replacement for an unknown name.
core::Result<audio::stems::StemType> read_stem(const json::Node& node, SessionSource source, ReadNotes& notes) {
  if (numbers_allowed(node, source)) return audio::stems::read_json_buffered(node, json::Tag<audio::stems::StemType>{});
  return read_unit_enum_or(node, audio::stems::kStemTypeNames, audio::stems::StemType::All, notes);
}

// Unlike sync and stem, a colour may be absent, so null is dealt with first and an unknown name
// falls back to none.
core::Result<std::optional<mixer::ChannelColor>> read_color(const json::Node& node, SessionSource source,
                                                            ReadNotes& notes) {
  using Color = std::optional<mixer::ChannelColor>;
  if (node.is_null()) return Color();
  // Unknown names are caught before the strict readers below, whose errors are passed up and would
  // reject the whole session. This way a bad name costs one colour and one note.
  if (is_unknown_variant(node, mixer::kChannelColorNames)) {
    note_unknown(notes, node, "null");
    return Color();
  }
  // Both branches are strict: whatever error they give is returned from here. The source decides
  // which of them runs, through `numbers_allowed`.
  core::Result<mixer::ChannelColor> color = numbers_allowed(node, source)
                                                ? mixer::read_json_buffered(node, json::Tag<mixer::ChannelColor>{})
                                                : mixer::read_json(node, json::Tag<mixer::ChannelColor>{});
  if (!color) return core::fail(std::move(color).error());
  return Color(*color);
}

// Both keys must be present even though both fields may be none. `write_saved_pad` keeps to this
// by writing both for an empty pad too.
core::Result<SavedPad> read_saved_pad(const json::Node& node) {
  SavedPad pad;
  json::Record record(node, "struct SavedPad");
  record.required("path", pad.path).required("name", pad.name);
  // The chained calls above are not checked one by one; an error from any of them comes out here,
  // in place of the pad.
  return record.finish(std::move(pad));
}

// Events whose pad or chop lies outside 0 to 9 would index past the pads and
// markers when replayed, so they are dropped here.
core::Result<std::vector<loops::LoopEvent>> read_events(const json::Node& node, ReadNotes& notes) {
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  std::vector<loops::LoopEvent> events;
  events.reserve(node.value().size());
  // Element by element rather than through node.elements(): a loop holds
  // thousands of events, and the list of their Nodes would be one more large
  // allocation per loop.
  std::size_t index = 0;
  for (const json::Value& child : node.value()) {
    // The index moves on before the event is examined, so dropped events count too. If element 0
    // is dropped, the next one is still reported as element 1, matching its position in the file.
    const json::Node element = node.element(index++, child);
    core::Result<loops::LoopEvent> event = json::read<loops::LoopEvent>(element);
    if (!event) return core::fail(std::move(event).error());
    // An absent chop counts as 0 here and passes. Pad 9 without a chop is kept, pad 10 is dropped,
    // and pad 3 with chop 12 is dropped as well.
    if (event->pad_index > kHighestSlot || event->chop_index.value_or(0) > kHighestSlot) {
      notes.push_back(fmt::format("Dropped loop event {}: pad {} chop {} is not within 0 to 9", element.path(),
                                  event->pad_index, core::debug_option(event->chop_index)));
      continue;
    }
    events.push_back(*event);
  }
  return events;
}

// Null means that no setting of its own exists. This serves both the loop's setting and the
// elements of the per-pad list, where a null has to keep its place so that later pads do not
// shift.
core::Result<std::optional<loops::QuantizeParams>> read_optional_quantize(const json::Node& node, ReadNotes& notes) {
  if (node.is_null()) return std::optional<loops::QuantizeParams>();
  core::Result<loops::QuantizeParams> params = loops::read_quantize_params(node, notes);
  if (!params) return core::fail(std::move(params).error());
  return std::optional<loops::QuantizeParams>(*params);
}

// Events, length and state are required; the remaining keys may be missing and then keep the
// defaults of SavedLoop. That matches `write_saved_loop`, which leaves out settings that are not
// set.
core::Result<SavedLoop> read_saved_loop(const json::Node& node, ReadNotes& notes) {
  SavedLoop loop;
  json::Record record(node, "struct SavedLoop");
  record.required("events", loop.events, [&](const json::Node& n) { return read_events(n, notes); })
      .required("duration_samples", loop.duration_samples)
      .required("state", loop.state,
                [&](const json::Node& n) {
                  return read_unit_enum_or(n, kSavedLoopStateNames, SavedLoopState::Empty, notes);
                })
      .optional("loop_quantize_params", loop.loop_quantize_params,
                [&](const json::Node& n) { return read_optional_quantize(n, notes); })
      .optional("track_quantize_params", loop.track_quantize_params,
                [&](const json::Node& n) {
                  return read_list<std::optional<loops::QuantizeParams>>(
                      n, [&](const json::Node& e) { return read_optional_quantize(e, notes); });
                })
      .optional("muted", loop.muted)
      .optional("track_muted", loop.track_muted);
  // Finished without handing the loop over, because the check below still needs its fields, and
  // they can be relied on only once the record has reported no error.
  if (core::Result<void> done = record.finish(); !done) return core::fail(std::move(done).error());

  // A cycle of no frames cannot be replayed; such a loop is no loop.
  if (!loop.events.empty() && loop.duration_samples == 0) {
    notes.push_back(fmt::format("Loop {} has events but a length of 0, using an empty loop", node.path()));
    return SavedLoop{};
  }
  return loop;
}

// Returns none for an unknown name, which makes `read_path_map` leave that file's entry out while
// the rest of the map is kept.
core::Result<std::optional<types::WhenLoopEnds>> read_when_loop_ends(const json::Node& node, ReadNotes& notes) {
  return read_unit_enum_or_drop<types::WhenLoopEnds>(node, types::kWhenLoopEndsNames, notes);
}

// ---- Writing ----------------------------------------------------------------

bool writable_path(const std::filesystem::path& path) { return core::is_valid_utf8(path.native()); }

// `what` is placed in the middle of the sentence, so callers pass either a bare key or a phrase
// ending in "of", such as "the trim_overrides entry of".
void warn_unwritable(std::string_view what, const std::filesystem::path& path) {
  kLog.warn("Not saving {} {}: path contains invalid UTF-8 characters", what, core::quoted(path));
}

// The key is written first, so each way out has to write exactly one value after it. A path that
// is not set gives null silently; one that cannot be written gives null and a warning.
void write_optional_path(json::Writer& out, std::string_view key, const std::optional<std::filesystem::path>& path) {
  out.key(key);
  if (path && writable_path(*path)) {
    out.path(*path);
    return;
  }
  if (path) warn_unwritable(key, *path);
  out.null();
}

template <typename V>
void write_path_map(json::Writer& out, std::string_view key, const PerFileMap<V>& map) {
  out.key(key).begin_object();
  for (const auto& [path, value] : map) {
    // The check has to precede `path_key`: once a key is out, a value must follow. Skipping here
    // leaves the object well formed and the other entries untouched.
    if (!writable_path(path)) {
      warn_unwritable(fmt::format("the {} entry of", key), path);
      continue;
    }
    out.path_key(path).value(value);
  }
  out.end_object();
}

// Brings the list to ten before writing. Three gains are written as those three followed by seven
// fallbacks; of twelve, the last two are left out.
void write_floats(json::Writer& out, std::string_view key, const std::vector<float>& list, float fallback) {
  const std::array<float, kSlotCount> slots = ten_slots(list, fallback);
  out.key(key).f32_array(slots, fallback);
}

// Works on a copy because the session being saved stays unchanged. An unwritable path blanks the
// name as well, but the pad is still written, so the pads after it keep their positions.
void write_saved_pad(json::Writer& out, const SavedPad& pad) {
  SavedPad written = pad;
  if (pad.path && !writable_path(*pad.path)) {
    warn_unwritable("the pad of", *pad.path);
    written = SavedPad{};
  }
  out.begin_object();
  out.field("path", written.path);
  out.field("name", written.name);
  out.end_object();
}

void write_saved_loop(json::Writer& out, const SavedLoop& loop) {
  out.begin_object();
  out.field("events", loop.events);
  out.field("duration_samples", loop.duration_samples);
  out.key("state");
  json::write_unit_enum(out, loop.state, kSavedLoopStateNames);
  // The optional parts are left out rather than written as null or an empty list. On reading, the
  // missing keys keep the defaults of SavedLoop, which are the same none and empty list.
  if (loop.loop_quantize_params) out.field("loop_quantize_params", loop.loop_quantize_params);
  if (!loop.track_quantize_params.empty()) out.field("track_quantize_params", loop.track_quantize_params);
  out.field("muted", loop.muted);
  if (!loop.track_muted.empty()) {
    out.key("track_muted").begin_array();
    // The flags are written at the length they have, without filling up to ten, unlike the channel
    // lists.
    for (const bool muted : loop.track_muted) out.boolean(muted);
    out.end_array();
  }
  out.end_object();
}

// `ten_slots` returned as a vector, with default-constructed elements as the filling. It serves
// loops and scenes, where a default element stands for an unused slot.
template <typename T>
std::vector<T> first_ten_filled(const std::vector<T>& list) {
  const std::array<T, kSlotCount> slots = ten_slots(list, T{});
  return std::vector<T>(slots.begin(), slots.end());
}

}  // namespace

// Reads the whole text and throws the result away. Replaced values do not count against it: a text
// with an unknown colour name is still accepted. The overload with a notes list is used because
// the other one would log those replacements during a save.
core::Result<void> accepts_session(std::string_view text) {
  ReadNotes ignored;
  core::Result<SessionState> session = session_state_from_json(text, ignored);
  if (!session) return core::fail(std::move(session).error());
  return {};
}

// These lists initialise the members of SessionState, so they are what remains when a key is
// missing from the file. A key that is present with an empty list replaces them and leaves the
// member empty until `ten_slots` fills it up.
std::vector<float> default_channel_gains() { return std::vector<float>(kSlotCount, effects::kGainRange.default_value); }
std::vector<float> default_channel_pans() { return std::vector<float>(kSlotCount, effects::kPanRange.default_value); }
std::vector<float> default_channel_hpfs() { return std::vector<float>(kSlotCount, effects::kHpfRange.default_value); }
std::vector<float> default_channel_lpfs() { return std::vector<float>(kSlotCount, effects::kLpfRange.default_value); }
// Also initialises `channel_solos`, so a change here alters the default of both lists.
std::vector<bool> default_channel_mutes() { return std::vector<bool>(kSlotCount, false); }
std::vector<std::optional<mixer::ChannelColor>> default_channel_colors() {
  return std::vector<std::optional<mixer::ChannelColor>>(kSlotCount);
}
std::vector<std::optional<std::uint8_t>> default_channel_duck_sources() {
  return std::vector<std::optional<std::uint8_t>>(kSlotCount);
}
std::vector<float> default_channel_duck_amounts() {
  return std::vector<float>(kSlotCount, effects::kDuckAmountRange.default_value);
}
std::vector<float> default_channel_duck_ratios() {
  return std::vector<float>(kSlotCount, effects::kDuckRatioRange.default_value);
}
std::vector<float> default_channel_duck_thresholds() {
  return std::vector<float>(kSlotCount, effects::kDuckThresholdRange.default_value);
}
std::vector<float> default_channel_duck_attacks() {
  return std::vector<float>(kSlotCount, effects::kDuckAttackRange.default_value);
}
std::vector<float> default_channel_duck_releases() {
  return std::vector<float>(kSlotCount, effects::kDuckReleaseRange.default_value);
}
// Each element is a default SavedLoop: no events, length 0, state Empty and not muted.
std::vector<SavedLoop> default_loops() { return std::vector<SavedLoop>(kSlotCount); }

std::optional<std::filesystem::path> SessionState::config_path() { return platform::config_file("state.json"); }

// Without a configuration folder the result is the default state, and no file is tried.
SessionState SessionState::load() {
  const auto path = config_path();
  if (!path) return SessionState{};
  // The lambda picks the overload with one argument, the one that logs replaced values; the bare
  // function name would be ambiguous between the two.
  return fs::load_json_with_backup<SessionState>(*path,
                                                 [](std::string_view text) { return session_state_from_json(text); });
}

core::Result<void> SessionState::save(const fs::FileSystem& files) const {
  const auto path = config_path();
  if (!path) return core::fail("Could not determine config path");
  // The text is complete before the file is touched, so a session that cannot be converted fails
  // here and leaves the disk as it was.
  core::Result<std::string> text = session_state_to_json(*this);
  if (!text) return core::fail(std::move(text).error());
  // `accepts_session` is handed over as the check that decides whether the previous file is worth
  // keeping as the backup.
  return fs::atomic_json_write(*path, *text, accepts_session, files);
}

std::array<SavedPad, kSlotCount> SessionState::drum_pads_array(const std::vector<SavedPad>& pads) {
  return ten_slots(pads, SavedPad{});
}

// Starts from a default SessionState and overwrites the members whose keys are present. Reading is
// all or nothing: the caller gets a complete session or an error, never a half-filled one.
core::Result<SessionState> read_session_members(const json::Node& object, SessionSource source, ReadNotes& notes) {
  if (!object.value().is_object()) return core::fail(object.invalid_type("struct SessionState"));
  SessionState s;
  s.drum_pads.clear();  // a missing key is an empty list; the restore makes ten pads of it

  // Turns a reader of one element that needs the source and the notes into a reader of a whole
  // list. The element type is taken from the reader's result, so `read_color` gives a list of
  // optional colours. The source and the reader are captured by value because the returned closure
  // outlives this call; the notes are captured by reference so that additions reach the caller.
  const auto list_of = [&](auto element_reader) {
    return [&notes, source, element_reader](const json::Node& node) {
      using T = typename std::invoke_result_t<decltype(element_reader), const json::Node&, SessionSource,
                                              ReadNotes&>::value_type;
      return read_list<T>(node, [&](const json::Node& e) { return element_reader(e, source, notes); });
    };
  };
  const auto slot_indices = [&](const json::Node& node) {
    return read_list<std::optional<std::uint8_t>>(node, [&](const json::Node& e) { return read_slot_index(e, notes); });
  };

  // All keys are optional. An empty object `{}` therefore reads successfully and gives the default
  // state, except that the pad list is empty.
  json::Record record(object, "struct SessionState");
  record.optional("last_directory", s.last_directory)
      .optional("autoplay", s.autoplay)
      .optional("pad_jump", s.pad_jump)
      .optional("drum_pads", s.drum_pads, [](const json::Node& n) { return read_list<SavedPad>(n, read_saved_pad); })
      .optional("sample_type_overrides", s.sample_type_overrides,
                [](const json::Node& n) { return read_path_map<std::string>(n, keep_all<std::string>()); })
      .optional("loop_mode_overrides", s.loop_mode_overrides,
                [](const json::Node& n) { return read_path_map<bool>(n, keep_all<bool>()); })
      .optional("trim_overrides", s.trim_overrides,
                [](const json::Node& n) { return read_path_map<trim::TrimPoints>(n, keep_all<trim::TrimPoints>()); })
      .optional("chop_overrides", s.chop_overrides,
                [](const json::Node& n) { return read_path_map<trim::ChopMarkers>(n, keep_all<trim::ChopMarkers>()); })
      .optional("when_loop_ends_overrides", s.when_loop_ends_overrides,
                [&](const json::Node& n) {
                  return read_path_map<types::WhenLoopEnds>(
                      n, [&](const json::Node& e) { return read_when_loop_ends(e, notes); });
                })
      .optional("chop_gate_overrides", s.chop_gate_overrides,
                [](const json::Node& n) { return read_path_map<bool>(n, keep_all<bool>()); })
      .optional("mixer_volumes", s.mixer_volumes, floats(mixer::kDefaultVolume))
      .optional("channel_gains", s.channel_gains, floats(effects::kGainRange.default_value))
      .optional("channel_sats", s.channel_sats, floats(effects::kSatRange.default_value))
      .optional("channel_pans", s.channel_pans, floats(effects::kPanRange.default_value))
      .optional("channel_widths", s.channel_widths, floats(effects::kWidthRange.default_value))
      .optional("channel_pitches", s.channel_pitches, floats(effects::kPitchRange.default_value))
      .optional("channel_hpfs", s.channel_hpfs, floats(effects::kHpfRange.default_value))
      .optional("channel_lpfs", s.channel_lpfs, floats(effects::kLpfRange.default_value))
      .optional("channel_reverbs", s.channel_reverbs, floats(effects::kReverbRange.default_value))
      .optional("channel_duck_sources", s.channel_duck_sources, slot_indices)
      .optional("channel_duck_amounts", s.channel_duck_amounts, floats(effects::kDuckAmountRange.default_value))
      .optional("channel_duck_ratios", s.channel_duck_ratios, floats(effects::kDuckRatioRange.default_value))
      .optional("channel_duck_thresholds", s.channel_duck_thresholds,
                floats(effects::kDuckThresholdRange.default_value))
      .optional("channel_duck_attacks", s.channel_duck_attacks, floats(effects::kDuckAttackRange.default_value))
      .optional("channel_duck_releases", s.channel_duck_releases, floats(effects::kDuckReleaseRange.default_value))
      .optional("channel_syncs", s.channel_syncs, list_of(read_sync))
      .optional("channel_stems", s.channel_stems, list_of(read_stem))
      .optional("channel_mutes", s.channel_mutes)
      .optional("channel_solos", s.channel_solos)
      .optional("channel_names", s.channel_names)
      .optional("channel_colors", s.channel_colors, list_of(read_color))
      .optional("loops", s.loops,
                [&](const json::Node& n) {
                  return read_list<SavedLoop>(n, [&](const json::Node& e) { return read_saved_loop(e, notes); });
                })
      .optional("session_loop_source", s.session_loop_source,
                [&](const json::Node& n) { return read_slot_index(n, notes); })
      .optional("quantize_params", s.quantize_params,
                [&](const json::Node& n) { return loops::read_quantize_params(n, notes); })
      .optional("scenes", s.scenes,
                [&](const json::Node& n) {
                  return read_list<scenes::SavedScene>(
                      n, [&](const json::Node& e) { return scenes::read_saved_scene(e, notes); });
                })
      .optional("current_project_path", s.current_project_path)
      .optional("current_project_name", s.current_project_name);
  // Errors from the whole chain come out here. Notes added before a failure stay in the caller's
  // list, which is why callers look at the result first.
  return record.finish(std::move(s));
}

core::Result<SessionState> session_state_from_json(std::string_view text) {
  ReadNotes notes;
  core::Result<SessionState> session = session_state_from_json(text, notes);
  // Notes are logged only for a session that is really returned. When the text is rejected, none
  // of the replacements took effect and the error is all there is to report.
  if (session) log_notes(kLog, notes);
  return session;
}

core::Result<SessionState> session_state_from_json(std::string_view text, ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(std::move(document).error());
  // With StateFile as the source, the numeric forms of stem, sync and colour are not accepted,
  // even though the members are otherwise those of a project file.
  return read_session_members(json::Node(*document), SessionSource::StateFile, notes);
}

// Writes members but no braces, so a caller can put keys of its own into the same object. The key
// names are repeated in `read_session_members` and have to match: a key renamed here alone would
// be skipped on reading, and its member would silently return to its default.
void write_session_members(json::Writer& out, const SessionState& s) {
  write_optional_path(out, "last_directory", s.last_directory);
  out.field("autoplay", s.autoplay);
  out.field("pad_jump", s.pad_jump);

  out.key("drum_pads").begin_array();
  for (const SavedPad& pad : SessionState::drum_pads_array(s.drum_pads)) write_saved_pad(out, pad);
  out.end_array();

  write_path_map(out, "sample_type_overrides", s.sample_type_overrides);
  write_path_map(out, "loop_mode_overrides", s.loop_mode_overrides);
  write_path_map(out, "trim_overrides", s.trim_overrides);
  write_path_map(out, "chop_overrides", s.chop_overrides);
  write_path_map(out, "when_loop_ends_overrides", s.when_loop_ends_overrides);
  write_path_map(out, "chop_gate_overrides", s.chop_gate_overrides);

  // The fallback on each line equals the one given to `floats` for the same key and the member's
  // initialiser. Keep the three alike, or a filled-up slot would differ from one whose key was
  // missing.
  write_floats(out, "mixer_volumes", s.mixer_volumes, mixer::kDefaultVolume);
  write_floats(out, "channel_gains", s.channel_gains, effects::kGainRange.default_value);
  write_floats(out, "channel_sats", s.channel_sats, effects::kSatRange.default_value);
  write_floats(out, "channel_pans", s.channel_pans, effects::kPanRange.default_value);
  write_floats(out, "channel_widths", s.channel_widths, effects::kWidthRange.default_value);
  write_floats(out, "channel_pitches", s.channel_pitches, effects::kPitchRange.default_value);
  write_floats(out, "channel_hpfs", s.channel_hpfs, effects::kHpfRange.default_value);
  write_floats(out, "channel_lpfs", s.channel_lpfs, effects::kLpfRange.default_value);
  write_floats(out, "channel_reverbs", s.channel_reverbs, effects::kReverbRange.default_value);
  // The fill value is spelled with its full type because `ten_slots` deduces its element type from
  // both arguments; a bare `std::nullopt` would not compile.
  out.field("channel_duck_sources", ten_slots(s.channel_duck_sources, std::optional<std::uint8_t>()));
  write_floats(out, "channel_duck_amounts", s.channel_duck_amounts, effects::kDuckAmountRange.default_value);
  write_floats(out, "channel_duck_ratios", s.channel_duck_ratios, effects::kDuckRatioRange.default_value);
  write_floats(out, "channel_duck_thresholds", s.channel_duck_thresholds, effects::kDuckThresholdRange.default_value);
  write_floats(out, "channel_duck_attacks", s.channel_duck_attacks, effects::kDuckAttackRange.default_value);
  write_floats(out, "channel_duck_releases", s.channel_duck_releases, effects::kDuckReleaseRange.default_value);
  out.field("channel_syncs", ten_slots(s.channel_syncs, mixer::SyncMultiple::Off));
  out.field("channel_stems", ten_slots(s.channel_stems, audio::stems::StemType::All));
  out.field("channel_mutes", ten_slots(s.channel_mutes, false));
  out.field("channel_solos", ten_slots(s.channel_solos, false));
  out.field("channel_names", ten_slots(s.channel_names, std::optional<std::string>()));
  out.field("channel_colors", ten_slots(s.channel_colors, std::optional<mixer::ChannelColor>()));

  out.key("loops").begin_array();
  for (const SavedLoop& loop : first_ten_filled(s.loops)) write_saved_loop(out, loop);
  out.end_array();

  out.field("session_loop_source", s.session_loop_source);
  out.field("quantize_params", s.quantize_params);
  out.field("scenes", first_ten_filled(s.scenes));
  write_optional_path(out, "current_project_path", s.current_project_path);
  // Written independently of the path above: if that became null because it cannot be written, the
  // project's name is still saved.
  out.field("current_project_name", s.current_project_name);
}

// Supplies the enclosing braces that `write_session_members` expects to be open already.
core::Result<std::string> session_state_to_json(const SessionState& session) {
  json::Writer out(json::Style::Pretty);
  out.begin_object();
  write_session_members(out, session);
  out.end_object();
  return std::move(out).finish();
}

}  // namespace state
