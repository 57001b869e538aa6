/*
 * Checks the move of legacy folders into the current ones and the rewrite of old paths inside
 * state.json. Most tests lay out files below a temporary home, run migrate_legacy_dirs, then
 * compare both the folder tree and the captured log. Tests of failing renames, copies and removals
 * pass in a FaultyFileSystem, while the others use the default one. The log texts are compared in
 * full in many places, so a change of wording in the migration shows up here.
 */
#include "migration/migrate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "migration/pairs.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using logging::Level;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using test_support::FaultyFileSystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

std::string q(const stdfs::path& path) { return "\"" + path.string() + "\""; }

// The legacy paths are spelled out below the home folder, while the current ones are asked of the
// platform layer at each call, so nothing here repeats where those lie.
class MigrationFixture : public ::testing::Test {
 protected:
  stdfs::path home() const { return home_.path(); }
  stdfs::path xdg_legacy() const { return home() / ".config" / "velko-sampler"; }
  stdfs::path config_legacy() const { return home() / "Library" / "Application Support" / "velko-sampler"; }
  stdfs::path cache_legacy() const { return home() / "Library" / "Caches" / "velko-sampler"; }
  stdfs::path config_dir() const { return *platform::config_dir(); }
  stdfs::path cache_dir() const { return *platform::cache_dir(); }

  std::vector<std::string> messages(Level level) const {
    std::vector<std::string> out;
    for (const auto& record : log_.records()) {
      // Matches one level exactly, so a warning does not show up among the Info messages.
      if (record.level == level) out.push_back(record.message);
    }
    return out;
  }

  TempHome home_;
  logging::CaptureSink log_;
};

using MigrationPairs = MigrationFixture;

TEST_F(MigrationPairs, LegacyFoldersBelowHomeMoveToTheCurrentFolders) {
  const auto pairs = migration::migration_pairs(home());
  // The order is part of the contract: pairs 0 and 1 share one target, and a name found in both is
  // taken from the pair that runs first.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].old_dir, xdg_legacy());
  EXPECT_EQ(pairs[0].new_dir, config_dir());
  EXPECT_EQ(pairs[0].label, "config (XDG legacy)");
  EXPECT_EQ(pairs[1].old_dir, config_legacy());
  EXPECT_EQ(pairs[1].new_dir, config_dir());
  EXPECT_EQ(pairs[1].label, "config");
  EXPECT_EQ(pairs[2].old_dir, cache_legacy());
  EXPECT_EQ(pairs[2].new_dir, cache_dir());
  EXPECT_EQ(pairs[2].label, "cache");
}

using MigrationMigrate = MigrationFixture;

TEST_F(MigrationMigrate, NoLegacyFoldersCreatesNothing) {
  migration::migrate_legacy_dirs(home());

  // Not even an empty current folder may appear when there is nothing to move.
  EXPECT_TRUE(stdfs::is_empty(home()));
  EXPECT_EQ(messages(Level::Debug),
            (std::vector<std::string>{
                "Migration: no old config (XDG legacy) dir at " + q(xdg_legacy()) + ", skipping",
                "Migration: no old config dir at " + q(config_legacy()) + ", skipping",
                "Migration: no old cache dir at " + q(cache_legacy()) + ", skipping",
            }));
  EXPECT_TRUE(log_.at_or_above(Level::Info).empty());
}

