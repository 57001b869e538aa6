#pragma once
// The stars dialog's list and its one small action: the starred files and
// folders that can still be found, in the order they were starred, and the
// path and name of the selected starred file for a pad. The sample-source
// list fills the dialog with starred_entries; the dialog's keys
// (app::handlers::modals::stars) use handle_stars_action. Main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/stars_modal.hpp"

namespace app::modals::stars {

// One entry per starred path, in store order (a path held twice is listed
// twice), links followed: a folder becomes a Dir entry, a regular file with
// an audio extension an Audio entry; a path that cannot be read (gone, no
// access) and anything else is left out. The name is the last path
// component (a trailing separator does not empty it), or "unknown" when
// there is none or it is not valid UTF-8.
std::vector<StarEntry> starred_entries(const std::vector<std::filesystem::path>& stars);

struct StarredSample {
  std::filesystem::path path;
  std::string name;
};

// The selected entry's path and name when it is an audio file; none for a
// folder or no selection.
std::optional<StarredSample> handle_stars_action(const StarsModalState& modal);

}  // namespace app::modals::stars
