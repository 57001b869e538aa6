/*
 * Builds the settings dialog as a list of text lines and paints it in a centred box.
 * settings_lines walks the sections and rows given by the dialog's own tables, and row_line joins
 * marker, label, value and key hint for one of them. Values are read afresh from the application
 * state on each call, so nothing here needs updating when a setting changes. What a row offers is
 * asked of the dialog's action functions and not listed a second time.
 */
#include "ui/settings_modal.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "app/modals/channel_detail/channel_facts.hpp"
#include "app/modals/settings.hpp"
#include "app/quantize_modal.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "settings/onboarding.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::settings_modal {
namespace {

using app::modals::settings::SettingsRow;

constexpr std::uint16_t kMaxWidth = 50;
constexpr std::uint16_t kMaxHeight = 36;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kValue = tui::rgb(150, 160, 180);
constexpr tui::Color kHint = tui::rgb(80, 90, 110);
constexpr tui::Color kMutedHeader = tui::rgb(120, 130, 150);
constexpr tui::Color kPrefix = tui::rgb(255, 0, 200);
// Divisor of the progress share. It is a plain number here, so a change in how many steps can be
// completed has to be repeated in this line.
constexpr std::size_t kTutorialSteps = 29;

enum class RowKind { Adjustable, Activatable, Information };

// Adjusting is tested first, so a row that has both actions counts as Adjustable and shows the
// arrow hint.
RowKind kind(SettingsRow row) {
  namespace dialog = app::modals::settings;
  if (dialog::adjust_action(row) != dialog::SettingsAction::None) return RowKind::Adjustable;
  if (dialog::enter_action(row) != dialog::SettingsAction::None) return RowKind::Activatable;
  return RowKind::Information;
}

std::string_view label(SettingsRow row) {
  // There is no default case, which lets a compiler warn about a row added without a label. The
  // empty text after the switch covers values outside the enumeration.
  switch (row) {
    case SettingsRow::OutputDevice: return "Output Device";
    case SettingsRow::BufferSize: return "Buffer Size";
    case SettingsRow::SampleRate: return "Sample Rate";
    case SettingsRow::DefaultAmount: return "Default Amount";
    case SettingsRow::DefaultGrid: return "Default Grid";
    case SettingsRow::Progress: return "Progress";
    case SettingsRow::Stems: return "Stems";
    case SettingsRow::FactoryPacks: return "Factory Packs";
    case SettingsRow::Transport: return "Transport";
    case SettingsRow::Account: return "Account";
    case SettingsRow::Analytics: return "Analytics";
    case SettingsRow::Encoder: return "Encoder";
    case SettingsRow::Version: return "Version";
    case SettingsRow::Keyboard: return "Keyboard";
    case SettingsRow::Updates: return "Updates";
    case SettingsRow::FactoryReset: return "Factory Reset";
  }
  return "";
}

std::string enabled_text(bool on) { return on ? "Enabled" : "Disabled"; }

// The completed flag outranks the step count. Without it the share is rounded: 10 of 29 steps are
// 34.48 and read 34%, and all 29 read 100% but keep the restart tag.
std::string progress_text(const settings::OnboardingConfig& onboarding) {
  if (onboarding.completed) return "100% Complete";
  const double share = 100.0 * static_cast<double>(onboarding.completed_steps.size()) / kTutorialSteps;
  const long percent = std::clamp(std::lround(share), 0L, 255L);
  return fmt::format("{}% Complete [RESTART]", percent);
}

std::string account_text(const app::AccountStatus& status) {
  // Brackets mark what ENTER would do in that state; while the check runs there is nothing to
  // offer. There is no catch-all overload, so a new status must be given its text before this
  // compiles.
  struct Text {
    std::string operator()(const app::AccountStatus::SignedOut&) const { return "[Login]"; }
    std::string operator()(const app::AccountStatus::Checking&) const { return "Checking..."; }
    std::string operator()(const app::AccountStatus::SignedIn& s) const {
      // The address is not text of this program, so control characters are taken out before it can
      // reach the terminal.
      return fmt::format("{} [Logout]", core::strip_control_chars(s.email));
    }
    std::string operator()(const app::AccountStatus::Expired&) const { return "Token expired [Login]"; }
  };
  return std::visit(Text{}, status.value);
}

std::string update_text(const app::UpdateStatus& status) {
  using U = app::UpdateStatus;
  // Just the idle and the available state offer an action in brackets. Version and message strings
  // are stripped of control characters, as they are not fixed texts of this program.
  struct Text {
    std::string operator()(const U::Idle&) const { return "[Check Now]"; }
    std::string operator()(const U::Checking&) const { return "Checking..."; }
    std::string operator()(const U::UpToDate&) const { return "Up to date"; }
    std::string operator()(const U::Available& s) const {
      return fmt::format("{} available! [Update]", core::strip_control_chars(s.version));
    }
    std::string operator()(const U::Error& s) const { return fmt::format("Error: {}", core::strip_control_chars(s.message)); }
    std::string operator()(const U::Updating&) const { return "Updating..."; }
    std::string operator()(const U::Updated& s) const {
      return fmt::format("Updated to {}, Restart Required", core::strip_control_chars(s.version));
    }
  };
  return std::visit(Text{}, status.value);
}

// Empty both when no detection exists and when it has no result; callers need not tell the two
// apart.
std::optional<video::VideoEncoder> detected_encoder(const app::AppUiState& ui) {
  return ui.encoder_detection ? ui.encoder_detection->result() : std::nullopt;
}

std::string value_text(SettingsRow row, const app::AppState& state) {
  const app::AppUiState& ui = state.ui;
  const settings::SettingsConfig& config = ui.settings;
  switch (row) {
    case SettingsRow::OutputDevice:
      // No stored device means the system's default one. A stored name is stripped, since device
      // names are not under this program's control.
      return config.audio.output_device ? core::strip_control_chars(*config.audio.output_device) : "System Default";
    case SettingsRow::BufferSize: return settings::label(config.audio.buffer_size);
    case SettingsRow::SampleRate: return settings::label(config.audio.sample_rate);
    case SettingsRow::DefaultAmount: return fmt::format("{}%", config.quantization.default_amount);
    case SettingsRow::DefaultGrid: return std::string(app::grid_name(config.quantization.default_grid));
    case SettingsRow::Progress: return progress_text(config.onboarding);
    case SettingsRow::Stems:
      return app::modals::channel_detail::stem_tool_needs_download(state.services) ? "Available [INSTALL]"
                                                                                   : "Installed [REMOVE]";
    case SettingsRow::FactoryPacks:
      // An unknown count and a count of zero read the same.
      return ui.factory_pack_count && *ui.factory_pack_count > 0
                 ? fmt::format("{} packs [MANAGE]", *ui.factory_pack_count)
                 : "Not installed [DOWNLOAD]";
    case SettingsRow::Transport: return enabled_text(config.midi.transport_enabled);
    case SettingsRow::Account: return account_text(ui.account_status);
    case SettingsRow::Analytics: return enabled_text(config.analytics.enabled);
    // Stays blank as long as no encoder is known; the row itself is still shown.
    case SettingsRow::Encoder: {
      const auto encoder = detected_encoder(ui);
      return encoder ? std::string(video::encoder_name(*encoder)) : std::string();
    }
    case SettingsRow::Version: return std::string(core::kVersion);
    case SettingsRow::Keyboard: return ui.keyboard_enhanced ? "Extended (Kitty protocol)" : "Standard";
    case SettingsRow::Updates: return update_text(ui.update_status);
    case SettingsRow::FactoryReset: return "[Reset All Data]";
  }
  return {};
}

tui::Line row_line(SettingsRow row, bool selected, const app::AppState& state) {
  const RowKind row_kind = kind(row);
  // Information rows can hold the cursor but have no action. When selected they get the marker and
  // the accented label, but neither the inverted value nor a key hint.
  const bool live = row_kind != RowKind::Information;
  const tui::Style label_style = selected ? tui::Style{.fg = kAccent, .add_modifier = tui::Modifier::Bold}
                                          : tui::Style{.fg = kText};
  const tui::Style value_style = selected && live ? tui::Style{.fg = modal::kBackground, .bg = kAccent,
                                                               .add_modifier = tui::Modifier::Bold}
                                                  : tui::Style{.fg = kValue};
  tui::Line line;
  // Both markers are two columns wide, so the text does not shift as the cursor moves.
  line.spans.push_back(tui::Span::styled(selected ? "> " : "  ", {.fg = kPrefix}));
  line.spans.push_back(tui::Span::styled(fmt::format("{}: ", label(row)), label_style));
  line.spans.push_back(tui::Span::styled(value_text(row, state), value_style));
  if (selected && live) {
    line.spans.push_back(tui::Span::styled(row_kind == RowKind::Adjustable ? " [←/→]" : " [ENTER]", {.fg = kHint}));
  }
  return line;
}

}  // namespace

