/*
 * Reads and writes the analysis results of one content hash. A lookup prepares its query, lets
 * check_current() compare the stored modification time with the caller's, and reads the remaining
 * columns only when they match; otherwise it answers that there is no record or that it is stale.
 * Both stores go through store(), which clears results of another modification time, records the
 * file and writes the new rows in one transaction. All results of a hash share the one time stamp
 * in audio_files, and the steps of a store are ordered around that.
 */
#include "library/rows.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace library::rows {
namespace {

using schema::ClassificationRecord;
using schema::LoopAnalysisRecord;
using sqlite::Statement;

// The column order is a contract: read_classification() reads columns 0 to 8 by position, and
// find_classification() passes 9 as the position of modified_at. A column added in the middle
// shifts them all.
constexpr std::string_view kClassificationLookup =
    "SELECT c.content_hash, c.sample_type, c.confidence, c.prob_kick, c.prob_snare, c.prob_hihat, "
    "c.prob_oneshot, c.model_version, c.analyzed_at, f.modified_at FROM classifications c JOIN "
    "audio_files f ON c.content_hash = f.content_hash WHERE c.content_hash = ?";
// Compares the time inside the query, so the mere presence of a row is the answer.
constexpr std::string_view kClassificationTest =
    "SELECT 1 FROM classifications c JOIN audio_files f ON c.content_hash = f.content_hash WHERE "
    "c.content_hash = ? AND f.modified_at = ?";
// The LEFT JOIN keeps loops that have no tempo row; a plain JOIN would lose them. Their
// b.confidence, column 8, is then NULL. modified_at is column 7.
constexpr std::string_view kLoopLookup =
    "SELECT l.content_hash, l.is_loop, l.confidence, l.detected_bpm, l.detected_bars, "
    "l.model_version, l.analyzed_at, f.modified_at, b.confidence FROM loop_analysis l JOIN "
    "audio_files f ON l.content_hash = f.content_hash LEFT JOIN bpm_analysis b ON l.content_hash = "
    "b.content_hash WHERE l.content_hash = ?";
constexpr std::string_view kAccessUpdate =
    "UPDATE audio_files SET last_accessed_at = datetime('now') WHERE content_hash = ?";
constexpr std::string_view kStoredModifiedAt = "SELECT modified_at FROM audio_files WHERE content_hash = ?";
// Covers the result tables written by the stores below. Another table whose rows are validated by
// the same audio_files time would have to be listed here too, or its old rows would become current
// after a restamp.
constexpr std::string_view kDeleteResults[] = {
    "DELETE FROM classifications WHERE content_hash = ?",
    "DELETE FROM loop_analysis WHERE content_hash = ?",
    "DELETE FROM bpm_analysis WHERE content_hash = ?",
};
// On a conflict file_size is not updated, because the size is part of the content hash and so the
// same for the same key. The path is that of the last file stored, so two copies with one hash
// share a row.
constexpr std::string_view kFileUpsert =
    "INSERT INTO audio_files (content_hash, canonical_path, file_size, modified_at, analyzed_at) "
    "VALUES (?, ?, ?, ?, datetime('now')) ON CONFLICT(content_hash) DO UPDATE SET canonical_path = "
    "excluded.canonical_path, modified_at = excluded.modified_at, analyzed_at = "
    "excluded.analyzed_at, last_accessed_at = datetime('now')";
constexpr std::string_view kClassificationUpsert =
    "INSERT INTO classifications (content_hash, sample_type, confidence, prob_kick, prob_snare, "
    "prob_hihat, prob_oneshot, model_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON "
    "CONFLICT(content_hash) DO UPDATE SET sample_type = excluded.sample_type, confidence = "
    "excluded.confidence, prob_kick = excluded.prob_kick, prob_snare = excluded.prob_snare, "
    "prob_hihat = excluded.prob_hihat, prob_oneshot = excluded.prob_oneshot, model_version = "
    "excluded.model_version, analyzed_at = datetime('now')";
constexpr std::string_view kLoopUpsert =
    "INSERT INTO loop_analysis (content_hash, is_loop, confidence, detected_bpm, detected_bars, "
    "model_version) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(content_hash) DO UPDATE SET is_loop = "
    "excluded.is_loop, confidence = excluded.confidence, detected_bpm = excluded.detected_bpm, "
    "detected_bars = excluded.detected_bars, model_version = excluded.model_version, analyzed_at = "
    "datetime('now')";
// On a first insert analyzed_at comes from the column's default; on a conflict the default does
// not apply, so the time is set explicitly.
constexpr std::string_view kTempoUpsert =
    "INSERT INTO bpm_analysis (content_hash, bpm, confidence, model_version) VALUES (?, ?, ?, ?) ON "
    "CONFLICT(content_hash) DO UPDATE SET bpm = excluded.bpm, confidence = excluded.confidence, "
    "model_version = excluded.model_version, analyzed_at = datetime('now')";

// The model names are written with each result, but no lookup here compares them: changing one
// does not make older rows stale.
constexpr std::string_view kClassificationModel = "v1.0";
constexpr std::string_view kLoopModel = "loop_heuristic_v1";
constexpr std::string_view kTempoModel = "bpm_heuristic_v1";

// Runs a statement that returns no rows worth reading.
core::Result<void> run(Statement& statement) {
  // Steps until the statement reports no more rows, because it takes effect in full only once it
  // has run to its end.
  while (true) {
    auto row = statement.step();
    if (!row) return core::fail(row.error());
    if (!*row) return {};
  }
}

// Relies on the hash being parameter 1 in the SQL passed in; callers bind their other values from
// 2 on. A failed prepare is passed back with nothing bound.
core::Result<Statement> prepare_for_hash(sqlite::Connection& db, std::string_view sql,
                                         std::string_view content_hash) {
  auto statement = db.prepare(sql);
  if (statement) statement->bind_text(1, content_hash);
  return statement;
}

core::Result<void> run_for_hash(sqlite::Connection& db, std::string_view sql, std::string_view content_hash) {
  auto statement = prepare_for_hash(db, sql, content_hash);
  if (!statement) return core::fail(statement.error());
  return run(*statement);
}

// Stores the first failure among a row's reads; later reads are skipped.
class RowReader {
 public:
  // Keeps a reference only, so the statement must outlive the reader and stay on the row being
  // read.
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  // `read` is the Statement getter to use, and each call takes the next column, so the chain of
  // calls must follow the SELECT list exactly. After a failure `out` keeps the value it had.
  template <typename T, typename Read>
  RowReader& read(T& out, Read read) {
    if (error_) return *this;
    auto value = (statement_.*read)(column_++);
    if (value) {
      out = std::move(*value);
    } else {
      error_ = value.error();
    }
    return *this;
  }

