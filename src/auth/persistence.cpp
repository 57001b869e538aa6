/*
 * Keeps sign-ins in one JSON file, with a token and an e-mail for each API address. Loading tries
 * the main file and then its backup, and ends with an empty store when neither can be used. Saving
 * loads the store, replaces the entry of one address and writes everything back, so the other
 * addresses keep theirs. Unlike loading, saving reports its failures to the caller.
 */
#include "auth/persistence.hpp"

#include <utility>

#include "core/path.hpp"
#include "core/utf8.hpp"
#include "fs/atomic.hpp"
#include "fs/derived_paths.hpp"
#include "fs/replace.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace auth {

core::Result<AuthState> read_json(const json::Node& node, json::Tag<AuthState>) {
  AuthState state;
  json::Record record(node, "struct AuthState");
  // Required in the array form (exactly two elements), optional by name.
  record.required("token", state.token).required("email", state.email);
  return record.finish(std::move(state));
}

namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::auth::persistence"};
constexpr std::string_view kFileName = "auth.json";

// Mirrors the outer JSON object, whose `endpoints` key holds the map; callers only ever get the
// map.
struct StoreFile {
  AuthStore endpoints;
};

core::Result<StoreFile> read_json(const json::Node& node, json::Tag<StoreFile>) {
  StoreFile file;
  json::Record record(node, "struct AuthStore");
  record.required("endpoints", file.endpoints);
  return record.finish(std::move(file));
}

// What a candidate file holds when the reader takes it.
std::optional<AuthStore> readable_store(std::string_view text) {
  // The `endpoints` form is tried first. Otherwise a bare record such as {"token": "t", "email":
  // "e"} becomes a store with one entry, filed under the built-in address.
  if (auto store = persistence::parse_store(text)) return std::move(*store);
  // Both fields are optional by name, so a record can parse without a token. Such a record is no
  // sign-in and is not accepted as a store.
  if (auto legacy = persistence::parse_legacy_record(text); legacy && legacy->token) {
    AuthStore store;
    store.emplace(std::string(persistence::kBuiltInApiBaseUrl), std::move(*legacy));
    return store;
  }
  return std::nullopt;
}

}  // namespace

namespace persistence {

std::string api_base_url(const analytics::Environment& environment) {
  // The address is also the key in the store, so a sign-in made while the variable names another
  // server gets its own entry beside the built-in one.
  return environment.get(kApiBaseUrlVariable).value_or(std::string(kBuiltInApiBaseUrl));
}

std::string api_base_url() { return api_base_url(analytics::Environment::process()); }

core::Result<AuthStore> parse_store(std::string_view text) {
  auto file = json::from_text<StoreFile>(text);
  if (!file) return core::fail(std::move(file).error());
  return std::move(file->endpoints);
}

core::Result<AuthState> parse_legacy_record(std::string_view text) { return json::from_text<AuthState>(text); }

core::Result<std::string> write_store(const AuthStore& store) {
  json::Writer out(json::Style::Pretty);
  // The output has to match what `StoreFile` and `AuthState` read back, so a key renamed here must
  // be renamed in the readers too.
  out.begin_object().key("endpoints").begin_object();
  for (const auto& [address, state] : store) {
    out.key(address).begin_object().field("token", state.token).field("email", state.email).end_object();
  }
  out.end_object().end_object();
  return std::move(out).finish();
}

}  // namespace persistence

std::optional<stdfs::path> AuthState::config_path() { return platform::config_file(kFileName); }

AuthStore AuthState::load_store() {
  const std::optional<stdfs::path> path = config_path();
  // Without a config path there is nothing to load, which counts as having no sign-ins;
  // `save_for_api` returns an error in the same situation.
  if (!path) return {};
  return load_store(*path);
}

AuthStore AuthState::load_store(const stdfs::path& path, const fs::FileSystem& files) {
  const stdfs::path backup = fs::backup_path(path);
  for (const stdfs::path& candidate : {path, backup}) {
    const bool is_backup = candidate == backup;
    const auto bytes = files.read_file(candidate);
    // A file that cannot be read, such as one not created yet, or that is not UTF-8 is passed over
    // without a log line.
    if (!bytes || !core::is_valid_utf8(*bytes)) continue;
    if (std::optional<AuthStore> store = readable_store(*bytes)) {
      if (is_backup) kLog.warn("Recovered auth data from backup: {}", core::path_text(candidate));
      return std::move(*store);
    }
    // Reached when the text was read but has neither accepted form. After the main file the loop
    // goes on to the backup; after the backup nothing is left to try.
    if (is_backup) {
      kLog.error("Auth backup {} is also corrupt. Resetting to defaults.", core::path_text(candidate));
    } else {
      kLog.warn("Corrupt auth JSON in {}, attempting backup recovery", core::path_text(candidate));
    }
  }
  return {};
}

core::Result<void> AuthState::save_for_api(std::string_view api_url) const {
  const std::optional<stdfs::path> path = config_path();
  if (!path) return core::fail("Could not determine config path");
  return save_for_api(api_url, *path);
}

core::Result<void> AuthState::save_for_api(std::string_view api_url, const stdfs::path& path,
                                           const fs::FileSystem& files) const {
  // Starts from what is on disk: with entries for A and B, saving for B rewrites B and keeps A. If
  // nothing could be loaded, the new file holds this entry alone.
  AuthStore store = load_store(path, files);
  // Overwrites an existing entry, which `emplace` would leave as it was. A signed-out state is
  // stored as an entry without a token; the address is not removed.
  store.insert_or_assign(std::string(api_url), *this);
  core::Result<std::string> text = persistence::write_store(store);
  if (!text) return core::fail(std::move(text).error());
  // Only a file this reader takes becomes the backup.
  const fs::JsonValidator validator = [](std::string_view old) -> core::Result<void> {
    if (readable_store(old)) return {};
    return core::fail("not a stored sign-in");
  };
  // Returning here on failure means a sign-out does not overwrite the backup unless the main file
  // has been written.
  if (auto written = fs::atomic_json_write(path, *text, validator, files, fs::FileAccess::OwnerOnly); !written) {
    return written;
  }
  // The backup now holds the file from before, with the token signed out
  // of: a sign-out replaces it too, so that token stays nowhere on disk.
  if (token) return {};
  // Writes the same text as the main file, so a later recovery from the backup finds the
  // signed-out state too. An error here is returned although the main file has already been
  // replaced.
  return fs::replace_file_flushed(fs::backup_path(path), *text, files, fs::TempAfterFailedRename::Remove,
                                  fs::FileAccess::OwnerOnly);
}

// The address is looked up in the process environment at each call, so the entry written depends
// on the variable at that moment.
core::Result<void> AuthState::save() const { return save_for_api(persistence::api_base_url()); }

}  // namespace auth
