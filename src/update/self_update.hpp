#pragma once
// The self-update flows: the console command ("velko-sampler update", and
// the start-up offer's yes), which prints its progress, and the settings
// dialog's background job, which reports one UpdateEvent. Inside the host
// application's bundle both refuse: the application updates itself.

#include <functional>
#include <ostream>

#include "core/error.hpp"
#include "update/event.hpp"
#include "update/install.hpp"

namespace update {

struct SelfUpdateOptions {
  InstallOptions install = default_install_options();
  std::function<bool()> in_app_bundle;  // empty: update::is_running_in_app_bundle
};

// Checks for a newer release and installs it, printing on `out`:
//   Checking for updates...
//   Downloading v0.17.0...
//
//   Updated successfully to v0.17.0
//   Please restart velko-sampler to use the new version.
// or, with nothing newer, an empty line and "Already running the latest
// version (v0.16.0)". Inside the bundle it prints where to update instead
// and touches no network. An error is the check's or the install's.
[[nodiscard]] core::Result<void> self_update(std::ostream& out, const SelfUpdateOptions& options = {});
// The same on standard output.
[[nodiscard]] core::Result<void> self_update();

// The job's body: one event on `sender`.
void self_update_thread(const UpdateSender& sender, const SelfUpdateOptions& options);

// Starts the self-update on a job of update::jobs() and returns its receiver
// at once: UpdateComplete with the installed version (as published), or with
// the running version when no newer release exists, or UpdateFailed. A
// thread that cannot start gives a receiver already holding UpdateFailed
// "Failed to start update: {reason}".
UpdateReceiver spawn_self_update(SelfUpdateOptions options = {});

}  // namespace update
