/*
 * Splits the mixer's area into channel strips and draws each as a frame, a level meter, status
 * texts over the meter and two label rows. strip_colors settles a strip's colours first, and the
 * frame, meter, badges and labels share them. The status texts go to the same one or two rows in
 * the middle of the meter, so a later one covers an earlier one and the order of the tests in
 * draw_fader_channel is their priority. Pads that aren't playing show a level computed from their
 * samples, which StillLevelMemo keeps between draws.
 */
#include "ui/mixer/mixer_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "audio/stems/disk_cache.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "mixer/channel_detail.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/spinner.hpp"
#include "ui/text.hpp"
#include "ui/widgets/vu_meter/vu_meter.hpp"

namespace ui::mixer {
namespace {

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
// The colour for a channel with neither a chosen colour nor a sample.
constexpr tui::Color kAutoBadge = tui::rgb(0, 255, 200);

// The code points of UTF-8 text, each as its own bytes.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  while (!text.empty()) {
    // Relies on the step's length being at least 1 for text that isn't empty, or the loop would
    // not end. The views point into `text`, which has to outlive them.
    const std::size_t length = core::decode_utf8_step(text).length;
    points.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return points;
}

// Two fifths of each component, so 255 becomes 102. The product is computed as int and can't
// overflow a byte. Colours that aren't RGB have no components to scale and come back unchanged.
tui::Color dimmed(const tui::Color& color) {
  if (!color.is_rgb()) return color;
  return tui::rgb(static_cast<std::uint8_t>(2 * color.r() / 5), static_cast<std::uint8_t>(2 * color.g() / 5),
                  static_cast<std::uint8_t>(2 * color.b() / 5));
}

// The four colours of a strip, dimmed or not, and its badge colour.
struct StripColors {
  tui::Color accent{};
  // Also colours the strip's border.
  tui::Color label{};
  tui::Color name{};
  // The meter's unlit part.
  tui::Color empty{};
  // Left out of the dimming, so the [M] on a muted strip keeps its full colour.
  tui::Color badge{};
};

StripColors strip_colors(const app::AppState& state, std::size_t channel, bool has_sample, bool selected) {
  const ::mixer::MixerState& mixer = state.services.mixer;
  const std::optional<::mixer::ChannelColor>& named = mixer.colors[channel];
  const drum_pads::DrumPad& pad = state.services.drum_pads.pad(channel);
  // A chosen colour wins, then the one derived from the sample's type, then the default.
  tui::Color own = kAutoBadge;
  if (named) {
    own = ::mixer::rgb(*named);
  } else if (pad.path) {
    own = ::mixer::auto_color(state.services.sample_types.get(*pad.path));
  }
  StripColors colors{.badge = own};
  // Without a sample the channel's own colour shows only in its badges; the rest of the strip is
  // grey, with a bright label when selected.
  if (has_sample) {
    colors.accent = own;
    colors.label = selected ? own : tui::rgb(60, 70, 85);
    colors.name = tui::rgb(235, 238, 255);
    colors.empty = selected ? tui::rgb(40, 45, 55) : tui::rgb(30, 35, 45);
  } else {
    colors.accent = tui::rgb(50, 55, 65);
    colors.label = selected ? tui::rgb(0, 255, 200) : tui::rgb(40, 45, 55);
    colors.name = selected ? tui::rgb(100, 105, 115) : tui::rgb(80, 85, 95);
    colors.empty = selected ? tui::rgb(30, 35, 45) : tui::rgb(25, 30, 40);
  }
  const bool any_solo = std::any_of(mixer.solos.begin(), mixer.solos.end(), [](bool s) { return s; });
  // A strip is dimmed when it is muted, or when some other channel is soloed and it is not. With
  // only channel 2 soloed, all the others dim; if channel 2 is muted as well, it dims too.
  if (mixer.mutes[channel] || (any_solo && !mixer.solos[channel])) {
    colors.accent = dimmed(colors.accent);
    colors.label = dimmed(colors.label);
    colors.name = dimmed(colors.name);
    colors.empty = dimmed(colors.empty);
  }
  return colors;
}

// NaN needs its own test because std::clamp would pass it through: both of its comparisons are
// false.
float clamp_unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

widgets::vu_meter::VuMeter meter_of(const app::AppState& state, std::size_t channel, const StripColors& colors,
                                    const MixerViewSeams& seams) {
  const audio::player::AudioPlayer* player = state.services.playback->player();
  const ::mixer::MixerState& mixer = state.services.mixer;
  widgets::vu_meter::VuMeter meter{.color = colors.accent, .empty_color = colors.empty};
  if (player && player->is_pad_playing(channel)) {
    // A pad that plays but has no measured level yet reads as silent.
    meter.level = state.ui.pad_levels[channel].value_or(0.0f);
    meter.active = true;
  } else {
    meter.active = false;
    const drum_pads::DrumPad& pad = state.services.drum_pads.pad(channel);
    const audio::decode::DecodedAudio* decoded = pad.path ? state.services.playback->get_decoded(*pad.path) : nullptr;
    // The memo spares a pass over the whole sample buffer at each draw; without one the level is
    // computed afresh.
    if (decoded && decoded->samples) meter.level = seams.memo ? seams.memo->level(decoded->samples) : still_level(*decoded->samples);
  }
  if (const auto& at = mixer.peak_times[channel]) {
    const auto now = state.now();
    // The peak mark stays for two seconds after its recorded time. A time ahead of this draw's
    // clock counts as fresh, so no negative age has to be handled.
    if (now < *at || now - *at < std::chrono::seconds(2)) meter.peak = clamp_unit(mixer.peak_levels[channel]);
  }
  meter.reduction = player ? clamp_unit(player->get_pad_duck_reduction(channel)) : 0.0f;
  // Clamped after both branches, so a live level and a still one obey the same range.
  meter.level = clamp_unit(meter.level);
  return meter;
}

// A padded text across the strip's inner width on one row.
void draw_padded(tui::Buffer& buffer, tui::Rect inner, std::uint16_t y, std::string_view text, tui::Color color,
                 bool bold) {
  // The padding makes the text cover the strip's full inner width and replace the meter on that
  // row. render_centered_text writes only its own characters and leaves the meter visible on both
  // sides.
  const tui::Style style{.fg = color, .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None};
  tui::render_line(tui::Line::styled(center_text(text, inner.width), style), tui::Rect{inner.x, y, inner.width, 1},
                   tui::Alignment::Left, buffer);
}

bool any_pad_playing(const audio::player::AudioPlayer* player) {
  if (!player) return false;
  for (std::size_t pad = 0; pad < app::kSlotCount; ++pad) {
    if (player->is_pad_playing(pad)) return true;
  }
  return false;
}

void draw_key_hints(tui::Buffer& buffer, tui::Rect strip, tui::Rect inner, tui::Rect meter, bool chop_view) {
  if (strip.width < 3) return;
  static constexpr std::array<std::string_view, 3> kChop{"[c] exit", "[C] chop", "[S+#] del"};
  static constexpr std::array<std::string_view, 4> kPlain{"[c]hop", "[m]ute", "[s]olo", "[ENTR]"};
  const std::span<const std::string_view> hints = chop_view ? std::span<const std::string_view>(kChop)
                                                            : std::span<const std::string_view>(kPlain);
  // Centres the block of hints on the meter: 11 rows and four hints start 3 rows down. The
  // saturating subtraction gives 0 when there are more hints than rows.
  const std::size_t top = meter.y + core::saturating_sub<std::size_t>(meter.height, hints.size()) / 2;
  for (std::size_t k = 0; k < hints.size(); ++k) {
    const std::size_t count = code_points(hints[k]).size();
    const std::size_t width = inner.width;
    std::size_t x = inner.x + (count < width ? (width - count) / 2 : 0);
    // Columns still free on this row. The break below leaves only the inner loop, but with `left`
    // at 0 the remaining spans write nothing either.
    std::size_t left = width;
    const auto y = static_cast<std::uint16_t>(top + k);
    // The spans carry different styles, so the hint is written one character at a time with x
    // running on across them.
    for (const tui::Span& span : text::highlight_keys(hints[k], {.fg = tui::rgb(100, 105, 115)}).spans) {
      for (const std::string_view point : code_points(span.content)) {
        if (left == 0) break;
        buffer.set_stringn(static_cast<std::uint16_t>(x), y, point, 1, span.style);
        ++x;
        --left;
      }
    }
  }
}

std::string strip_name(const app::AppState& state, std::size_t channel, std::size_t width) {
  const std::optional<std::string>& own = state.services.mixer.names[channel];
  const std::optional<std::string>& pad = state.services.drum_pads.pad(channel).name;
  // The channel's own name goes before the pad's.
  const std::optional<std::string>& name = own ? own : pad;
  if (!name) return "---";
  // Invalid bytes are replaced first, so that the stripping and the cut both work on valid UTF-8.
  return labels::truncate_name(core::strip_control_chars(core::from_utf8_lossy(*name)), width);
}

}  // namespace

