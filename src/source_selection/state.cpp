/*
 * Finds the sample folders of other music programs by testing fixed candidate paths on disk. Each
 * detect function builds its candidates with below_root or below_home and hands them to
 * first_folder, which returns the first that is a folder. recordings_dir is different: it only
 * puts a path together and tests nothing.
 */
#include "source_selection/state.hpp"

#include <initializer_list>
#include <string_view>
#include <system_error>

#include "platform/folders.hpp"

namespace source_selection::state {
namespace {

namespace stdfs = std::filesystem;

// The parts must be relative, because appending an absolute path with /= replaces everything
// before it.
stdfs::path joined(stdfs::path base, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) base /= part;
  return base;
}

// A candidate below the home folder; none without one.
std::optional<stdfs::path> below_home(const SourceFolderEnv& env, std::initializer_list<std::string_view> parts) {
  if (!env.home) return std::nullopt;
  return joined(*env.home, parts);
}

// An absolute candidate, below the root.
std::optional<stdfs::path> below_root(const SourceFolderEnv& env, std::initializer_list<std::string_view> parts) {
  return joined(env.root, parts);
}

bool is_folder(const stdfs::path& path) {
  std::error_code ec;
  // The overload with an error code reports an unreadable path through ec instead of throwing, so
  // the search goes on to the next candidate.
  return stdfs::is_directory(path, ec) && !ec;
}

std::optional<stdfs::path> first_folder(std::initializer_list<std::optional<stdfs::path>> candidates) {
  for (const auto& candidate : candidates) {
    // Candidates are tried in the order written, so that order is the preference when several
    // folders exist. An empty one, from a missing home folder, is passed over.
    if (candidate && is_folder(*candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

SourceFolderEnv SourceFolderEnv::current() { return SourceFolderEnv{platform::home_dir(), "/"}; }

std::optional<stdfs::path> detect_logic(const SourceFolderEnv& env) {
  return first_folder({below_root(env, {"Library", "Application Support", "Logic"}),
                       below_root(env, {"Library", "Audio", "Apple Loops", "Apple"}),
                       below_home(env, {"Music", "Audio Music Apps"})});
}

std::optional<stdfs::path> detect_splice(const SourceFolderEnv& env) {
  return first_folder({below_home(env, {"Splice"}), below_home(env, {"Documents", "Splice"})});
}

std::optional<stdfs::path> detect_ableton(const SourceFolderEnv& env) {
  return first_folder({below_home(env, {"Music", "Ableton"})});
}

std::optional<stdfs::path> detect_native_instruments(const SourceFolderEnv& env) {
  return first_folder({below_root(env, {"Library", "Application Support", "Native Instruments"}),
                       below_home(env, {"Library", "Application Support", "Native Instruments"})});
}

stdfs::path recordings_dir() {
  const auto music = platform::music_dir();
  const stdfs::path base = music ? *music : stdfs::path(platform::kAppFolderName);
  return base / "recordings";
}

}  // namespace source_selection::state
