#pragma once
// Opening `library.db`, the program's cache of what it has learned about
// sample files, and keeping its schema current. The start-up code calls
// open() once on the main thread and hands the connection to the library's
// database thread (library/service.hpp), which is its only user afterwards.
//
// The schema (version 1): `audio_files` (one row per content hash, with the
// path, size and modification time that make a result valid), the results
// `classifications`, `loop_analysis` and `bpm_analysis`, the unused
// `key_analysis`, and `schema_version`. Log records carry the target
// "velko_sampler::library::db".
//
// A failure here is soft for the program: it runs without a library. A file
// that cannot be used is left exactly as it is.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "library/sqlite.hpp"

namespace library::db {

inline constexpr std::uint32_t kSchemaVersion = 1;
inline constexpr std::string_view kDatabaseFileName = "library.db";
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Opens `library.db` in the configuration folder (see open(folder)). Fails
// with "Could not determine data directory" when there is no home folder.
[[nodiscard]] core::Result<sqlite::Connection> open();

// Opens or creates `folder`/library.db, creating the folder with its missing
// parents; sets the busy timeout, foreign keys, write-ahead logging with
// synchronous=NORMAL, and runs run_migrations(). Logs "Audio library database
// opened: " and the quoted path. Each failure names the step and quotes the
// path, with the OS or SQLite error as its cause: "Failed to create data
// directory: ", "Failed to open database: ", "Failed to configure database: ",
// "Failed to migrate database: ". The connection is closed on every failure.
[[nodiscard]] core::Result<sqlite::Connection> open(const std::filesystem::path& folder);

// Creates whatever part of the schema is missing. Below version 1 (a new
// file, or a version that cannot be read or is negative) it logs "Running
// migrations from version 0 to 1" and records version 1 afterwards. Returns
// SQLite's error of the first statement that fails; the statements before it
// stay applied.
[[nodiscard]] core::Result<void> run_migrations(sqlite::Connection& connection);

}  // namespace library::db
