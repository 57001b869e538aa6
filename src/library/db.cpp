/*
 * Opens the database file, prepares the connection and completes its tables before a caller gets
 * to use it. The open() without arguments only finds the configuration folder and passes it to
 * open(folder), which creates the folder, opens the file, then runs configure() and
 * run_migrations() in that order. The first failing step ends the open with its error, so a
 * returned connection has both its settings and its schema. The stored version only decides
 * whether a migration is logged and recorded; the tables are checked either way.
 */
#include "library/db.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <system_error>

#include "core/quoted.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace library::db {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::library::db"};

// Every open runs these, each guarded by IF NOT EXISTS, so that a file whose
// version row says 1 but which lost a table (a half-finished earlier run, a
// hand edit) is repaired instead of failing every request.
constexpr std::array<std::string_view, 7> kSchemaStatements = {
    "CREATE TABLE IF NOT EXISTS audio_files ( content_hash TEXT PRIMARY KEY, canonical_path TEXT "
    "NOT NULL, file_size INTEGER NOT NULL, modified_at TEXT NOT NULL, sample_rate INTEGER, channels "
    "INTEGER, duration_ms INTEGER, analyzed_at TEXT, created_at TEXT NOT NULL DEFAULT "
    "(datetime('now')), last_accessed_at TEXT NOT NULL DEFAULT (datetime('now')) )",
    "CREATE TABLE IF NOT EXISTS classifications ( content_hash TEXT PRIMARY KEY REFERENCES "
    "audio_files(content_hash) ON DELETE CASCADE, sample_type TEXT NOT NULL, confidence REAL NOT "
    "NULL, prob_kick REAL, prob_snare REAL, prob_hihat REAL, prob_oneshot REAL, model_version TEXT "
    "NOT NULL, analyzed_at TEXT NOT NULL DEFAULT (datetime('now')) )",
    "CREATE TABLE IF NOT EXISTS bpm_analysis ( content_hash TEXT PRIMARY KEY REFERENCES "
    "audio_files(content_hash) ON DELETE CASCADE, bpm REAL NOT NULL, confidence REAL NOT NULL, "
    "model_version TEXT NOT NULL, analyzed_at TEXT NOT NULL DEFAULT (datetime('now')) )",
    "CREATE TABLE IF NOT EXISTS loop_analysis ( content_hash TEXT PRIMARY KEY REFERENCES "
    "audio_files(content_hash) ON DELETE CASCADE, is_loop INTEGER NOT NULL, confidence REAL NOT "
    "NULL, detected_bpm REAL, detected_bars INTEGER, model_version TEXT NOT NULL, analyzed_at TEXT "
    "NOT NULL DEFAULT (datetime('now')) )",
    "CREATE TABLE IF NOT EXISTS key_analysis ( content_hash TEXT PRIMARY KEY REFERENCES "
    "audio_files(content_hash) ON DELETE CASCADE, key_name TEXT NOT NULL, camelot_code TEXT NOT "
    "NULL, confidence REAL NOT NULL, model_version TEXT NOT NULL, analyzed_at TEXT NOT NULL DEFAULT "
    "(datetime('now')) )",
    "CREATE INDEX IF NOT EXISTS idx_audio_files_path ON audio_files(canonical_path)",
    "CREATE INDEX IF NOT EXISTS idx_audio_files_accessed ON audio_files(last_accessed_at)",
};

// The stored version; anything unreadable (a statement error, a value that
// is not an integer or lies outside 0..u32 max) counts as 0.
std::uint32_t current_version(sqlite::Connection& connection) {
  // MAX over an empty table gives one row holding NULL, which COALESCE turns into 0, so a table
  // just created reads as version 0. With several rows the highest version counts.
  auto statement = connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!statement) return 0;
  auto row = statement->step();
  if (!row || !*row) return 0;
  auto version = statement->int64(0);
  // The range check comes before the cast because a stored -1 would otherwise turn into 4294967295
  // and pass for a newer schema.
  if (!version || *version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(*version);
}

// `version` is the primary key, so recording the same version twice leaves one row. Rows of other
// versions stay, which is why current_version() takes the maximum.
core::Result<void> record_version(sqlite::Connection& connection, std::uint32_t version) {
  auto statement = connection.prepare("INSERT OR REPLACE INTO schema_version (version) VALUES (?)");
  if (!statement) return core::fail(statement.error());
  statement->bind_int(1, version);
  if (auto done = statement->step(); !done) return core::fail(done.error());
  return {};
}

// The connection settings. WAL with synchronous=NORMAL matters because every
// lookup hit writes its access time: in the default journal mode each of
// those would wait for the disk.
core::Result<void> configure(sqlite::Connection& connection) {
  // Set first, so that the statements after it wait for a lock held by another connection instead
  // of failing at once; switching the journal mode can need such a lock.
  connection.set_busy_timeout(kBusyTimeout);
  for (std::string_view pragma :
       {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
    // SQLite keeps foreign_keys per connection, so it has to be switched on at every open; without
    // it the REFERENCES and ON DELETE CASCADE clauses of the schema may go unenforced.
    if (auto done = connection.execute(pragma); !done) return done;
  }
  return {};
}

}  // namespace

core::Result<sqlite::Connection> open() {
  const auto folder = platform::config_dir();
  if (!folder) return core::fail("Could not determine data directory");
  return open(*folder);
}

core::Result<sqlite::Connection> open(const stdfs::path& folder) {
  std::error_code ec;
  // A folder that already exists is no error here; `ec` is set only when the folder cannot be
  // made.
  stdfs::create_directories(folder, ec);
  if (ec) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to create data directory: {}", core::quoted(folder)), ec));
  }

  const stdfs::path file = folder / kDatabaseFileName;
  auto connection = sqlite::Connection::open(file);
  if (!connection) {
    return core::fail(connection.error().context(fmt::format("Failed to open database: {}", core::quoted(file))));
  }
  if (auto configured = configure(*connection); !configured) {
    return core::fail(
        configured.error().context(fmt::format("Failed to configure database: {}", core::quoted(file))));
  }
  // Runs after configure() so that the schema statements already have the busy timeout and the
  // journal settings.
  if (auto migrated = run_migrations(*connection); !migrated) {
    return core::fail(
        migrated.error().context(fmt::format("Failed to migrate database: {}", core::quoted(file))));
  }

  kLog.info("Audio library database opened: {}", core::quoted(file));
  return connection;
}

core::Result<void> run_migrations(sqlite::Connection& connection) {
  // Has to exist before current_version() queries it. The table is created empty, and its row is
  // written only at the end of this function.
  if (auto done = connection.execute("CREATE TABLE IF NOT EXISTS schema_version ( version INTEGER PRIMARY KEY )");
      !done) {
    return done;
  }

  // Must be read before record_version() below changes it. A stored version above kSchemaVersion,
  // say 2, is not migrating: missing tables are still created, but the version row is left alone.
  const std::uint32_t version = current_version(connection);
  const bool migrating = version < kSchemaVersion;
  if (migrating) kLog.info("Running migrations from version {} to {}", version, kSchemaVersion);

  // Goes in array order, which puts audio_files before the indexes built on it.
  for (std::string_view statement : kSchemaStatements) {
    if (auto done = connection.execute(statement); !done) return done;
  }
  // Recorded last, so that a statement failing above leaves the old version in place and the next
  // open migrates again; the IF NOT EXISTS guards make that repeat harmless.
  if (migrating) return record_version(connection, kSchemaVersion);
  return {};
}

}  // namespace library::db
