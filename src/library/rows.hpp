#pragma once
// The statements that read and write the library's rows, each run on the
// connection of the database thread (library/service.hpp), which decides when
// to run them and what to log. Statements are prepared per call and released
// after it.
//
// Validity: a stored result belongs to a content hash and counts only while
// the `modified_at` stored with the hash equals the file's current one (exact
// text). Because the `audio_files` row is shared by every kind of result, a
// store that finds a different `modified_at` first deletes the hash's older
// results; otherwise restamping the row would make them look current again.
//
// Reading is strict (see sqlite::Statement): a value of the wrong storage
// class fails the whole row.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "library/requests.hpp"
#include "library/schema.hpp"
#include "library/sqlite.hpp"

namespace library::rows {

// The facts about a file that a store records in `audio_files`.
struct FileFacts {
  std::string content_hash;
  std::string canonical_path;  // UTF-8 text
  std::int64_t file_size = 0;
  std::string modified_at;
};

// What a lookup found for a hash, given the file's current modification time.
struct NoRecord {};
struct StaleRecord {
  std::string stored_modified_at;
};
template <typename Record>
using Lookup = std::variant<NoRecord, StaleRecord, Record>;

// The classification of `content_hash`. Fails with SQLite's error or the
// first column that cannot be read.
[[nodiscard]] core::Result<Lookup<schema::ClassificationRecord>> find_classification(
    sqlite::Connection& db, std::string_view content_hash, std::string_view modified_at);

// True when a classification is stored for `content_hash` with this
// modification time.
[[nodiscard]] core::Result<bool> has_current_classification(sqlite::Connection& db,
                                                            std::string_view content_hash,
                                                            std::string_view modified_at);

// The loop analysis of `content_hash`. A stored tempo that is not finite or
// not above 0, or a bar count whose low 8 bits are 0, would break the
// arithmetic of whoever uses it, so such a row reads as NoRecord and the file
// is analysed again. The tempo confidence is 0.0 when no tempo is stored.
[[nodiscard]] core::Result<Lookup<schema::LoopAnalysisRecord>> find_loop_analysis(
    sqlite::Connection& db, std::string_view content_hash, std::string_view modified_at);

// Moves the hash's `last_accessed_at` to now.
[[nodiscard]] core::Result<void> touch_access(sqlite::Connection& db, std::string_view content_hash);

// Records the file and its classification in one transaction: either every
// row is written or none is.
[[nodiscard]] core::Result<void> store_classification(sqlite::Connection& db, const FileFacts& file,
                                                      const StoreClassification& values);

// Records the file, its loop analysis and, when a tempo is given, its tempo
// row, in one transaction. Without a tempo an older tempo row stays.
[[nodiscard]] core::Result<void> store_loop_analysis(sqlite::Connection& db, const FileFacts& file,
                                                     const StoreLoopAnalysis& values);

}  // namespace library::rows
