#pragma once
// The fixed context of the running installation that analytics events carry:
// four detections (application type, terminal client, terminal version,
// keyboard layout), each run the first time it is asked for and then kept
// unchanged for the rest of the run. A change of terminal or layout during
// the run is not seen.
//
// ContextCells holds the four answers for one set of sources; the process has
// one, process_context(), over the real environment, executable path and
// process runner, which is filled on first use and never reset. Tests make
// their own ContextCells over fake sources.
//
// Thread-safe: when two threads ask for an empty cell at once, one runs the
// detection and the other waits for its answer; later reads take no lock.
// The first read of the keyboard layout runs an outside program.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/environment.hpp"
#include "platform/process.hpp"

namespace analytics::event {

struct DetectionSources {
  Environment environment;
  // The running executable's path as text; none when it is unknown.
  std::function<std::optional<std::string>()> executable_path;
  // Runs the keyboard-layout query. Must outlive the cells.
  platform::ProcessRunner* runner;
};

class ContextCells {
 public:
  explicit ContextCells(DetectionSources sources);
  ContextCells(const ContextCells&) = delete;
  ContextCells& operator=(const ContextCells&) = delete;

  const std::string& app_type();
  const std::string& terminal_client();
  const std::optional<std::string>& terminal_version();
  const std::string& keyboard_layout();

 private:
  const DetectionSources sources_;
  std::once_flag app_type_once_;
  std::once_flag terminal_client_once_;
  std::once_flag terminal_version_once_;
  std::once_flag keyboard_layout_once_;
  // Each written once under its flag, read-only afterwards.
  std::string app_type_;
  std::string terminal_client_;
  std::optional<std::string> terminal_version_;
  std::string keyboard_layout_;
};

// The process's cells over the real sources.
ContextCells& process_context();

}  // namespace analytics::event
