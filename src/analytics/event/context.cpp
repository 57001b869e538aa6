/*
 * Fills each answer on first request under its own once flag, so asking for one never runs the
 * detection of another. A detection that throws leaves its flag unset, and the next caller tries
 * again. The getters return references into the cells, valid only as long as the cells live.
 */
#include "analytics/event/context.hpp"

#include <utility>

#include "analytics/event/detect.hpp"
#include "platform/executable_path.hpp"

namespace analytics::event {

ContextCells::ContextCells(DetectionSources sources) : sources_(std::move(sources)) {}

const std::string& ContextCells::app_type() {
  std::call_once(app_type_once_, [this] {
    app_type_ = detect_app_type(sources_.environment, sources_.executable_path());
  });
  return app_type_;
}

const std::string& ContextCells::terminal_client() {
  std::call_once(terminal_client_once_,
                 [this] { terminal_client_ = detect_terminal_client(sources_.environment); });
  return terminal_client_;
}

const std::optional<std::string>& ContextCells::terminal_version() {
  // The flag, not the optional, records that detection ran, so an absent version is remembered
  // too.
  std::call_once(terminal_version_once_,
                 [this] { terminal_version_ = detect_terminal_version(sources_.environment); });
  return terminal_version_;
}

const std::string& ContextCells::keyboard_layout() {
  std::call_once(keyboard_layout_once_, [this] {
    // The runner must not be null when the layout is first asked for.
    keyboard_layout_ = detect_keyboard_layout(sources_.environment, *sources_.runner);
  });
  return keyboard_layout_;
}

ContextCells& process_context() {
  // Never destroyed: threads that still report while the process exits find
  // the cells intact.
  static platform::SystemProcessRunner* const runner = new platform::SystemProcessRunner();
  // Built after runner, whose pointer it copies.
  static ContextCells* const cells = new ContextCells(DetectionSources{
      .environment = Environment::process(),
      .executable_path = []() -> std::optional<std::string> {
        std::optional<std::filesystem::path> path = platform::executable_path();
        if (!path) return std::nullopt;
        return path->string();
      },
      .runner = runner,
  });
  return *cells;
}

}  // namespace analytics::event
