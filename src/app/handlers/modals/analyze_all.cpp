/*
 * Maps a key and the analyzer's current status to an action, then carries that action out on the
 * app state. The mapping reads only its two arguments; the changes are made by the handler and its
 * scan helper. The status kept in the analyzer decides what the next key means, so starting a scan
 * sets it at once, and closing turns it into the status line before the analyzer is dropped.
 */
#include "app/handlers/modals/analyze_all.hpp"

#include <fmt/format.h>

#include <variant>

#include "core/utf8.hpp"

namespace app::handlers::modals {
namespace {

namespace batch = library::batch;
namespace event = library::batch::batch_event;

// The status line that closing after `status` leaves; empty for none.
std::string closing_text(const batch::BatchEvent& status) {
  if (const auto* complete = std::get_if<event::Complete>(&status)) {
    return fmt::format("Analyzed {} files", complete->analyzed);
  }
  if (std::holds_alternative<event::Cancelled>(status)) return "Analysis cancelled";
  if (const auto* error = std::get_if<event::Error>(&status)) {
    return fmt::format("Analysis failed: {}", core::strip_control_chars(error->message));
  }
  return {};
}

void start_scan(AppState& state, batch::BatchAnalyzer& analyzer, std::string_view text) {
  // The folder the browser shows now, which may differ from the last run's.
  (void)analyzer.send(batch::batch_command::Start{state.services.navigator.current_dir()});
  // Set here without waiting for an event: with Idle or Error still in place, a second Enter would
  // send another Start.
  analyzer.status = event::Started{};
  state.ui.status = std::string(text);
}

}  // namespace

AnalyzeAllAction analyze_all_action(const batch::BatchEvent& status, const term::KeyEvent& key) {
  const bool enter = key.code.kind() == term::KeyCodeKind::Enter;
  const bool esc = key.code.kind() == term::KeyCodeKind::Esc;
  if (!enter && !esc) return AnalyzeAllAction::None;
  if (std::holds_alternative<event::Idle>(status)) return enter ? AnalyzeAllAction::Start : AnalyzeAllAction::Close;
  if (std::holds_alternative<event::Started>(status) || std::holds_alternative<event::Progress>(status)) {
    // Neither key closes the dialog during a scan: Enter is ignored and Esc only asks for the
    // cancel.
    return esc ? AnalyzeAllAction::Cancel : AnalyzeAllAction::None;
  }
  if (std::holds_alternative<event::Error>(status)) return enter ? AnalyzeAllAction::Retry : AnalyzeAllAction::Close;
  return AnalyzeAllAction::Close;  // Complete, Cancelled
}

void analyze_all(const term::KeyEvent& key, AppState& state) {
  std::optional<batch::BatchAnalyzer>& analyzer = state.ui.batch_analyzer;
  if (!analyzer) {
    state.location.back();
    return;
  }
  switch (analyze_all_action(analyzer->status, key)) {
    case AnalyzeAllAction::None: return;
    case AnalyzeAllAction::Start: start_scan(state, *analyzer, "Analyzing audio files..."); return;
    case AnalyzeAllAction::Retry: start_scan(state, *analyzer, "Retrying analysis..."); return;
    case AnalyzeAllAction::Cancel: (void)analyzer->send(batch::batch_command::Cancel{}); return;
    case AnalyzeAllAction::Close: {
      // Built before the reset, since the status lives inside the analyzer; closing from Idle
      // gives an empty text, which leaves the old status line in place.
      const std::string text = closing_text(analyzer->status);
      if (!text.empty()) state.ui.status = text;
      analyzer.reset();
      state.location.back();
      return;
    }
  }
}

}  // namespace app::handlers::modals
