/*
 * Builds folder paths from environment variables in layers: a base folder comes from the home
 * folder or an XDG variable, and the application's folder name is appended to it. A missing piece
 * travels up as an empty optional, so a caller gets a whole path or none. The environment is read
 * again on each call and nothing is cached.
 */
#include "platform/folders.hpp"

#include <cstdlib>

namespace platform {
namespace {

namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdg_dir(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> below_home(std::initializer_list<std::string_view> parts) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  fs::path path = *home;
  for (std::string_view part : parts) path /= part;
  return path;
}

std::optional<fs::path> with_app_folder(std::optional<fs::path> base) {
  if (!base) return std::nullopt;
  return *base / kAppFolderName;
}

}  // namespace

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  fs::path path(home);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> config_base_dir() {
  // Checked before the XDG variable, so even an absolute XDG_CONFIG_HOME gives no folder when HOME
  // is missing, empty or relative.
  if (!home_dir()) return std::nullopt;
#ifdef __APPLE__
  return below_home({"Library", "Application Support"});
#else
  if (auto xdg = xdg_dir("XDG_CONFIG_HOME")) return xdg;
  return below_home({".config"});
#endif
}

std::optional<fs::path> cache_base_dir() {
  if (!home_dir()) return std::nullopt;
#ifdef __APPLE__
  return below_home({"Library", "Caches"});
#else
  if (auto xdg = xdg_dir("XDG_CACHE_HOME")) return xdg;
  return below_home({".cache"});
#endif
}

std::optional<fs::path> config_dir() { return with_app_folder(config_base_dir()); }
std::optional<fs::path> cache_dir() { return with_app_folder(cache_base_dir()); }
std::optional<fs::path> documents_dir() { return with_app_folder(below_home({"Documents"})); }
std::optional<fs::path> music_dir() { return with_app_folder(below_home({"Music"})); }

std::optional<fs::path> config_file(std::string_view name) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  // The name must be relative, because joining an absolute path would replace the folder instead
  // of extending it.
  return *dir / name;
}

}  // namespace platform
