/*
 * Wraps the receiver of a background check in a poll that the main loop can call repeatedly, and
 * maps the one event it yields to a found release or an error text.
 */
#include "host/release_check.hpp"

#include <memory>
#include <utility>
#include <variant>


namespace host {
namespace {

constexpr const char* kStoppedWithoutResult = "Update stopped without a result";

}  // namespace

CheckResult check_result(const update::UpdateEvent& event) {
  if (const auto* complete = std::get_if<update::UpdateEvent::CheckComplete>(&event.value)) {
    return ReleaseFound{.current_version = complete->check.current_version,
                        .latest_version = complete->check.latest_version,
                        .update_available = complete->check.update_available};
  }
  if (const auto* failed = std::get_if<update::UpdateEvent::CheckFailed>(&event.value)) {
    return std::unexpected(failed->message);
  }
  return std::unexpected(std::string(kStoppedWithoutResult));
}

CheckPoll poll_receiver(update::UpdateReceiver receiver) {
  // The poll is a copyable function; the receiver is not.
  auto shared = std::make_shared<update::UpdateReceiver>(std::move(receiver));
  // Copies of this poll share one receiver, so an event taken through one copy is gone for the
  // others.
  return [shared]() -> std::optional<CheckResult> {
    auto event = shared->try_recv();
    if (event) return check_result(*event);
    // A closed channel must count as a result: the controller drops its poll only when it gets
    // one, so nullopt here would keep it polling forever.
    if (event.error() == core::RecvError::Disconnected) return std::unexpected(std::string(kStoppedWithoutResult));
    return std::nullopt;
  };
}

CheckStarter release_check_starter(std::function<update::CheckOptions()> options) {
  return [options = std::move(options)] { return poll_receiver(update::spawn_update_check(options())); };
}

std::string download_page() { return std::string(update::kDownloadPageUrl); }

}  // namespace host
