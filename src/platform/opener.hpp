#pragma once
// Handing a web address or a folder to the desktop: the sign-in page, a pack's
// web page, the folder of a bounce. The system opener (`xdg-open` on Linux,
// `/usr/bin/open` on macOS) gets the address or folder as its only argument,
// never through a shell, and is not waited for: it runs detached with its
// output on /dev/null, so nothing it prints reaches the terminal.
//
// Called from the main thread; a call returns as soon as the opener has
// started. Code that opens things takes an `Opener&` so that tests can put a
// fake in its place.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "platform/process.hpp"

namespace platform {

// Accepts only an absolute http or https address with a host and without
// spaces or control characters; anything else is refused with an error that
// says why (the address itself is left out: it may carry a token).
[[nodiscard]] core::Result<void> check_url(std::string_view url);

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `url` in the browser after check_url accepts it.
  [[nodiscard]] virtual core::Result<void> open_url(std::string_view url) = 0;
  // Shows `folder` in the file manager; it must be an existing folder.
  [[nodiscard]] virtual core::Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

// The opener program of this platform: "xdg-open" (looked up in PATH) or
// "/usr/bin/open".
std::filesystem::path system_opener_program();

// Runs an opener program: by default the system's; tests pass a script of
// their own. The opener reaps the programs it started while it lives; its
// owner keeps it for the run (a temporary one would leave its children
// unreaped).
class SystemOpener final : public Opener {
 public:
  explicit SystemOpener(std::filesystem::path program = system_opener_program());

  // Fails when the address is refused or the opener cannot be started; what
  // the opener does afterwards is not reported.
  [[nodiscard]] core::Result<void> open_url(std::string_view url) override;
  // Fails when `folder` is not an existing folder or the opener cannot be
  // started. A relative folder is made absolute first, so it cannot be taken
  // for one of the opener's options.
  [[nodiscard]] core::Result<void> open_folder(const std::filesystem::path& folder) override;

 private:
  core::Result<void> launch(std::string argument);

  std::filesystem::path program_;
  ChildReaper reaper_;
};

}  // namespace platform
