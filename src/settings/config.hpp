#pragma once
// The user settings kept in config.json in the configuration folder. For now
// this holds only what the entry point needs (whether the start-up update
// check may run); the full record with every section replaces it, keeping
// these names.
//
// Reading: keys are matched exactly, unknown keys are skipped, an absent key
// or section takes its default, and a value of the wrong type rejects the
// whole document (the load ladder then falls back to the backup, then to the
// defaults). Main thread.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace json {
class Node;
template <typename T>
struct Tag;
}  // namespace json

namespace settings {

// The "updates" section.
struct UpdatesConfig {
  // Look for a newer release at start-up. Default: true.
  bool check_for_updates = true;

  friend bool operator==(const UpdatesConfig&, const UpdatesConfig&) = default;
};

struct SettingsConfig {
  UpdatesConfig updates;

  friend bool operator==(const SettingsConfig&, const SettingsConfig&) = default;

  // The configuration folder joined with "config.json"; absent when the home
  // folder is unknown. Touches no file.
  static std::optional<std::filesystem::path> config_path();

  // config.json through fs::load_json_with_backup: the file, else its backup,
  // else the defaults. Never fails, never writes; without a home folder the
  // defaults come back at once.
  static SettingsConfig load();

  // Reads a config.json document (strictly: a repeated key is an error too).
  static core::Result<SettingsConfig> from_json(std::string_view text);
};

// The JSON readers of the records above (see json/read.hpp).
core::Result<UpdatesConfig> read_json(const json::Node& node, json::Tag<UpdatesConfig>);
core::Result<SettingsConfig> read_json(const json::Node& node, json::Tag<SettingsConfig>);

}  // namespace settings
