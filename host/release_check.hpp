#pragma once
// The host's update check on the release feed.

#include <string>

#include "host/updater_controller.hpp"

namespace host_shell {

// Starts one check of the release feed in the background.
host::CheckStarter release_check_starter();

// Where a newer release can be downloaded.
std::string download_page();

}  // namespace host_shell
