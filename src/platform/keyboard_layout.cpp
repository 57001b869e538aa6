/*
 * Finds the keyboard layout by running a system tool through the given runner and parsing the text
 * it prints. Each probe fills in a command, passes it to a shared helper that reduces every kind
 * of failure to an empty optional, and then cuts the layout out of the answer. The parsing works
 * on views into that answer, so the result is copied into a new string before the answer goes
 * away.
 */
#include "platform/keyboard_layout.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace platform {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// The child's standard output when it ran to a successful end within its
// time limit and wrote UTF-8; none otherwise.
std::optional<std::string> answer_of(ProcessRunner& runner, Command command) {
  // Overwrites the limit in the command, so both probes are bound by the same one.
  command.time_limit = kKeyboardLayoutTimeLimit;
  core::Result<ProcessOutput> output = runner.run(command);
  if (!output || !output->succeeded()) return std::nullopt;
  if (!core::is_valid_utf8(output->standard_output)) return std::nullopt;
  return std::move(output->standard_output);
}

}  // namespace

std::string defaults_keyboard_layout(ProcessRunner& runner, const std::optional<std::string>& home) {
  if (!home) return std::string(kUnknownKeyboardLayout);
  Command command;
  command.program = "/usr/bin/defaults";
  command.arguments = {"read", *home + "/Library/Preferences/com.apple.HIToolbox",
                       "AppleCurrentKeyboardLayoutInputSourceID"};
  std::optional<std::string> answer = answer_of(runner, std::move(command));
  if (!answer) return std::string(kUnknownKeyboardLayout);
  const std::string_view source_id = trim(*answer);
  const auto dot = source_id.rfind('.');
  // Without a dot the whole identifier is the answer; the test is needed because npos plus one
  // would wrap to 0.
  return std::string(dot == std::string_view::npos ? source_id : source_id.substr(dot + 1));
}

std::string setxkbmap_keyboard_layout(ProcessRunner& runner) {
  Command command;
  command.program = "setxkbmap";
  command.arguments = {"-query"};
  std::optional<std::string> answer = answer_of(runner, std::move(command));
  if (!answer) return std::string(kUnknownKeyboardLayout);
  constexpr std::string_view kLayoutLabel = "layout:";
  std::string_view rest = *answer;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // On a last line without a newline, end is npos and substr takes all that remains; the next
    // statement then empties rest, which ends the loop.
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // For "layout:     de,us" the 7 characters of the label are dropped and the padding trimmed,
    // leaving "de,us". A label with no value gives an empty string, not "unknown".
    if (line.starts_with(kLayoutLabel)) return std::string(trim(line.substr(kLayoutLabel.size())));
  }
  return std::string(kUnknownKeyboardLayout);
}

std::string keyboard_layout(ProcessRunner& runner, const std::optional<std::string>& home) {
#ifdef __APPLE__
  return defaults_keyboard_layout(runner, home);
#else
  (void)home;
  return setxkbmap_keyboard_layout(runner);
#endif
}

}  // namespace platform