// The order of the lines comes from the dialog's section tables. Blank lines, headers and the
// encoder's description are extra lines that the cursor does not count, so a line's index here is
// not a cursor position.
std::vector<tui::Line> settings_lines(const app::AppState& state, const app::SettingsModalState& cursor) {
  namespace dialog = app::modals::settings;
  std::vector<tui::Line> lines;
  for (std::size_t section = 0; section < dialog::kSectionCount; ++section) {
    const tui::Color header = section == cursor.section ? kAccent : kMutedHeader;
    lines.push_back(tui::Line::styled(std::string(dialog::kSectionNames[section]),
                                      {.fg = header, .add_modifier = tui::Modifier::Bold}));
    for (std::size_t row = 0; row < dialog::kRowsPerSection[section]; ++row) {
      const SettingsRow code = dialog::row_at(section, row);
      // Row numbers start again at 0 in each section, so section and row must both match.
      lines.push_back(row_line(code, section == cursor.section && row == cursor.row, state));
      // The description line is added even when it is empty. The number of lines therefore stays
      // the same when the encoder becomes known, and the rows below do not jump.
      if (code == SettingsRow::Encoder) {
        const auto encoder = detected_encoder(state.ui);
        const std::string_view description = encoder ? video::encoder_description(*encoder) : std::string_view();
        lines.push_back(tui::Line::styled(fmt::format("    {}", description), {.fg = kHint}));
      }
    }
    // No blank line follows the last section, since the one before the closing hint is added after
    // the loop.
    if (section + 1 < dialog::kSectionCount) lines.emplace_back();
  }
  lines.emplace_back();
  lines.push_back(tui::Line::styled(std::string(20, ' ') + "[Close: Esc]", {.fg = tui::rgb(100, 110, 130)}));
  return lines;
}