  // The one place where a failed read shows up. Callers may convert half-filled values before it,
  // since the record is thrown away when an error was kept.
  template <typename Record>
  core::Result<Lookup<Record>> finish(Record record) {
    if (error_) return core::fail(std::move(*error_));
    return Lookup<Record>(std::move(record));
  }

 private:
  const Statement& statement_;
  int column_ = 0;
  std::optional<core::Error> error_;
};

// The probability columns may be NULL, which reads as 0.
float as_f32(std::optional<double> value) { return static_cast<float>(value.value_or(0.0)); }

types::SampleType sample_type_from_text(std::string_view text) {
  // Anything that is not one of the three drum names, "ONE_SHOT" included.
  return types::sample_type_from_stored_name(text).value_or(types::SampleType::OneShot);
}

core::Result<Lookup<ClassificationRecord>> read_classification(const Statement& row) {
  ClassificationRecord record;
  std::string sample_type;
  double confidence = 0.0;
  std::optional<double> kick, snare, hihat, oneshot;
  RowReader reader(row);
  // Confidence is NOT NULL in the schema and read as a plain number; the four probabilities are
  // nullable and need the optional getter.
  reader.read(record.content_hash, &Statement::text)
      .read(sample_type, &Statement::text)
      .read(confidence, &Statement::real)
      .read(kick, &Statement::optional_real)
      .read(snare, &Statement::optional_real)
      .read(hihat, &Statement::optional_real)
      .read(oneshot, &Statement::optional_real)
      .read(record.model_version, &Statement::text)
      .read(record.analyzed_at, &Statement::text);
  record.sample_type = sample_type_from_text(sample_type);
  record.confidence = static_cast<float>(confidence);
  record.prob_kick = as_f32(kick);
  record.prob_snare = as_f32(snare);
  record.prob_hihat = as_f32(hihat);
  record.prob_oneshot = as_f32(oneshot);
  return reader.finish(std::move(record));
}

// Absent values pass, since a loop may have no tempo. A tempo that is present must be finite and
// above zero, and a bar count must not be 0: 120.0 with 4 bars passes, 0.0 or infinity does not.
bool usable_tempo(const LoopAnalysisRecord& record) {
  if (record.detected_bpm && !(std::isfinite(*record.detected_bpm) && *record.detected_bpm > 0.0)) return false;
  return !(record.detected_bars && *record.detected_bars == 0);
}

core::Result<Lookup<LoopAnalysisRecord>> read_loop_analysis(const Statement& row) {
  LoopAnalysisRecord record;
  std::int32_t is_loop = 0;
  double confidence = 0.0;
  std::optional<std::int32_t> bars;
  std::string stored_modified_at;
  std::optional<double> tempo_confidence;
  RowReader reader(row);
  reader.read(record.content_hash, &Statement::text)
      .read(is_loop, &Statement::int32)
      .read(confidence, &Statement::real)
      .read(record.detected_bpm, &Statement::optional_real)
      .read(bars, &Statement::optional_int32)
      .read(record.model_version, &Statement::text)
      .read(record.analyzed_at, &Statement::text)
      .read(stored_modified_at, &Statement::text)
      .read(tempo_confidence, &Statement::optional_real);
  record.is_loop = is_loop != 0;
  record.confidence = static_cast<float>(confidence);
  // The stores write 0 to 255, which come through unchanged. Of any other number only the low byte
  // is kept, so 256 becomes 0 and is then refused by usable_tempo().
  if (bars) record.detected_bars = static_cast<std::uint8_t>(*bars & 0xFF);
  // A loop stored without a tempo leaves an older tempo row behind; its
  // confidence belongs to a tempo that is no longer reported.
  record.bpm_confidence = record.detected_bpm ? as_f32(tempo_confidence) : 0.0f;

  // Read errors are settled first, so only a fully read record is judged. One with an unusable
  // tempo is reported as absent, not as an error, although its row stays in the table.
  auto lookup = reader.finish(std::move(record));
  if (lookup && !usable_tempo(std::get<LoopAnalysisRecord>(*lookup))) return Lookup<LoopAnalysisRecord>(NoRecord{});
  return lookup;
}

// Step one of a lookup: the row, and whether it is still current. The stored
// modification time is read before anything else so that a stale row is
// reported as stale even when its other columns would not read.
template <typename Record>
core::Result<std::optional<Lookup<Record>>> check_current(Statement& statement, int modified_at_column,
                                                          std::string_view modified_at) {
  // The result has three levels: an error, a filled optional holding the final answer (no record,
  // or stale), or an empty optional meaning that the row is current. In the last case the
  // statement still stands on that row, and the caller must read it without stepping again.
  auto row = statement.step();
  if (!row) return core::fail(row.error());
  if (!*row) return Lookup<Record>(NoRecord{});
  auto stored = statement.text(modified_at_column);
  if (!stored) return core::fail(stored.error());
  // Any difference counts as stale, an older time included, because the texts are compared for
  // equality and not for order.
  if (*stored != modified_at) return Lookup<Record>(StaleRecord{std::move(*stored)});
  return std::optional<Lookup<Record>>();
}

// Deletes the hash's results when they were stored for another modification
// time of the file, so that restamping the shared `audio_files` row cannot
// make them current again.
core::Result<void> drop_outdated_results(sqlite::Connection& db, const FileFacts& file) {
  // Suppose a classification and a loop were stored at time "100" and a new classification arrives
  // for "200". upsert_file() would restamp the row to "200" and the old loop would look current,
  // so this has to run before it.
  auto stored = prepare_for_hash(db, kStoredModifiedAt, file.content_hash);
  if (!stored) return core::fail(stored.error());
  auto row = stored->step();
  if (!row) return core::fail(row.error());
  // No file row means a hash not stored yet, with nothing to clear.
  if (!*row) return {};
  auto stored_modified_at = stored->text(0);
  // A stored time that cannot be read counts as outdated, so the results are deleted rather than
  // kept on a guess.
  if (stored_modified_at && *stored_modified_at == file.modified_at) return {};

  // Deletes the results only; the audio_files row stays and gets its new time from upsert_file().
  for (std::string_view sql : kDeleteResults) {
    if (auto deleted = run_for_hash(db, sql, file.content_hash); !deleted) return deleted;
  }
  return {};
}

core::Result<void> upsert_file(sqlite::Connection& db, const FileFacts& file) {
  auto statement = db.prepare(kFileUpsert);
  if (!statement) return core::fail(statement.error());
  statement->bind_text(1, file.content_hash)
      .bind_text(2, file.canonical_path)
      .bind_int(3, file.file_size)
      .bind_text(4, file.modified_at);
  return run(*statement);
}

// The steps every store shares: one transaction around dropping outdated
// results, recording the file, and writing the result rows.
template <typename WriteResults>
core::Result<void> store(sqlite::Connection& db, const FileFacts& file, WriteResults write_results) {
  // Takes the write lock at the start, so no other connection can write between reading the stored
  // time and the changes that depend on it.
  auto transaction = sqlite::Transaction::begin_immediate(db);
  if (!transaction) return core::fail(transaction.error());
  if (auto dropped = drop_outdated_results(db, file); !dropped) return dropped;
  // Comes before the results because their content_hash refers to audio_files: with foreign keys
  // on, a result row without its file row is refused.
  if (auto recorded = upsert_file(db, file); !recorded) return recorded;
  if (auto written = write_results(); !written) return written;
  // Reached only when every step before it succeeded; a failing step returns its own error without
  // committing.
  return transaction->commit();
}

}  // namespace

