#pragma once
// What the settings dialog shows of the account and of the program's
// updates, and the seam through which it starts an update job. The sign-in
// events and the update events change the statuses; the settings dialog sets
// Checking and Updating when it starts a job. Plain values; main thread.

#include <string>
#include <variant>

namespace app {

struct AccountStatus {
  struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  struct Checking {
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  struct SignedIn {
    std::string email;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
  };
  struct Expired {
    friend bool operator==(const Expired&, const Expired&) = default;
  };
  std::variant<SignedOut, Checking, SignedIn, Expired> value = SignedOut{};

  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

struct UpdateStatus {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Checking {
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
  };
  struct Available {
    std::string version;
    friend bool operator==(const Available&, const Available&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct Updating {
    friend bool operator==(const Updating&, const Updating&) = default;
  };
  struct Updated {
    std::string version;
    friend bool operator==(const Updated&, const Updated&) = default;
  };
  std::variant<Idle, Checking, UpToDate, Available, Error, Updating, Updated> value = Idle{};

  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  // No job runs and none has a result worth keeping: a new check may start.
  bool allows_check() const { return is<Idle>() || is<UpToDate>() || is<Error>(); }

  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

struct AppUiState;

// Starts the background update jobs. The update module installs the real
// starter; without one the dialog starts no job and the status stays as it is.
class UpdateStarter {
 public:
  virtual ~UpdateStarter() = default;
  // A check for a newer release; its events are to reach `ui.update_status`.
  virtual void start_check(AppUiState& ui) = 0;
  // Replaces the executable with `version`.
  virtual void start_self_update(AppUiState& ui, const std::string& version) = 0;
};

}  // namespace app
