/*
 * Two flows follow the same order: refuse inside the bundle, check, then download and replace the
 * binary if the check found something newer. The console flow prints its progress and returns
 * failures to the caller, while the background flow turns its outcome into one event on a channel.
 * Both read their settings from the same options, and spawn_self_update() adds the job's stop
 * token to them before its flow begins.
 */
#include "update/self_update.hpp"

#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "update/app_bundle.hpp"
#include "update/check.hpp"
#include "update/jobs.hpp"
#include "update/version.hpp"

namespace update {
namespace {

bool inside_bundle(const SelfUpdateOptions& options) {
  return options.in_app_bundle ? options.in_app_bundle() : is_running_in_app_bundle();
}

void print_bundle_advice(std::ostream& out) {
  out << "\n"
      << "Running inside Velko Zuzuzir.app bundle.\n"
      << "Please use the app's 'Check for Updates' menu instead.\n"
      << "\n"
      << "Alternatively, download the latest version from:\n"
      << "  " << kDownloadPageUrl << "\n";
}

UpdateEvent failed(std::string message) { return UpdateEvent{UpdateEvent::UpdateFailed{std::move(message)}}; }

}  // namespace

core::Result<void> self_update(std::ostream& out, const SelfUpdateOptions& options) {
  if (inside_bundle(options)) {
    print_bundle_advice(out);
    return {};
  }
  out << "Checking for updates...\n" << std::flush;
  core::Result<UpdateCheck> check = check_for_update(options.install.check);
  // The error is moved into a new result because the check's result holds an UpdateCheck and this
  // function's holds nothing.
  if (!check) return std::unexpected(std::move(check).error());
  if (!check->update_available) {
    out << fmt::format("\nAlready running the latest version (v{})\n", kCurrentVersion) << std::flush;
    return {};
  }
  // The published text may start with "v", so it is stripped before the messages add their own:
  // "v0.17.0" prints as v0.17.0, not vv0.17.0. This is a view into check->latest_version, which
  // must stay unchanged until the last print.
  const std::string_view shown = normalized_version(check->latest_version);
  out << fmt::format("Downloading v{}...\n", shown) << std::flush;
  if (auto installed = download_and_replace_binary(check->latest_version, options.install); !installed) {
    return installed;
  }
  out << fmt::format("\nUpdated successfully to v{}\n", shown)
      << "Please restart velko-sampler to use the new version.\n"
      << std::flush;
  return {};
}

core::Result<void> self_update() { return self_update(std::cout); }

void self_update_thread(const UpdateSender& sender, const SelfUpdateOptions& options) {
  if (inside_bundle(options)) {
    sender.send(failed("In-app updates not supported in app bundle. Use 'Check for Updates' from the app menu."));
    return;
  }
  core::Result<UpdateCheck> check = check_for_update(options.install.check);
  if (!check) {
    sender.send(failed(check.error().message()));
    return;
  }
  if (!check->update_available) {
    sender.send(UpdateEvent{UpdateEvent::UpdateComplete{std::string(kCurrentVersion)}});
    return;
  }
  if (auto installed = download_and_replace_binary(check->latest_version, options.install); !installed) {
    sender.send(failed(installed.error().message()));
    return;
  }
  sender.send(UpdateEvent{UpdateEvent::UpdateComplete{std::move(check->latest_version)}});
}

UpdateReceiver spawn_self_update(SelfUpdateOptions options) {
  auto [sender, receiver] = core::channel<UpdateEvent>();
  // The job captures a copy of the sender, which leaves the outer one able to report a failed
  // start.
  core::Result<void> started =
      jobs().start("self-update", [sender, options = std::move(options)](std::stop_token stop) mutable {
        // The token exists only once the job runs, so it is stored in the job's own options here,
        // before the flow reads them.
        options.install.check.stop = std::move(stop);
        self_update_thread(sender, options);
      });
  if (!started) sender.send(failed(fmt::format("Failed to start update: {}", started.error().full_message())));
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

}  // namespace update
