#pragma once
// The interactive program: everything after the command line.

#include <optional>
#include <string>

#include "core/error.hpp"

namespace app {

// Runs the interactive program from the start path (as typed) with the
// start-up update check allowed or not. Restores the terminal before it
// returns, so an error can be printed on the normal screen.
core::Result<void> run(std::optional<std::string> start_path, bool update_check);

}  // namespace app