void draw_settings_modal(tui::Frame& frame, const app::AppState& state) {
  // The cursor state is present exactly while there is a dialog to draw; it is dereferenced
  // further down without another check.
  if (!state.ui.settings_modal) return;
  const tui::Rect area = frame.area();
  // Leaves a margin of four columns and two rows in total, up to the maximum size. A screen of 80
  // by 24 gives a box of 50 by 22 at column 15 and row 1. Saturating subtraction makes a tiny
  // screen give 0 instead of a wrapped, huge size.
  const auto width = std::min(core::saturating_sub<std::uint16_t>(area.width, 4), kMaxWidth);
  const auto height = std::min(core::saturating_sub<std::uint16_t>(area.height, 2), kMaxHeight);
  const tui::Rect box = tui::Rect::clamped(static_cast<std::uint16_t>((area.width - width) / 2),
                                           static_cast<std::uint16_t>((area.height - height) / 2), width, height);
  tui::Buffer& buffer = frame.buffer();
  tui::Clear{}.render(box, buffer);
  modal::dialog_block("Settings", kAccent).render(box, buffer);
  // The area within a border one cell wide: a box of 50 by 22 leaves 48 by 20. A box without width
  // or height keeps its own corner, so the origin does not move past a box that has no cells.
  const tui::Rect inner{box.width == 0 ? box.x : static_cast<std::uint16_t>(box.x + 1),
                        box.height == 0 ? box.y : static_cast<std::uint16_t>(box.y + 1),
                        core::saturating_sub<std::uint16_t>(box.width, 2),
                        core::saturating_sub<std::uint16_t>(box.height, 2)};
  // The background is set here as well, to match the one used for the dialog's text elsewhere in
  // this view.
  tui::Paragraph paragraph{.text = tui::Text{settings_lines(state, *state.ui.settings_modal)},
                           .style = {.fg = kText, .bg = modal::kBackground}};
  paragraph.render(inner, buffer);
}

}  // namespace ui::settings_modal
