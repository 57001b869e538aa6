#include "settings/config.hpp"

#include "fs/load.hpp"
#include "json/read.hpp"
#include "platform/folders.hpp"

namespace settings {

core::Result<UpdatesConfig> read_json(const json::Node& node, json::Tag<UpdatesConfig>) {
  UpdatesConfig updates;
  json::Record record(node, "struct UpdatesConfig");
  record.optional("check_for_updates", updates.check_for_updates);
  return record.finish(updates);
}

core::Result<SettingsConfig> read_json(const json::Node& node, json::Tag<SettingsConfig>) {
  SettingsConfig config;
  json::Record record(node, "struct SettingsConfig");
  record.optional("updates", config.updates);
  return record.finish(config);
}

std::optional<std::filesystem::path> SettingsConfig::config_path() {
  return platform::config_file("config.json");
}

SettingsConfig SettingsConfig::load() {
  const auto path = config_path();
  if (!path) return SettingsConfig{};
  return fs::load_json_with_backup<SettingsConfig>(*path, &SettingsConfig::from_json);
}

core::Result<SettingsConfig> SettingsConfig::from_json(std::string_view text) {
  return json::from_text<SettingsConfig>(text);
}

}  // namespace settings
