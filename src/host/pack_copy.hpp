#pragma once
// Installing the factory packs that lie beside the host into the user's data
// folder, once: into `Packs` inside the data folder, with the marker
// `.factory_packs_installed` ("1") written after the last pack. While the
// marker exists nothing is copied again, even when newer packs come with the
// host; deleting it makes the next start copy them again, replacing packs of
// the same names. This `Packs` folder is the host's own; the terminal program
// keeps its packs (and a marker of the same name) in its configuration folder.
//
// Every pack is copied into a hidden temporary folder inside `Packs` first and
// only then swapped in, so a failed copy keeps the old pack whole and leaves
// nothing half-copied under its name. Links are copied as links and never
// followed; the swap removes only the folder it replaced. A special file (a
// FIFO, a device) in a pack is refused, never opened.
//
// The result is reported as single lines through `print`; nothing throws. Runs
// on the caller's thread.

#include <filesystem>
#include <functional>
#include <string_view>

#include "fs/file_system.hpp"

namespace host {

inline constexpr std::string_view kPacksFolderName = "Packs";
inline constexpr std::string_view kPacksMarkerName = ".factory_packs_installed";

// Receives each line of the report (without a line break).
using LinePrinter = std::function<void(std::string_view line)>;

// Copies every entry of `factory_packs_dir` that is neither hidden nor a
// Markdown file (".md") into `data_dir`/Packs, in the order of their names,
// printing "Copied factory pack: {name}" after each, then writes the marker
// and prints "Factory packs installed successfully". With the marker present
// it does nothing. Without `factory_packs_dir` it prints "Warning: Factory
// packs not found in app bundle" and writes no marker. Any failure prints
// "Error copying factory packs: {reason}" and ends the copy: later packs are
// not copied, the ones copied stay, and no marker is written.
void copy_factory_packs_if_needed(const std::filesystem::path& data_dir,
                                  const std::filesystem::path& factory_packs_dir, const LinePrinter& print,
                                  const fs::FileSystem& files = fs::os_file_system());

}  // namespace host
