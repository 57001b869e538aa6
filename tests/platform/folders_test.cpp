/*
 * Checks where the platform layer places the user's folders under different environments. Each
 * case builds a TempHome, changes variables on top of it where needed, and only then asks for the
 * paths, so the real home folder plays no part. The environment belongs to the whole process, so
 * these cases must not run on parallel threads of one program.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempHome;

// Sets (or, with nullptr, unsets) a variable; TempHome restores it afterwards.
void set_env(const char* name, const char* value) {
  // Unset and empty are different cases for the tests, and setenv must not be given a null value.
  // The final 1 overwrites what is already set.
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

// One answer from every folder function, so a test can compare them all under the same
// environment.
struct AllFolders {
  std::optional<fs::path> home, config_base, cache_base, config, cache, documents, music,
      config_file;
};

AllFolders all_folders() {
  // Filled by position: the order must match the members of AllFolders. Nearly all share one type,
  // so a swap would compile unnoticed.
  return {platform::home_dir(),       platform::config_base_dir(),
          platform::cache_base_dir(), platform::config_dir(),
          platform::cache_dir(),      platform::documents_dir(),
          platform::music_dir(),      platform::config_file("config.json")};
}

TEST(PlatformFolders, DerivesEveryFolderFromTheHomeFolder) {
  TempHome home;
  const fs::path root = home.path();
  const AllFolders folders = all_folders();

  // An optional equals a path only when it holds one, so an absent folder fails here as well.
  EXPECT_EQ(folders.home, root);
#ifdef __APPLE__
  EXPECT_EQ(folders.config_base, root / "Library" / "Application Support");
  EXPECT_EQ(folders.cache_base, root / "Library" / "Caches");
#else
  EXPECT_EQ(folders.config_base, root / ".config");
  EXPECT_EQ(folders.cache_base, root / ".cache");
#endif
  EXPECT_EQ(folders.config, *folders.config_base / "Velko Zuzuzir");
  EXPECT_EQ(folders.cache, *folders.cache_base / "Velko Zuzuzir");
  EXPECT_EQ(folders.documents, root / "Documents" / "Velko Zuzuzir");
  EXPECT_EQ(folders.music, root / "Music" / "Velko Zuzuzir");
  EXPECT_EQ(folders.config_file, *folders.config / "config.json");
  // Asking creates nothing.
  EXPECT_TRUE(fs::is_empty(root));
}

// A relative HOME counts as no home at all, since paths built on it would depend on the working
// directory.
TEST(PlatformFolders, UnknownHomeMakesEveryPathAbsent) {
  struct Case {
    const char* name;
    const char* home;  // nullptr: unset
  };
  const Case cases[] = {
      {"unset", nullptr},
      {"empty", ""},
      {"relative", "relative/home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created afresh for each case and before set_env, so one case's variables do not reach the
    // next.
    TempHome home;
    set_env("HOME", c.home);
    // XDG folders alone do not make a home.
    const std::string xdg = (home.path() / "xdg").string();
    // Both are absolute and would be usable by themselves, so the absent results below can only
    // come from HOME.
    set_env("XDG_CONFIG_HOME", xdg.c_str());
    set_env("XDG_CACHE_HOME", xdg.c_str());

    const AllFolders folders = all_folders();
    EXPECT_EQ(folders.home, std::nullopt);
    EXPECT_EQ(folders.config_base, std::nullopt);
    EXPECT_EQ(folders.cache_base, std::nullopt);
    EXPECT_EQ(folders.config, std::nullopt);
    EXPECT_EQ(folders.cache, std::nullopt);
    EXPECT_EQ(folders.documents, std::nullopt);
    EXPECT_EQ(folders.music, std::nullopt);
    EXPECT_EQ(folders.config_file, std::nullopt);
  }
}

#ifndef __APPLE__
TEST(PlatformFolders, XdgFoldersCountOnlyWhenAbsolute) {
  struct Case {
    const char* name;
    const char* xdg_config;  // relative to the temporary folder when it starts with '/'
    const char* xdg_cache;
    const char* expected_config_base;  // relative to the temporary folder
    const char* expected_cache_base;
  };
  const Case cases[] = {
      {"absolute folders are used", "/xdg-config", "/xdg-cache", "xdg-config", "xdg-cache"},
      {"unset falls back to the home folder", nullptr, nullptr, ".config", ".cache"},
      {"empty falls back", "", "", ".config", ".cache"},
      {"relative falls back", "rel/config", "rel/cache", ".config", ".cache"},
      {"each variable on its own", "/xdg-config", nullptr, "xdg-config", ".cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // The temporary folder is known only at run time, so the table marks absolute values with a
    // leading slash: "/xdg-config" becomes the home path followed by it. Joined as strings,
    // because the path operator / would drop the left side before an absolute right side. An empty
    // string passes through as empty.
    auto value = [&](const char* v) -> std::optional<std::string> {
      if (v == nullptr) return std::nullopt;
      if (v[0] == '/') return home.path().string() + v;
      return std::string(v);
    };
    // Held in named variables so that the c_str pointers stay valid during the set_env calls.
    const auto config = value(c.xdg_config);
    const auto cache = value(c.xdg_cache);
    set_env("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
    set_env("XDG_CACHE_HOME", cache ? cache->c_str() : nullptr);

    // Each base is checked alone and then with the application's folder below it, so a fallback
    // must reach both levels.
    EXPECT_EQ(platform::config_base_dir(), home.path() / c.expected_config_base);
    EXPECT_EQ(platform::cache_base_dir(), home.path() / c.expected_cache_base);
    EXPECT_EQ(platform::config_dir(), home.path() / c.expected_config_base / "Velko Zuzuzir");
    EXPECT_EQ(platform::cache_dir(), home.path() / c.expected_cache_base / "Velko Zuzuzir");
    // Documents and music never follow the XDG variables.
    EXPECT_EQ(platform::documents_dir(), home.path() / "Documents" / "Velko Zuzuzir");
  }
}
#endif

}  // namespace
