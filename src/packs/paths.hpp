#pragma once
// Where the factory sample packs live: the "Packs" folder inside the
// configuration folder, one folder per pack, and the marker file that says
// the factory packs were installed (the factory reset removes it so the next
// start installs them again). Pure; touches no file; callable from any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace packs {

inline constexpr std::string_view kPacksFolderName = "Packs";
inline constexpr std::string_view kFactoryPacksMarker = ".factory_packs_installed";

// The configuration folder joined with "Packs"; absent when the home folder
// is unknown.
std::optional<std::filesystem::path> packs_dir();

}  // namespace packs