TEST_F(MigrationMigrate, BothLegacyConfigFoldersMergeAndStatePathsAreRewritten) {
  // The values probe where a match ends. The searched text is the old folder plus a slash, so
  // "velko-sampler/" matches in the first two. "velko-sampler-old/" does not contain it, and
  // neither does the bare folder, which has no slash at its end, so both stay as they are.
  const std::string state = nlohmann::json{
      {"last_directory", (config_legacy() / "Projects").string() + "/"},
      {"pad", (cache_legacy() / "stems" / "kick.wav").string()},
      {"sibling", (home() / "Library" / "Caches" / "velko-sampler-old" / "snare.wav").string()},
      {"bare_folder", cache_legacy().string()},
  }.dump(2);
  write_file(xdg_legacy() / "state.json", state);
  write_file(xdg_legacy() / "Packs" / "drums" / "manifest.json", "{}");
  // Clashes with the state.json from the XDG folder, and is the entry that ends up skipped.
  write_file(config_legacy() / "state.json", "{\"older\": true}");
  write_file(home() / ".config" / "velko-sampler-old" / "keep.txt", "mine");

  migration::migrate_legacy_dirs(home());

  // The XDG folder comes first: its state.json wins and its emptied folder goes.
  EXPECT_FALSE(stdfs::exists(xdg_legacy()));
  EXPECT_TRUE(stdfs::exists(config_dir() / "Packs" / "drums" / "manifest.json"));
  // A skipped entry stays where it was, content unchanged, so the older state is not lost.
  EXPECT_EQ(read_file(config_legacy() / "state.json"), "{\"older\": true}");
  EXPECT_EQ(read_file(home() / ".config" / "velko-sampler-old" / "keep.txt"), "mine");

  // Old paths inside the moved state.json point into the current folders; the
  // text before the rewrite is the backup.
  const auto rewritten = nlohmann::json::parse(read_file(config_dir() / "state.json").value());
  EXPECT_EQ(rewritten["last_directory"], (config_dir() / "Projects").string() + "/");
  EXPECT_EQ(rewritten["pad"], (cache_dir() / "stems" / "kick.wav").string());
  EXPECT_EQ(rewritten["sibling"], (home() / "Library" / "Caches" / "velko-sampler-old" / "snare.wav").string());
  EXPECT_EQ(rewritten["bare_folder"], cache_legacy().string());
  EXPECT_EQ(read_file(config_dir() / "state.json.bak"), state);

  // The moves follow the folder's listing order, which the file system decides.
  const auto infos = messages(Level::Info);
  // Two moves, two folder summaries and two rewrites make six. The cache folder does not exist
  // here, so it adds no Info line.
  ASSERT_EQ(infos.size(), 6u);
  EXPECT_THAT(std::vector(infos.begin(), infos.begin() + 2),
              UnorderedElementsAre(
                  "Migration: moved " + q(xdg_legacy() / "Packs") + " → " + q(config_dir() / "Packs"),
                  "Migration: moved " + q(xdg_legacy() / "state.json") + " → " + q(config_dir() / "state.json")));
  EXPECT_THAT(std::vector(infos.begin() + 2, infos.end()),
              ElementsAre("Migration: config (XDG legacy) — 2 migrated, 0 skipped (already existed)",
                          "Migration: config — 0 migrated, 1 skipped (already existed)",
                          "Migration: rewrote state.json paths: " + config_legacy().string() + "/ → " +
                              config_dir().string() + "/",
                          "Migration: rewrote state.json paths: " + cache_legacy().string() + "/ → " +
                              cache_dir().string() + "/"));
  EXPECT_TRUE(messages(Level::Warn).empty());
}

