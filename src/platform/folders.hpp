#pragma once
// Where the program keeps its files on this platform. Every path is derived
// from the home folder and is absent when the home folder is unknown; nothing
// here creates or touches a folder.
//
//   folder         macOS                                    Linux
//   configuration  ~/Library/Application Support/<app>      $XDG_CONFIG_HOME/<app> (~/.config/<app>)
//   cache          ~/Library/Caches/<app>                   $XDG_CACHE_HOME/<app> (~/.cache/<app>)
//   documents      ~/Documents/<app>                        the same
//   music          ~/Music/<app>                            the same
//
// The home folder is $HOME when it is set to an absolute path. Thread-safe as
// long as nobody changes the environment concurrently.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

inline constexpr std::string_view kAppFolderName = "Velko Zuzuzir";

std::optional<std::filesystem::path> home_dir();
// The folder that holds the configuration folders of applications
// (~/Library/Application Support, or the XDG configuration folder).
std::optional<std::filesystem::path> config_base_dir();
// The folder that holds the caches of applications.
std::optional<std::filesystem::path> cache_base_dir();

std::optional<std::filesystem::path> config_dir();     // config_base_dir()/Velko Zuzuzir
std::optional<std::filesystem::path> cache_dir();      // cache_base_dir()/Velko Zuzuzir
std::optional<std::filesystem::path> documents_dir();  // ~/Documents/Velko Zuzuzir
std::optional<std::filesystem::path> music_dir();      // ~/Music/Velko Zuzuzir

// A file inside the configuration folder: config_dir()/name.
std::optional<std::filesystem::path> config_file(std::string_view name);

}  // namespace platform
