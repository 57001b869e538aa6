#pragma once
// The factory-pack step of the program's start-up: leftovers of a run that
// was killed go ("<id>.zip.tmp" files and the ".incoming" staging folder,
// links removed themselves, never followed), the installed packs are
// detected and logged, and a missing marker is created. Never fails.

#include <filesystem>

#include "packs/download/files.hpp"

namespace packs {

// Removes the leftovers in `folder`; failures are ignored.
void remove_download_leftovers(const std::filesystem::path& folder,
                               const download::PackFiles& files = download::os_pack_files());

void run_start_up_step();

}  // namespace packs
