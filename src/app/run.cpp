#include "app/run.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace app {

core::Result<void> run(std::optional<std::string> /*start_path*/, bool /*update_check*/) {
  // The interactive interface lands with the start-up work; until then the
  // program says so plainly instead of pretending to start.
  fmt::print("velko-sampler: the interactive program is not built yet.\n");
  std::fflush(stdout);
  return {};
}

}  // namespace app