// The rewrite of a state.json that lies in the current folder already.
TEST_F(MigrationMigrate, StateRewriteSavesOnlyChangedValidJson) {
  // An empty warning means that the row must log no warning at all.
  struct Case {
    std::string_view name;
    std::string state;
    bool rewritten;
    std::string warning;
  };
  const std::string old_pad = (cache_legacy() / "a.wav").string();
  // The second row lacks its closing brace. Broken JSON warns only there, where a path would have
  // changed; the third row is just as broken but has nothing to rewrite, so it passes silently.
  const Case kCases[] = {
      {"valid with an old path", "{\"pad\": \"" + old_pad + "\"}", true, ""},
      {"invalid with an old path", "{\"pad\": \"" + old_pad + "\"", false,
       "Migration: rewritten state.json is invalid JSON, skipping save"},
      {"invalid without an old path", "{\"pad\": ", false, ""},
      {"valid without an old path", "{\"pad\": \"/music/a.wav\"}", false, ""},
      {"not UTF-8", "{\"pad\": \"\xff\"}", false,
       "Migration: failed to read state.json for path rewriting: stream did not contain valid UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first row leaves a backup behind, which would make the later rows fail their check that
    // none was written.
    stdfs::remove_all(config_dir());
    write_file(config_dir() / "state.json", c.state);
    log_.clear();

    migration::migrate_legacy_dirs(home());

    EXPECT_EQ(stdfs::exists(config_dir() / "state.json.bak"), c.rewritten);
    const std::string now = read_file(config_dir() / "state.json").value();
    if (c.rewritten) {
      // The expected text keeps the space after the colon, so the rewrite has to replace text in
      // place. Parsing and dumping the JSON again would change the formatting.
      EXPECT_EQ(now, "{\"pad\": \"" + (cache_dir() / "a.wav").string() + "\"}");
    } else {
      EXPECT_EQ(now, c.state);
    }
    EXPECT_EQ(messages(Level::Warn), c.warning.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.warning});
  }
}

// The rewrite's backup step uses the session reader: a state.json that is JSON
// but no session it can read never replaces a good backup.
TEST_F(MigrationMigrate, StateRewriteKeepsAGoodBackupFromAnUnreadablePrimary) {
  const std::string old_pad = (cache_legacy() / "a.wav").string();
  // Valid JSON, but "autoplay" holds a string where the good backup has a boolean, so the session
  // reader rejects it.
  const std::string unreadable = "{\"autoplay\": \"yes\", \"last_directory\": \"" + old_pad + "\"}";
  const std::string good_backup = "{\"autoplay\": true}";
  write_file(config_dir() / "state.json", unreadable);
  write_file(config_dir() / "state.json.bak", good_backup);

  migration::migrate_legacy_dirs(home());

  EXPECT_EQ(read_file(config_dir() / "state.json.bak"), good_backup);
  // Keeping the old backup does not stop the rewrite itself: the primary file still changes.
  EXPECT_NE(read_file(config_dir() / "state.json"), unreadable);
}

// Paths are matched as they are written inside JSON strings, so a home folder
// whose name holds a backslash or a quote is rewritten correctly.
TEST_F(MigrationMigrate, StateRewriteMatchesEscapedPaths) {
  const stdfs::path odd_home = home() / "odd\\ \"home\"";
  stdfs::create_directories(odd_home);
  ::setenv("HOME", odd_home.c_str(), 1);
  const stdfs::path legacy_pad = odd_home / "Library" / "Caches" / "velko-sampler" / "a.wav";
  // Asked for only after HOME has been changed, so that it is resolved for the odd home.
  const stdfs::path state_path = *platform::config_dir() / "state.json";
  write_file(state_path, nlohmann::json{{"pad", legacy_pad.string()}}.dump());

  migration::migrate_legacy_dirs(odd_home);

  // Parsing undoes the escaping, so the comparison is with the plain path. It also fails if the
  // new folder was inserted unescaped, because the text would then no longer be valid JSON.
  const auto rewritten = nlohmann::json::parse(read_file(state_path).value());
  EXPECT_EQ(rewritten["pad"], (*platform::cache_dir() / "a.wav").string());
}

// Entries that cannot be renamed (another volume) are copied and their
// sources removed.
TEST_F(MigrationMigrate, RenameFailureFallsBackToCopying) {
  FaultyFileSystem files;
  // No file name is given, so the error applies to renames in general. It is the one a real rename
  // reports when source and target lie on different file systems.
  files.fail(FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::cross_device_link));
  write_file(cache_legacy() / "stems" / "song" / "drums.wav", "drums");
  write_file(cache_legacy() / "version.json", "{}");

  migration::migrate_legacy_dirs(home(), files);

  EXPECT_EQ(read_file(cache_dir() / "stems" / "song" / "drums.wav"), "drums");
  EXPECT_EQ(read_file(cache_dir() / "version.json"), "{}");
  EXPECT_FALSE(stdfs::exists(cache_legacy()));
  const auto infos = messages(Level::Info);
  // Searched for and not indexed, since the order of the two entries depends on the folder
  // listing. The summary can be checked by position because it comes after them.
  EXPECT_NE(std::find(infos.begin(), infos.end(),
                      "Migration: copied " + q(cache_legacy() / "stems") + " → " + q(cache_dir() / "stems")),
            infos.end());
  // The count is of top-level entries, "stems" and "version.json", not of the files below them.
  EXPECT_EQ(infos.back(), "Migration: cache — 2 migrated, 0 skipped (already existed)");
}

