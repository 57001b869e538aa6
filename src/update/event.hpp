#pragma once
// What the update jobs report to whoever started them: the single result of
// one update check or one self-update. Each job sends exactly one event on a
// channel of its own and ends. Plain values; any thread.

#include <string>
#include <variant>

#include "core/channel.hpp"

namespace update {

// The result of a check.
struct UpdateCheck {
  std::string current_version;  // the running program's, always core::kVersion
  std::string latest_version;   // the newest release's, as published (validated)
  bool update_available = false;

  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

struct UpdateEvent {
  // The check succeeded; `check.update_available` says whether a newer
  // release exists.
  struct CheckComplete {
    UpdateCheck check;
    friend bool operator==(const CheckComplete&, const CheckComplete&) = default;
  };
  // The check failed: the error's outermost message.
  struct CheckFailed {
    std::string message;
    friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
  };
  // The self-update finished: the version now installed, or the running
  // version when no newer release was found.
  struct UpdateComplete {
    std::string version;
    friend bool operator==(const UpdateComplete&, const UpdateComplete&) = default;
  };
  // The self-update did not happen: why.
  struct UpdateFailed {
    std::string message;
    friend bool operator==(const UpdateFailed&, const UpdateFailed&) = default;
  };

  std::variant<CheckComplete, CheckFailed, UpdateComplete, UpdateFailed> value;

  friend bool operator==(const UpdateEvent&, const UpdateEvent&) = default;
};

using UpdateReceiver = core::Receiver<UpdateEvent>;
using UpdateSender = core::Sender<UpdateEvent>;

}  // namespace update
