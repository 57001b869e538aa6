/*
 * Picks both names at compile time from the target's predefined macros: a target other than Apple
 * counts as linux, and one other than 64-bit ARM as x64.
 */
#include "platform/system_names.hpp"

namespace platform {

std::string_view system_name() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

std::string_view processor_name() {
#if defined(__aarch64__) || defined(__arm64__)
  return "arm64";
#else
  return "x64";
#endif
}

void clear_quarantine([[maybe_unused]] ProcessRunner& runner, [[maybe_unused]] const std::filesystem::path& folder) {
#if defined(__APPLE__)
  Command command;
  command.program = "/usr/bin/xattr";
  // The folder travels as one argument with no shell, so spaces in it need no quoting.
  command.arguments = {"-cr", folder.string()};
  (void)runner.run(command);
#endif
}

}  // namespace platform
