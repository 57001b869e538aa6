/*
 * Turns an environment file into variables of this process and remembers how that went.
 * load_environment() finds the file's name, read_and_apply() reads the file and passes its text to
 * parse_env_file(), and the resulting State is kept in one static object that state() exposes
 * read-only. Parsing ends before the first setenv, so a malformed file sets no variable.
 */
#include "support/test_services.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test_services {
namespace {

namespace fs = std::filesystem;

// Built on first use, so state() reports NotRequested with an empty detail if it is asked before
// load_environment().
State& mutable_state() {
  static State state;
  return state;
}

bool is_valid_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string how_to_start(const fs::path& file) {
  // The file lies directly in the build folder the script was given.
  return fmt::format("run `scripts/test-services start {}` first", file.parent_path().string());
}

State read_and_apply(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return {Availability::Missing, fmt::format("\"{}\" does not exist or cannot be read; {}",
                                               file.string(), how_to_start(file))};
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto variables = parse_env_file(text.str());
  if (!variables) {
    return {Availability::Missing, fmt::format("\"{}\" is malformed: {}", file.string(),
                                               variables.error().full_message())};
  }
  for (const auto& [name, value] : *variables) ::setenv(name.c_str(), value.c_str(), 1);
  return {Availability::Ready, {}};
}

}  // namespace

core::Result<std::vector<std::pair<std::string, std::string>>> parse_env_file(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> variables;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On a last line without a newline, end is npos and end + 1 would wrap to 0, giving the same
    // text again without end; the empty view stops the loop instead.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    // The first '=' splits the line, so WITH_EQUALS=a=b yields the value "a=b". Spaces and quotes
    // stay part of the value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || !is_valid_name(line.substr(0, equals))) {
      return core::fail(fmt::format("line {} is not NAME=VALUE", line_number));
    }
    variables.emplace_back(std::string(line.substr(0, equals)),
                           std::string(line.substr(equals + 1)));
  }
  return variables;
}

void load_environment() {
  const char* file = std::getenv(std::string(kEnvFileVariable).c_str());
  // An empty value counts as not set, so the tests are skipped rather than failed.
  if (file == nullptr || *file == '\0') {
    mutable_state() = {
        Availability::NotRequested,
        fmt::format("{} is not set; start them with `scripts/test-services start BUILD_DIR` "
                    "and set it to BUILD_DIR/test-services.env",
                    kEnvFileVariable)};
    return;
  }
  mutable_state() = read_and_apply(file);
}

const State& state() { return mutable_state(); }

}  // namespace test_services