// The RMS of the samples scaled to at most 0.3, which keeps a resting pad's meter low: an RMS of
// 0.5 gives 0.15. An empty buffer returns early because its mean would divide by zero.
float still_level(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  return static_cast<float>(std::min(0.3, 0.3 * rms));
}

// Looks a buffer up by identity, not by content, and computes its level on a miss. The entries
// hold weak references, so the memo doesn't keep audio alive that the rest of the program has
// dropped.
float StillLevelMemo::level(const std::shared_ptr<const std::vector<float>>& samples) {
  if (!samples) return 0.0f;
  std::optional<std::size_t> free_slot;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.samples.expired()) {
      // Only noted here: the scan has to go on, because a live match may come after an expired
      // entry.
      if (!free_slot) free_slot = i;
      continue;
    }
    // Owner comparison: a live weak reference keeps its control block, so no
    // new buffer can share it.
    if (!entry.samples.owner_before(samples) && !samples.owner_before(entry.samples)) return entry.level;
  }
  // Counts misses only, so a caller can tell whether a level came from the memo.
  ++computations_;
  const float computed = still_level(*samples);
  Entry fresh{samples, computed};
  // A new entry takes the first expired slot, else a new one while there is room, else it replaces
  // a live entry. Replacement goes round the slots in order, whatever their last use, and memory
  // stays bounded by kCapacity.
  if (free_slot) {
    entries_[*free_slot] = std::move(fresh);
  } else if (entries_.size() < kCapacity) {
    entries_.push_back(std::move(fresh));
  } else {
    entries_[next_] = std::move(fresh);
    next_ = (next_ + 1) % kCapacity;
  }
  return computed;
}

