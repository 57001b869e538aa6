#pragma once
// A temporary home folder for tests. While a TempHome lives, HOME names a
// fresh empty folder (or is unset, for the "no home folder" cases) and
// XDG_CONFIG_HOME and XDG_CACHE_HOME are unset, so platform:: derives every
// folder from it; on destruction the previous environment comes back and the
// folder is removed with everything in it. Tests never spell the real home
// paths: they ask platform:: for the folders inside a TempHome.
//
// Changes the process environment: use from the test's own thread, one
// TempHome at a time.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class TempHome {
 public:
  enum class Home { Set, Unset };

  // With Home::Unset the folder is still made (path() is usable for files),
  // but HOME is unset so that the program knows no home folder.
  explicit TempHome(Home home = Home::Set);
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_xdg_config_home_;
  std::optional<std::string> saved_xdg_cache_home_;
};

// Writes `bytes` as the whole file, creating missing parent folders. A failure
// fails the current test.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing when it cannot be read (for example, missing).
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace test_support
