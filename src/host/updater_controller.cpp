/*
 * Runs one check at a time and decides whether its answer becomes dialog text. The stored poll
 * doubles as the running flag: starting a check fills it, the first result clears it, and both
 * steps then notify the observer. How the check was started is remembered until the answer comes.
 */
#include "host/updater_controller.hpp"

#include <fmt/format.h>

#include <utility>

namespace host {

std::string update_dialog_text(const CheckResult& result, std::string_view download_page) {
  if (!result) return fmt::format("Update check failed: {}", result.error());
  if (result->update_available) {
    return fmt::format(
        "Velko Zuzuzir {} is available (this is {}). Run `velko-sampler update` in a terminal, or download it from {}.",
        result->latest_version, result->current_version, download_page);
  }
  return fmt::format("Velko Zuzuzir {} is the newest version.", result->current_version);
}

UpdaterController::UpdaterController(CheckStarter start_check, std::string download_page)
    : start_check_(std::move(start_check)), download_page_(std::move(download_page)) {}

void UpdaterController::observe_can_check(std::function<void(bool)> observer) {
  observer_ = std::move(observer);
  announce();
}

void UpdaterController::start() {
  if (started_) return;
  started_ = true;
  begin_check(Shown::OnlyNewer);
}

void UpdaterController::check_for_updates() {
  if (!can_check()) return;
  begin_check(Shown::Always);
}

std::optional<std::string> UpdaterController::poll() {
  if (!poll_) return std::nullopt;
  std::optional<CheckResult> result = poll_();
  if (!result) return std::nullopt;
  // Must come before announce(), since can_check() reads poll_ and would otherwise still report
  // false, leaving the observer with the old state.
  poll_ = nullptr;
  announce();
  // The inner *result is tested first because a failed check holds no value to read.
  const bool show = shown_ == Shown::Always || (*result && (*result)->update_available);
  if (!show) return std::nullopt;
  return update_dialog_text(*result, download_page_);
}

void UpdaterController::begin_check(Shown shown) {
  shown_ = shown;
  poll_ = start_check_();
  announce();
}

void UpdaterController::announce() const {
  if (observer_) observer_(can_check());
}

}  // namespace host