const MixerViewSeams& production_seams() {
  // The memo is the mixer view's own main-thread cache; drawing runs on the
  // main thread only.
  static StillLevelMemo memo;
  // Declared after the memo because it keeps a pointer to it; both last until the program ends.
  static const MixerViewSeams seams{.stems_on_disk = audio::stems::disk_cache::cached_stems_exist, .memo = &memo};
  return seams;
}

// Pads or cuts to `width` characters. An odd space goes to the right: "[1]" in 8 columns gets two
// spaces before and three after. Text that is too long loses its end.
std::string center_text(std::string_view text, std::size_t width) {
  const std::vector<std::string_view> points = code_points(text);
  std::string out;
  if (points.size() >= width) {
    for (std::size_t i = 0; i < width; ++i) out.append(points[i]);
    return out;
  }
  const std::size_t before = (width - points.size()) / 2;
  out.append(before, ' ');
  out.append(text);
  out.append(width - points.size() - before, ' ');
  return out;
}

void render_centered_text(tui::Buffer& buffer, tui::Rect area, std::string_view text, const tui::Style& style) {
  if (text.empty() || area.width == 0 || area.height == 0) return;
  const std::vector<std::string_view> points = code_points(text);
  const std::size_t width = area.width;
  // Kept as size_t so that the check against 0xFFFF below sees the true column before it is
  // narrowed to 16 bits.
  std::size_t x = area.x + (points.size() < width ? (width - points.size()) / 2 : 0);
  const std::size_t count = std::min(points.size(), width);
  for (std::size_t i = 0; i < count; ++i, ++x) {
    if (x > 0xFFFF) break;
    // Each character is given one cell, which matches the centring by character count above.
    buffer.set_stringn(static_cast<std::uint16_t>(x), area.y, points[i], 1, style);
  }
}

