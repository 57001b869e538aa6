/*
 * Exercises opening the audio library database against real files below a temporary home folder.
 * Tests pass a folder to library::db::open, or let it find the configuration folder itself, then
 * query the returned connection and compare the captured log lines with the exact expected text.
 * Tests that need an existing state put it on disk before the call, so order matters: stage the
 * files, clear the log where earlier messages would interfere, open, then inspect.
 */
#include "library/db.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/quoted.hpp"
#include "library/sql_helpers.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using library_test::connect;
using library_test::exec;
using library_test::value;
using logging::Level;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kMigrationLine = "Running migrations from version 0 to 1";

class LibraryDb : public ::testing::Test {
 protected:
  // Nothing creates this folder beforehand, so the first open has to make both levels, and the
  // name holds a space that paths must survive.
  stdfs::path folder() const { return home_.path() / "cfg" / "Velko Zuzuzir"; }
  stdfs::path file() const { return folder() / "library.db"; }

  // The messages the library's database module logged, in order.
  std::vector<std::string> db_lines() const {
    // Keeps only records of the database module's target, so messages logged from other targets
    // cannot break the exact vector comparisons.
    std::vector<std::string> lines;
    for (const logging::Record& record : log_.records()) {
      if (record.target == "velko_sampler::library::db") lines.push_back(record.message);
    }
    return lines;
  }

  test_support::TempHome home_;
  // Declared after home_, so it is destroyed first.
  logging::CaptureSink log_;
};

TEST_F(LibraryDb, FirstOpenCreatesFolderFileAndSchema) {
  auto connection = library::db::open(folder());
  // The fatal assertion returns here on failure, which keeps the dereferences of connection below
  // from running on an error.
  ASSERT_TRUE(connection.has_value()) << connection.error().full_message();

  // The whole vector is compared, so the order counts too: the migration is announced before the
  // database is reported open, and nothing else is logged between them.
  EXPECT_EQ(db_lines(), (std::vector<std::string>{
                            std::string(kMigrationLine),
                            "Audio library database opened: " + core::quoted(file()),
                        }));
  // The names are sorted in the inner query because group_concat does not sort by itself; the
  // joined text is then stable.
  EXPECT_EQ(value(*connection, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                               "WHERE type = 'table' ORDER BY name)"),
            "audio_files bpm_analysis classifications key_analysis loop_analysis schema_version");
  // The name filter leaves out the indexes SQLite creates on its own for constraints, whose names
  // start with sqlite_autoindex_.
  EXPECT_EQ(value(*connection, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                               "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name)"),
            "idx_audio_files_accessed idx_audio_files_path");
  EXPECT_EQ(value(*connection, "SELECT group_concat(version) FROM schema_version"), "1");
}

