#pragma once
// Whether this program runs inside the host application's bundle, which
// updates itself: then the program neither checks for updates nor replaces
// its own executable, and points the user to the application's menu.

namespace update {

// VELKO_APP_BUNDLE is set (to anything), or the executable's path holds
// ".app/Contents/" — the same rule as the analytics installation type.
bool is_running_in_app_bundle();

}  // namespace update
