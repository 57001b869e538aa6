/*
 * Supplies the update controller with a check that reaches no server and answers at once with an
 * error text.
 */
#include "release_check.hpp"

namespace host_shell {

host::CheckStarter release_check_starter() {
  return [] {
    return []() -> std::optional<host::CheckResult> {
      return std::unexpected(std::string("Update checks are not available in this build"));
    };
  };
}

std::string download_page() { return "https://velko-zuzuzir.invalid/download"; }

}  // namespace host_shell