core::Result<Lookup<ClassificationRecord>> find_classification(sqlite::Connection& db,
                                                               std::string_view content_hash,
                                                               std::string_view modified_at) {
  auto statement = prepare_for_hash(db, kClassificationLookup, content_hash);
  if (!statement) return core::fail(statement.error());
  // Columns count from 0, so 9 is the tenth in the SELECT list, f.modified_at; bound parameters
  // count from 1.
  auto current = check_current<ClassificationRecord>(*statement, 9, modified_at);
  if (!current) return core::fail(current.error());
  // A filled optional is already the whole answer, no record or a stale one, and no further column
  // is read.
  if (*current) return std::move(**current);
  return read_classification(*statement);
}

core::Result<bool> has_current_classification(sqlite::Connection& db, std::string_view content_hash,
                                              std::string_view modified_at) {
  auto statement = prepare_for_hash(db, kClassificationTest, content_hash);
  if (!statement) return core::fail(statement.error());
  statement->bind_text(2, modified_at);
  // The step's own result is the answer: true when a row was found, false when the hash is unknown
  // or its time differs. Unlike find_classification(), it cannot tell these two apart, and it
  // reads no columns, so a damaged one goes unnoticed.
  return statement->step();
}

core::Result<Lookup<LoopAnalysisRecord>> find_loop_analysis(sqlite::Connection& db,
                                                            std::string_view content_hash,
                                                            std::string_view modified_at) {
  auto statement = prepare_for_hash(db, kLoopLookup, content_hash);
  if (!statement) return core::fail(statement.error());
  auto current = check_current<LoopAnalysisRecord>(*statement, 7, modified_at);
  if (!current) return core::fail(current.error());
  if (*current) return std::move(**current);
  return read_loop_analysis(*statement);
}