TEST_F(MigrationMigrate, FailedCopyIsRemovedAndTheSourceKept) {
  FaultyFileSystem files;
  files.fail(FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::cross_device_link));
  // Limited to b.wav, so a.wav may or may not have been copied by then, depending on the listing
  // order. The expectations hold either way.
  files.fail(FaultyFileSystem::Op::CopyFile, std::make_error_code(std::errc::no_space_on_device), "b.wav");
  write_file(cache_legacy() / "stems" / "a.wav", "a");
  write_file(cache_legacy() / "stems" / "b.wav", "b");

  migration::migrate_legacy_dirs(home(), files);

  // A half-filled folder left here would count as already existing on the next run and be skipped,
  // leaving b.wav behind in the legacy folder.
  EXPECT_FALSE(stdfs::exists(cache_dir() / "stems"));
  EXPECT_EQ(read_file(cache_legacy() / "stems" / "a.wav"), "a");
  EXPECT_EQ(read_file(cache_legacy() / "stems" / "b.wav"), "b");
  EXPECT_EQ(messages(Level::Warn),
            (std::vector<std::string>{"Migration: failed to migrate " + q(cache_legacy() / "stems") +
                                      ": No space left on device (os error 28)"}));
  // With nothing migrated and nothing skipped, even the summary line is left out.
  EXPECT_TRUE(messages(Level::Info).empty());
}

// A removal that fails part-way: the first file is gone when the error comes.
class PartialRemoval : public FaultyFileSystem {
 public:
  std::error_code remove_all(const stdfs::path& target) const override {
    // Only the last part of the path is compared, so removing the new copy of "stems" would be
    // caught here as well and would cost it a.wav. Finding that file in the new folder afterwards
    // shows that the migration did not try to clean up its copy.
    if (target.filename() != "stems") return FaultyFileSystem::remove_all(target);
    (void)FileSystem::remove_file(target / "a.wav");
    return std::make_error_code(std::errc::permission_denied);
  }
};

TEST_F(MigrationMigrate, CopiedFolderWhoseSourceCannotBeRemovedKeepsBoth) {
  PartialRemoval files;
  files.fail(FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::cross_device_link));
  write_file(cache_legacy() / "stems" / "a.wav", "a");
  write_file(cache_legacy() / "stems" / "b.wav", "b");

  migration::migrate_legacy_dirs(home(), files);

  // Every file is still in at least one place: the whole copy is kept.
  EXPECT_EQ(read_file(cache_dir() / "stems" / "a.wav"), "a");
  EXPECT_EQ(read_file(cache_dir() / "stems" / "b.wav"), "b");
  // Proof that the removal had begun. From here on the copy is the only place that still holds
  // a.wav, so treating this failure like a failed copy would destroy it.
  EXPECT_FALSE(stdfs::exists(cache_legacy() / "stems" / "a.wav"));
  EXPECT_EQ(read_file(cache_legacy() / "stems" / "b.wav"), "b");
  const auto warnings = messages(Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  // Only the start and the end are compared, which leaves the wording between them free.
  EXPECT_TRUE(warnings[0].starts_with("Migration: failed to migrate " + q(cache_legacy() / "stems") + ": "));
  EXPECT_TRUE(warnings[0].ends_with("Permission denied (os error 13)"));
  EXPECT_TRUE(messages(Level::Info).empty());
}

}  // namespace
