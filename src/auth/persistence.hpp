#pragma once
// The stored sign-in: for every API server the program has signed in to, the
// session token and the signed-in e-mail address, in auth.json in the
// configuration folder. Each sign-in is kept under the server's base address
// exactly as api_base_url() gave it, so a build pointed at another server
// keeps a separate sign-in.
//
// auth.json holds a token, so it, its backup and the temporary files of a
// write are readable by their owner only. Tokens never reach a log line:
// AuthState's formatter prints "<redacted>" in their place.
//
// Start-up reads the store on the main thread; the sign-in worker reads and
// writes it on its own thread (one request at a time, so one writer). Every
// write replaces the file by an atomic rename.

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "analytics/environment.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace auth {

namespace persistence {

// No server of the product exists under .invalid: a build without
// RIZAZIZ_EDA_ZIV has nowhere to sign in (the network layer refuses such
// hosts at once).
inline constexpr std::string_view kBuiltInApiBaseUrl = "https://api.velko-zuzuzir.invalid";
inline constexpr std::string_view kApiBaseUrlVariable = "RIZAZIZ_EDA_ZIV";

// RIZAZIZ_EDA_ZIV exactly as set (not trimmed; empty allowed) when it is set
// and valid UTF-8, else the built-in address. Read afresh on every call.
std::string api_base_url(const analytics::Environment& environment);
std::string api_base_url();

}  // namespace persistence

// One stored sign-in; both absent is the signed-out record.
struct AuthState {
  std::optional<std::string> token;
  std::optional<std::string> email;

  friend bool operator==(const AuthState&, const AuthState&) = default;

  // The configuration folder's auth.json; none without a home folder.
  static std::optional<std::filesystem::path> config_path();
  // The stored sign-ins by base address. Never fails: a missing or corrupt
  // auth.json falls back to auth.json.bak, then to an empty map.
  static std::unordered_map<std::string, AuthState> load_store();
  static std::unordered_map<std::string, AuthState> load_store(const std::filesystem::path& path,
                                                               const fs::FileSystem& files = fs::os_file_system());

  // Stores a copy of this record under `api_url`, keeping the other
  // servers' entries, and writes the whole store ("Could not determine
  // config path" without a home folder, else the write's error). A record
  // without a token (a sign-out) also replaces the backup, which would
  // otherwise keep the token signed out of.
  [[nodiscard]] core::Result<void> save_for_api(std::string_view api_url) const;
  [[nodiscard]] core::Result<void> save_for_api(std::string_view api_url, const std::filesystem::path& path,
                                                const fs::FileSystem& files = fs::os_file_system()) const;
  // save_for_api with api_base_url().
  [[nodiscard]] core::Result<void> save() const;
};

using AuthStore = std::unordered_map<std::string, AuthState>;

namespace persistence {

// The store in any form the reader accepts: {"endpoints": {...}} or a
// one-element array holding the endpoints object.
[[nodiscard]] core::Result<AuthStore> parse_store(std::string_view text);
// A bare record of older versions ({"token": ..., "email": ...} or a
// two-element array).
[[nodiscard]] core::Result<AuthState> parse_legacy_record(std::string_view text);
// The text of auth.json: two-space pretty, "token" before "email", null for
// an absent value, no final line feed.
[[nodiscard]] core::Result<std::string> write_store(const AuthStore& store);

}  // namespace persistence

}  // namespace auth

// Prints the e-mail but never the token.
template <>
struct fmt::formatter<auth::AuthState> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <typename Context>
  auto format(const auth::AuthState& state, Context& ctx) const {
    return fmt::format_to(ctx.out(), "AuthState {{ token: {}, email: {} }}",
                          state.token ? "<redacted>" : "none", state.email ? *state.email : std::string("none"));
  }
};
