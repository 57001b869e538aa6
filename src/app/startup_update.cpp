/*
 * Decides at start-up whether to offer a newer release, asks on the console and runs the update on
 * a yes. offer_update drives the step: find_update takes the answer from the cache or a check, ask
 * prints the prompt, and is_yes judges the line read. The clock, the input, the cache and the
 * update itself are reached through the functions in Seams, which program_seams fills with the
 * real ones.
 */
#include "app/startup_update.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "ui/logo.hpp"
#include "update/check.hpp"
#include "update/self_update.hpp"
#include "update/version.hpp"

namespace app::startup_update {
namespace {

constexpr logging::Logger kLog{"velko_sampler::update"};

// Longer answers are not answers to a yes-or-no question.
constexpr std::size_t kMaxAnswerBytes = 4096;

// Reads byte by byte, so that nothing typed after the line is taken from
// the terminal that the interface reads next.
std::optional<std::string> read_standard_input_line() {
  std::string line;
  while (true) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // A signal can interrupt the read before a byte arrives; that is not the end of input, so the
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Text cut off by the end of input before its line break is dropped, so an unfinished "y" does
    // not count as a yes.
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    // Tested after the line break, so a line of exactly 4096 bytes still passes and one more byte
    // refuses it.
    if (line.size() >= kMaxAnswerBytes) return std::nullopt;
    line.push_back(c);
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void ask(std::ostream& out, const update::UpdateCheck& check) {
  out << "\n";
  for (const std::string_view line : ui::kLogo) out << "  " << line << "\n";
  out << "\n"
      << fmt::format("  Update available: {} → {}\n", check.current_version, check.latest_version) << "\n"
      << "  Update now? [Y/n] " << std::flush;
}

}  // namespace

Seams program_seams() {
  Seams seams;
  seams.load_cache = [] { return update::load_cache(); };
  seams.cached_update = [] { return update::get_cached_update(); };
  seams.check = [] { return update::check_for_update(); };
  seams.now = [] { return std::chrono::system_clock::now(); };
  seams.input_is_terminal = [] { return ::isatty(STDIN_FILENO) == 1; };
  seams.read_line = read_standard_input_line;
  seams.self_update = [](std::ostream& out) { return update::self_update(out); };
  seams.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  seams.out = &std::cout;
  return seams;
}

std::optional<update::UpdateCheck> find_update(const Seams& seams) {
  const std::optional<update::UpdateCache> cache = seams.load_cache();
  // A fresh cache settles the matter even when it yields no update; the check runs only when the
  // cache is stale or missing.
  if (cache && update::is_fresh(*cache, seams.now())) return seams.cached_update();
  core::Result<update::UpdateCheck> check = seams.check();
  if (check) return std::move(*check);
  kLog.warn("Update check failed: {}", check.error().message());
  return seams.cached_update();
}

bool is_yes(const std::optional<std::string>& line) {
  // No line at all is a no, unlike an empty line, which counts as a yes below.
  if (!line || !core::is_valid_utf8(*line)) return false;
  std::string_view text = *line;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string lower(text);
  // Only ASCII letters are lowered, whatever the locale: " YES\r" is trimmed to "YES" and becomes
  // "yes".
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.empty() || lower == "y" || lower == "yes";
}

Outcome offer_update(const Seams& seams) {
  const std::optional<update::UpdateCheck> check = find_update(seams);
  if (!check || !check->update_available) return Outcome::Continue;
  // Reached only when there is an update to offer; `out` must then point to a stream.
  std::ostream& out = *seams.out;
  ask(out, *check);
  // Without a terminal nobody is there to answer: the end of input or a
  // piped text must not replace the program.
  const bool yes = seams.input_is_terminal() && is_yes(seams.read_line());
  if (!yes) return Outcome::Continue;
  out << "  Updating...\n" << std::flush;
  const core::Result<void> updated = seams.self_update(out);
  if (updated) {
    out << "  Updated successfully! Please restart velko-sampler.\n" << std::flush;
    return Outcome::Updated;
  }
  out << fmt::format("  Update failed: {}\n", updated.error().message()) << "\n"
      << "  Continuing with current version...\n"
      << std::flush;
  // Leaves the failure message readable for two seconds before the start goes on.
  seams.sleep(std::chrono::seconds(2));
  return Outcome::Continue;
}

}  // namespace app::startup_update
