/*
 * Checks an address or a folder and then starts the desktop's opener program with it. An address
 * passes through small parsing helpers that cut out its scheme, authority and host as views,
 * without decoding anything. A folder is made absolute and must exist. Both paths end in launch,
 * which hands the child to the reaper member, and errors from there gain a context that says what
 * was being opened.
 */
#include "platform/opener.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "core/quoted.hpp"
#include "platform/process.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefused = "Refusing to open a URL";

// Spaces, C0 controls, DEL, and the C1 controls as UTF-8 encodes them (C2 80
// to C2 9F): none belongs in an address, and a browser or a shell-minded opener
// might read them as separators.
bool has_space_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // The pair is checked together because C2 also starts printable characters: C2 85 is
      // refused, while C2 A9 passes.
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 7F.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The host part of an authority "user@host:port" or "user@[v6]:port".
std::string_view host_of(std::string_view authority) {
  // The last "@" ends the user part, so in "a@b@host:80" the host is "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // An unclosed bracket gives an empty host, which check_url refuses.
    if (close == std::string_view::npos) return {};
    // For "[::1]:8080" the bracket closes at index 4, so 3 characters from index 1 give "::1".
    return authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string_view authority_of(std::string_view after_scheme) {
  return after_scheme.substr(0, after_scheme.find_first_of("/?#"));
}

}  // namespace

core::Result<void> check_url(std::string_view url) {
  if (has_space_or_control(url)) {
    return core::fail(fmt::format("{}: it contains a space or a control character", kRefused));
  }
  const auto colon = url.find(':');
  const std::string_view scheme = url.substr(0, colon);
  // Without a colon, scheme is the whole text, so a bare "http" would match if npos were not
  // tested first.
  if (colon == std::string_view::npos ||
      !(equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https"))) {
    return core::fail(fmt::format("{}: only http and https addresses are opened", kRefused));
  }
  std::string_view rest = url.substr(colon + 1);
  // The "//" test comes first and guarantees that substr(2) stays within the text.
  if (!rest.starts_with("//") || host_of(authority_of(rest.substr(2))).empty()) {
    return core::fail(fmt::format("{}: it has no host", kRefused));
  }
  return {};
}

fs::path system_opener_program() {
#ifdef __APPLE__
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

SystemOpener::SystemOpener(fs::path program) : program_(std::move(program)) {}

core::Result<void> SystemOpener::open_url(std::string_view url) {
  if (auto checked = check_url(url); !checked) return checked;
  if (auto launched = launch(std::string(url)); !launched) {
    return core::fail(launched.error().context("Failed to open URL"));
  }
  return {};
}

core::Result<void> SystemOpener::open_folder(const fs::path& folder) {
  const std::string failure = fmt::format("Failed to open folder {}", core::quoted(folder));
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return core::fail(core::Error::from_os(failure, ec));
  // A failed status query also returns false here, so a folder that cannot be examined gets the
  // same error as a missing one.
  if (!fs::is_directory(absolute, ec)) {
    return core::fail(core::Error("Not an existing folder").context(failure));
  }
  if (auto launched = launch(absolute.string()); !launched) {
    return core::fail(launched.error().context(failure));
  }
  return {};
}

core::Result<void> SystemOpener::launch(std::string argument) {
  Command command;
  command.program = program_;
  command.arguments.push_back(std::move(argument));
  // The reaper collects the child's exit in the background; no observer is passed, so its status
  // is dropped.
  return reaper_.spawn(command);
}

}  // namespace platform