// An unknown hash matches no row and still counts as success.
core::Result<void> touch_access(sqlite::Connection& db, std::string_view content_hash) {
  return run_for_hash(db, kAccessUpdate, content_hash);
}

core::Result<void> store_classification(sqlite::Connection& db, const FileFacts& file,
                                        const StoreClassification& values) {
  // The lambda runs inside the transaction that store() opens, after the file row is in place, and
  // its failure prevents the commit.
  return store(db, file, [&]() -> core::Result<void> {
    auto statement = prepare_for_hash(db, kClassificationUpsert, file.content_hash);
    if (!statement) return core::fail(statement.error());
    statement->bind_text(2, types::stored_name(values.sample_type))
        .bind_real(3, values.confidence)
        .bind_real(4, values.prob_kick)
        .bind_real(5, values.prob_snare)
        .bind_real(6, values.prob_hihat)
        .bind_real(7, values.prob_oneshot)
        .bind_text(8, kClassificationModel);
    return run(*statement);
  });
}

core::Result<void> store_loop_analysis(sqlite::Connection& db, const FileFacts& file,
                                       const StoreLoopAnalysis& values) {
  return store(db, file, [&]() -> core::Result<void> {
    auto loop = prepare_for_hash(db, kLoopUpsert, file.content_hash);
    if (!loop) return core::fail(loop.error());
    // Parameter 1, the hash, is already bound. The two optional values, 4 and 5, follow below, and
    // the order of binding does not matter.
    loop->bind_int(2, values.is_loop ? 1 : 0).bind_real(3, values.confidence).bind_text(6, kLoopModel);
    if (values.detected_bpm) {
      loop->bind_real(4, *values.detected_bpm);
    } else {
      // An explicit NULL lets the upsert clear the tempo of an earlier analysis; bars are treated
      // likewise and independently.
      loop->bind_null(4);
    }
    if (values.detected_bars) {
      loop->bind_int(5, *values.detected_bars);
    } else {
      loop->bind_null(5);
    }
    if (auto stored = run(*loop); !stored) return stored;
    // Without a tempo there is nothing for bpm_analysis, whose bpm column is NOT NULL. A
    // bpm_confidence given alone is therefore not stored and reads back as 0.
    if (!values.detected_bpm) return {};

    auto tempo = prepare_for_hash(db, kTempoUpsert, file.content_hash);
    if (!tempo) return core::fail(tempo.error());
    // The tempo goes into both tables, but find_loop_analysis() takes the tempo from loop_analysis
    // and only the confidence from here. Sharing one transaction keeps the two in step.
    tempo->bind_real(2, *values.detected_bpm).bind_real(3, values.bpm_confidence).bind_text(4, kTempoModel);
    return run(*tempo);
  });
}

}  // namespace library::rows