void draw_mixer_channels(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  std::array<tui::Constraint, app::kSlotCount> columns{};
  columns.fill(tui::Constraint::ratio(1, 10));
  const std::vector<tui::Rect> strips = tui::split(area, tui::Direction::Horizontal, columns);
  const std::size_t selected = state.services.mixer.selected_channel;
  // The strip's position is its channel number.
  for (std::size_t i = 0; i < strips.size(); ++i) draw_fader_channel(buffer, strips[i], i, state, i == selected);
}

void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState& state,
                        bool selected) {
  // Uses the shared memo and the real disk check; the overload below takes both from its caller.
  draw_fader_channel(buffer, area, channel, state, selected, production_seams());
}

void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState& state,
                        bool selected, const MixerViewSeams& seams) {
  const drum_pads::DrumPad& pad = state.services.drum_pads.pad(channel);
  const ::mixer::MixerState& mixer = state.services.mixer;
  const playback::PlaybackService& playback = *state.services.playback;
  const bool has_sample = pad.path.has_value();
  const StripColors colors = strip_colors(state, channel, has_sample, selected);

  const tui::Block frame{
      .borders = tui::Borders::All,
      .border_type = has_sample ? tui::BorderType::Rounded : tui::BorderType::Plain,
      .border_style = {.fg = colors.label, .bg = kBackground},
      .style = {.bg = kBackground},
  };
  frame.render(area, buffer);
  const tui::Rect inner = area.inner(1, 1);
  // The smallest full strip is one meter row and two label rows. Anything lower keeps just its
  // frame, and height - 2 below can't wrap.
  if (inner.height < 3) return;

  const tui::Rect meter_area{inner.x, inner.y, inner.width, static_cast<std::uint16_t>(inner.height - 2)};
  // A meter 9 rows high at y 1 has mid 5 and above 4. Texts that always use both rows ask for at
  // least 4 rows of meter.
  const std::uint16_t mid = meter_area.y + meter_area.height / 2;
  const std::uint16_t above = core::saturating_sub<std::uint16_t>(mid, 1);
  meter_of(state, channel, colors, seams).render(meter_area, buffer);

  const std::uint16_t h = meter_area.height;
  const tui::Rect mid_row{inner.x, mid, inner.width, 1};
  const std::string_view spinner = spinner_frame(state.ui.tick_count);
  const bool loading = state.ui.remote_load_channel == channel;
  const bool muted = mixer.mutes[channel];
  const bool soloed = mixer.solos[channel];

  // The prompt to load something, for the selected strip only while it is empty and no load is
  // running.
  if (h >= 3 && selected && !has_sample && !loading) {
    render_centered_text(buffer, mid_row, "[ENTER]", {.fg = tui::rgb(0, 255, 200), .add_modifier = tui::Modifier::Bold});
  }
  if (h >= 3 && loading) draw_padded(buffer, inner, mid, fmt::format("{} Loading", spinner), tui::rgb(180, 140, 80), true);
  // Key hints appear only on a selected strip whose sample is present, and only while no pad at
  // all is playing. The 5 rows leave room for the longer list of four.
  if (has_sample && selected && h >= 5 && !pad.missing && !any_pad_playing(playback.player())) {
    draw_key_hints(buffer, area, inner, meter_area, state.ui.chop_view);
  }
  if (h >= 3 && pad.missing) {
    render_centered_text(buffer, mid_row, "Missing", {.fg = tui::rgb(200, 80, 60), .add_modifier = tui::Modifier::Bold});
  }
  // With both flags set, [M] moves up a row; on the same row [S] would cover it.
  if (h >= 3 && muted) draw_padded(buffer, inner, soloed ? above : mid, "[M]", colors.badge, true);
  if (h >= 3 && soloed) draw_padded(buffer, inner, mid, "[S]", colors.badge, true);
  // A missing file hides the texts about background work, so "Missing" isn't overwritten by them.
  if (!pad.missing) {
    const playback::StemSide& stems = playback.stems();
    const ::mixer::ChannelMix& mix = mixer.channels[channel];
    const std::optional<std::size_t> separating = stems.separating_pad();
    // The chosen stem is neither in memory nor on disk, and its separation isn't running now.
    // has_sample has to precede the uses of *pad.path, and the disk check stands last so that it
    // is asked only when all the cheaper tests have passed.
    if (h >= 4 && has_sample && mix.stem != audio::stems::StemType::All && separating != channel &&
        !stems.contains(*pad.path, mix.stem) && !(seams.stems_on_disk && seams.stems_on_disk(*pad.path))) {
      draw_padded(buffer, inner, above, "Splitting", tui::rgb(180, 140, 80), false);
      draw_padded(buffer, inner, mid, "ZzZ", tui::rgb(180, 140, 80), false);
    }
    // Overwrites the waiting text above on both rows.
    if (playback.stretching_pad() == channel && h >= 4) {
      draw_padded(buffer, inner, above, "Stretching", tui::rgb(100, 200, 255), true);
      draw_padded(buffer, inner, mid, spinner, tui::rgb(100, 200, 255), true);
    }
    // A synced channel whose sample has no decoded audio yet counts as waiting. has_sample guards
    // the access to pad.path here too.
    const bool waiting_for_sync =
        mix.sync != ::mixer::SyncMultiple::Off && has_sample && playback.get_decoded(*pad.path) == nullptr;
    if (h >= 2 && (playback.loading_stretch().contains(channel) || waiting_for_sync)) {
      // Replaces only the middle row, so a "Stretching" or "Splitting" written above it stays.
      draw_padded(buffer, inner, mid, spinner, tui::rgb(100, 255, 150), true);
    }
    // A separation in progress covers both rows of the earlier texts.
    if (separating == channel && h >= 4) {
      draw_padded(buffer, inner, above, "Splitting", tui::rgb(255, 200, 100), true);
      draw_padded(buffer, inner, mid, spinner, tui::rgb(255, 200, 100), true);
    }
    // Tested last, so its spinner wins the middle row over all the others.
    if (stems.waiting_pads().contains(channel) && h >= 2) {
      draw_padded(buffer, inner, mid, spinner, tui::rgb(100, 255, 150), true);
    }
  }

  // The two rows that meter_area left free: the slot label in brackets, then the name. Both are
  // padded to the inner width.
  const tui::Rect label_rows{inner.x, static_cast<std::uint16_t>(inner.bottom() - 2), inner.width, 2};
  const tui::Paragraph labels_text{
      .text = tui::Text{{
          tui::Line::styled(center_text(fmt::format("[{}]", labels::slot_label(channel)), inner.width),
                            {.fg = colors.label, .add_modifier = tui::Modifier::Bold}),
          tui::Line::styled(center_text(strip_name(state, channel, inner.width), inner.width), {.fg = colors.name}),
      }},
  };
  labels_text.render(label_rows, buffer);
}

}  // namespace ui::mixer