TEST_F(LibraryDb, ConnectionSettings) {
  auto connection = library::db::open(folder());
  ASSERT_TRUE(connection.has_value());

  // Timeout, foreign keys and synchronous belong to a connection and not to the file, so they must
  // be read through the connection that open returned. Only the WAL journal mode is stored in the
  // database itself.
  EXPECT_EQ(value(*connection, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(value(*connection, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(value(*connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(value(*connection, "PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(LibraryDb, SecondOpenRunsNoMigration) {
  ASSERT_TRUE(library::db::open(folder()).has_value());
  // Drops the messages of the first open, which include the migration line, so the comparison sees
  // the second open alone.
  log_.clear();

  ASSERT_TRUE(library::db::open(folder()).has_value());

  EXPECT_EQ(db_lines(), (std::vector<std::string>{"Audio library database opened: " + core::quoted(file())}));
}

TEST_F(LibraryDb, OpenWithoutArgumentsUsesTheConfigurationFolder) {
  ASSERT_TRUE(library::db::open().has_value());

  EXPECT_TRUE(stdfs::is_regular_file(*platform::config_dir() / "library.db"));
}

TEST_F(LibraryDb, OpenWithoutHomeFails) {
  // Built on top of the fixture's home_ and destroyed before it, so the missing home applies to
  // this test body only.
  test_support::TempHome no_home(test_support::TempHome::Home::Unset);

  auto connection = library::db::open();

  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(connection.error().full_message(), "Could not determine data directory");
}

// The stored version decides only whether the migration is logged and the
// version row written; missing tables are created either way.
TEST_F(LibraryDb, StoredVersionDecidesTheMigration) {
  // Each case writes a version table by hand, opens the database and states whether the migration
  // line is expected and which versions remain.
  struct Case {
    std::string_view name;
    std::string_view setup;
    bool migrates;
    std::string_view versions_after;
  };
  // Versions 1 and 2 do not migrate, while -3 and 'abc' do. 4294967296 is 2 to the power 32, so it
  // does not fit in 32 bits, and it migrates although it is larger than 1. A migration adds row 1
  // and leaves the odd row in place.
  const Case kCases[] = {
      {"version 1 with a table missing",
       "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY ); INSERT INTO schema_version VALUES (1);",
       false, "1"},
      {"negative version",
       "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY ); INSERT INTO schema_version VALUES (-3);",
       true, "-3,1"},
      {"version that is not a number",
       "CREATE TABLE schema_version ( version ); INSERT INTO schema_version VALUES ('abc');", true, "1,abc"},
      {"version beyond 32 bits",
       "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY ); "
       "INSERT INTO schema_version VALUES (4294967296);",
       true, "1,4294967296"},
      {"a later version",
       "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY ); INSERT INTO schema_version VALUES (2);",
       false, "2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's database with any side files, so each case starts from its own
    // setup statements.
    stdfs::remove_all(folder());
    stdfs::create_directories(folder());
    {
      // The inner block ends the setup connection's lifetime before the library opens the same
      // file.
      auto setup = connect(file());
      exec(setup, c.setup);
    }
    log_.clear();

    auto connection = library::db::open(folder());
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();

    EXPECT_EQ(log_.has(Level::Info, kMigrationLine), c.migrates);
    // Versions are cast to text and sorted as text, which fixes the expected order: '-3' before
    // '1', '1' before '4294967296', and digits before 'abc'.
    EXPECT_EQ(value(*connection, "SELECT group_concat(v) FROM (SELECT CAST(version AS TEXT) AS v FROM "
                                 "schema_version ORDER BY v)"),
              c.versions_after);
    // The query can only answer if audio_files exists. The setups never create that table, so this
    // shows that open adds it even when no migration is logged.
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM audio_files"), "0");
  }
}

TEST_F(LibraryDb, FailuresNameTheStepAndQuoteThePath) {
  struct Case {
    std::string_view name;
    void (*stage)(const stdfs::path& folder);
    std::string_view message;  // before the quoted path
    bool path_is_file;         // the quoted path is library.db, else the folder
    std::string_view cause;
  };
  const Case kCases[] = {
      {"a file where the folder goes",
       [](const stdfs::path& folder) { write_file(folder, "not a folder"); }, "Failed to create data directory: ",
       false, "Not a directory (os error 20)"},
      {"a folder named library.db",
       [](const stdfs::path& folder) { stdfs::create_directories(folder / "library.db"); },
       "Failed to open database: ", true, "unable to open database file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the parent cfg, since the first case leaves a plain file where the second needs a
    // folder.
    stdfs::remove_all(home_.path() / "cfg");
    c.stage(folder());

    auto connection = library::db::open(folder());

    ASSERT_FALSE(connection.has_value());
    const stdfs::path named = c.path_is_file ? file() : folder();
    EXPECT_EQ(connection.error().message(), std::string(c.message) + core::quoted(named));
    ASSERT_EQ(connection.error().causes().size(), 1u);
    // The cause is searched for as a part of the text, so extra detail around it is allowed, while
    // the message above must match in full.
    EXPECT_NE(connection.error().causes()[0].find(c.cause), std::string::npos) << connection.error().full_message();
  }
}

// A file that is not a database is refused and left exactly as it was.
TEST_F(LibraryDb, ForeignFileIsRefusedAndLeftUntouched) {
  // The file must not be empty, because SQLite accepts an empty file as a new database.
  std::string noise(4096, '\0');
  // Gives a fixed, repeatable byte sequence: index 0 yields 13 and index 1 yields 7932 % 251 =
  // 151. It does not begin with the text header of a SQLite file.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  write_file(file(), noise);

  auto connection = library::db::open(folder());

  ASSERT_FALSE(connection.has_value());
  EXPECT_NE(connection.error().full_message().find("file is not a database"), std::string::npos)
      << connection.error().full_message();
  EXPECT_NE(connection.error().message().find(core::quoted(file())), std::string::npos);
  EXPECT_EQ(read_file(file()), noise);
  // A leftover WAL or journal file would show that open had begun to write beside the foreign file
  // before refusing it.
  EXPECT_FALSE(stdfs::exists(folder() / "library.db-wal"));
  EXPECT_FALSE(stdfs::exists(folder() / "library.db-journal"));
}

}  // namespace
