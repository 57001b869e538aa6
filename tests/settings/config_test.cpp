#include "settings/config.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "fs/derived_paths.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using settings::SettingsConfig;
using test_support::TempHome;
using test_support::write_file;

TEST(SettingsConfigRead, UpdateCheckFlagFromDocuments) {
  struct Case {
    std::string_view name;
    std::string_view document;
    std::optional<bool> check_for_updates;  // none: the document is rejected
  };
  const Case kCases[] = {
      {"empty object", "{}", true},
      {"flag off", R"({"updates": {"check_for_updates": false}})", false},
      {"flag on", R"({"updates": {"check_for_updates": true}})", true},
      {"section without the key", R"({"updates": {}})", true},
      {"unknown keys are skipped", R"({"audio": {"buffer": 512}, "updates": {"x": 1, "check_for_updates": false}})",
       false},
      {"flag of the wrong type", R"({"updates": {"check_for_updates": "no"}})", std::nullopt},
      {"flag null", R"({"updates": {"check_for_updates": null}})", std::nullopt},
      {"section of the wrong type", R"({"updates": true})", std::nullopt},
      {"repeated key", R"({"updates": {"check_for_updates": true, "check_for_updates": false}})", std::nullopt},
      {"not a record", "true", std::nullopt},
      {"not JSON", R"({"updates": )", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto config = SettingsConfig::from_json(c.document);
    ASSERT_EQ(config.has_value(), c.check_for_updates.has_value());
    if (config) {
      EXPECT_EQ(config->updates.check_for_updates, *c.check_for_updates);
    }
  }
}

TEST(SettingsConfigLoad, ReadsConfigJsonInTheConfigurationFolder) {
  TempHome home;
  const auto path = SettingsConfig::config_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, *platform::config_dir() / "config.json");

  write_file(*path, R"({"updates": {"check_for_updates": false}})");
  EXPECT_FALSE(SettingsConfig::load().updates.check_for_updates);
}

TEST(SettingsConfigLoad, WrongTypeInThePrimaryFallsBackToTheBackup) {
  TempHome home;
  const stdfs::path path = *SettingsConfig::config_path();
  write_file(path, R"({"updates": {"check_for_updates": 0}})");
  write_file(fs::backup_path(path), R"({"updates": {"check_for_updates": false}})");

  EXPECT_FALSE(SettingsConfig::load().updates.check_for_updates);
}

TEST(SettingsConfigLoad, NoHomeFolderGivesTheDefaultsAndNoPath) {
  TempHome home(TempHome::Home::Unset);

  EXPECT_FALSE(SettingsConfig::config_path());
  EXPECT_EQ(SettingsConfig::load(), SettingsConfig{});
  EXPECT_TRUE(stdfs::is_empty(home.path()));
}

}  // namespace
