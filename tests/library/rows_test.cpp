/*
 * Tests how analysis results are stored in and read back from the library tables, with a fresh
 * database for each test. Results hang on a content hash together with the file's modification
 * time: a store writes the shared audio_files row plus the result rows, and a lookup gives a
 * record, a stale mark, no record or an error. Many tests store a good row through the library,
 * damage one column with plain SQL and look it up again, which shows which bad values are
 * tolerated and which are refused.
 */
#include "library/rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "library/db.hpp"
#include "library/sql_helpers.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using library::StoreClassification;
using library::StoreLoopAnalysis;
using library::rows::FileFacts;
using library::rows::NoRecord;
using library::rows::StaleRecord;
using library::schema::ClassificationRecord;
using library::schema::LoopAnalysisRecord;
using library_test::exec;
using library_test::value;
using types::SampleType;

// The shared key of every row here. It is not computed from a file, since the row functions take
// the hash from the caller.
constexpr std::string_view kHash = "0123456789abcdef";

// Only the modification time varies between calls, so two facts with different times describe a
// changed file under the same hash. The path need not exist on disk.
FileFacts facts(std::string_view modified_at) {
  return FileFacts{std::string(kHash), "/s/k.wav", 200000, std::string(modified_at)};
}

// The confidence equals the highest probability and the four probabilities add up to 1.
StoreClassification kick() {
  return {.path = "/s/k.wav", .sample_type = SampleType::Kick, .confidence = 0.9f,
          .prob_kick = 0.9f, .prob_snare = 0.05f, .prob_hihat = 0.03f, .prob_oneshot = 0.02f};
}

// The tempo confidence of 0.75 has an exact binary form and differs from the loop confidence of
// 0.95, so mixing up the two would show.
StoreLoopAnalysis loop_at(double bpm, std::uint8_t bars) {
  return {.path = "/s/k.wav", .is_loop = true, .confidence = 0.95f, .detected_bpm = bpm,
          .detected_bars = bars, .bpm_confidence = 0.75f};
}

class LibraryRows : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test reaches db() with
  // an empty db_.
  void SetUp() override {
    auto connection = library::db::open(home_.path() / "cfg");
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();
    db_.emplace(std::move(*connection));
  }

  // Valid only after SetUp has filled db_, as the optional is dereferenced without a check.
  library::sqlite::Connection& db() { return *db_; }

  // Looks up the shared hash. The outer Result carries read errors, while the Lookup inside tells
  // a current record from a stale or absent one, so tests must check the two levels separately.
  core::Result<library::rows::Lookup<ClassificationRecord>> classification(std::string_view modified_at) {
    return library::rows::find_classification(db(), kHash, modified_at);
  }
  core::Result<library::rows::Lookup<LoopAnalysisRecord>> loop(std::string_view modified_at) {
    return library::rows::find_loop_analysis(db(), kHash, modified_at);
  }

  test_support::TempHome home_;
  logging::CaptureSink log_;
  // Optional because the connection exists only once SetUp has opened it. As the last member it is
  // destroyed first, closing the database before home_ goes away.
  std::optional<library::sqlite::Connection> db_;
};

TEST_F(LibraryRows, ClassificationIsFoundWhileTheTimeMatches) {
  // An absent row is a successful lookup that holds NoRecord, not an error.
  EXPECT_TRUE(std::holds_alternative<NoRecord>(classification("100").value()));

  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());

  auto current = classification("100");
  ASSERT_TRUE(current.has_value()) << current.error().full_message();
  // The pointer refers into current and stays valid only while that variable lives.
  const auto* record = std::get_if<ClassificationRecord>(&*current);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->content_hash, kHash);
  EXPECT_EQ(record->sample_type, SampleType::Kick);
  EXPECT_FLOAT_EQ(record->confidence, 0.9f);
  EXPECT_FLOAT_EQ(record->prob_snare, 0.05f);
  EXPECT_FLOAT_EQ(record->prob_oneshot, 0.02f);
  // The caller passes no model version; the store adds it.
  EXPECT_EQ(record->model_version, "v1.0");
  // The time of analysis differs on each run, so only the length of its text form is checked, 19
  // characters.
  EXPECT_EQ(record->analyzed_at.size(), std::string_view("2024-01-01 00:00:00").size());

  auto stale = classification("101");
  ASSERT_TRUE(stale.has_value());
  // The row is still there, but it was stored for time 100 and the question was about 101. The
  // stale answer carries the stored time so that a caller can tell what it was compared with.
  ASSERT_TRUE(std::holds_alternative<StaleRecord>(*stale));
  EXPECT_EQ(std::get<StaleRecord>(*stale).stored_modified_at, "100");

  EXPECT_EQ(library::rows::has_current_classification(db(), kHash, "100"), true);
  EXPECT_EQ(library::rows::has_current_classification(db(), kHash, "101"), false);
}

TEST_F(LibraryRows, StoreWritesTheFileRowAndKeepsItsFirstSize) {
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
  // Same hash and time with another path and size, as if the content had turned up elsewhere. The
  // second store updates the one row: the path is replaced, but the size stays at 200000 and does
  // not become 1.
  FileFacts moved = facts("100");
  moved.canonical_path = "/t/k.wav";
  moved.file_size = 1;
  ASSERT_TRUE(library::rows::store_classification(db(), moved, kick()).has_value());

  EXPECT_EQ(value(db(), "SELECT canonical_path || ' ' || file_size || ' ' || modified_at FROM audio_files"),
            "/t/k.wav 200000 100");
  // Types are stored as upper-case names, and this exact spelling is what the lookup recognises.
  EXPECT_EQ(value(db(), "SELECT sample_type FROM classifications"), "KICK");
}

// The stored values are read strictly: the wrong storage class fails the row.
TEST_F(LibraryRows, ClassificationColumnsAreReadStrictly) {
  struct Case {
    std::string_view name;
    std::string_view update;
    bool fails;
    SampleType type;
    float prob_kick;
  };
  // A type name that is not known, including the lower-case 'kick', reads as OneShot, and a NULL
  // probability reads as 0. A text or blob where a number belongs, or a blob where text belongs,
  // fails the whole lookup. SQLite column types do not prevent such values: 'high' cannot become a
  // number and is kept as text.
  const Case kCases[] = {
      {"as stored", "", false, SampleType::Kick, 0.9f},
      {"snare", "UPDATE classifications SET sample_type = 'SNARE'", false, SampleType::Snare, 0.9f},
      {"one-shot name", "UPDATE classifications SET sample_type = 'ONE_SHOT'", false, SampleType::OneShot, 0.9f},
      {"unknown name", "UPDATE classifications SET sample_type = 'kick'", false, SampleType::OneShot, 0.9f},
      {"probability NULL", "UPDATE classifications SET prob_kick = NULL", false, SampleType::Kick, 0.0f},
      {"confidence as text", "UPDATE classifications SET confidence = 'high'", true, SampleType::Kick, 0.0f},
      {"probability as blob", "UPDATE classifications SET prob_kick = x'00'", true, SampleType::Kick, 0.0f},
      {"type as blob", "UPDATE classifications SET sample_type = x'4b'", true, SampleType::Kick, 0.0f},
      {"model version as blob", "UPDATE classifications SET model_version = x'00'", true, SampleType::Kick, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the row damaged by the previous case, so that each update starts from the values of
    // kick().
    exec(db(), "DELETE FROM classifications");
    ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
    if (!c.update.empty()) exec(db(), c.update);

    auto found = classification("100");

    ASSERT_EQ(!found.has_value(), c.fails) << (found ? "" : found.error().full_message());
    // For failing cases the type and probability in the table are only placeholders and are not
    // compared.
    if (c.fails) continue;
    const auto& record = std::get<ClassificationRecord>(*found);
    EXPECT_EQ(record.sample_type, c.type);
    EXPECT_FLOAT_EQ(record.prob_kick, c.prob_kick);
  }
}

TEST_F(LibraryRows, ReadErrorNamesTheColumn) {
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
  exec(db(), "UPDATE classifications SET confidence = 'high'");

  auto found = classification("100");

  ASSERT_FALSE(found.has_value());
  // SQLite counts result columns from 0, so index 2 is the third column of the lookup's query.
  EXPECT_EQ(found.error().full_message(), "Invalid column type TEXT at index 2 (confidence)");
}

// A stale row is reported as stale before its other columns are read.
TEST_F(LibraryRows, StaleIsDecidedBeforeTheOtherColumns) {
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
  exec(db(), "UPDATE classifications SET confidence = 'high'");

  // The same damaged row would fail for time 100, as the test above shows. For time 200 the lookup
  // succeeds, because the time is compared first and the bad confidence is never read.
  auto found = classification("200");

  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(std::holds_alternative<StaleRecord>(*found));
}

TEST_F(LibraryRows, LoopStoreWritesOneTempoToBothTables) {
  // One call fills two tables, and each row gets its own model version.
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.5, 4)).has_value());

  EXPECT_EQ(value(db(), "SELECT detected_bpm FROM loop_analysis"), "120.500000");
  EXPECT_EQ(value(db(), "SELECT bpm FROM bpm_analysis"), "120.500000");
  EXPECT_EQ(value(db(), "SELECT model_version FROM loop_analysis"), "loop_heuristic_v1");
  EXPECT_EQ(value(db(), "SELECT model_version FROM bpm_analysis"), "bpm_heuristic_v1");

  auto found = loop("100");
  ASSERT_TRUE(found.has_value()) << found.error().full_message();
  const auto& record = std::get<LoopAnalysisRecord>(*found);
  EXPECT_TRUE(record.is_loop);
  EXPECT_FLOAT_EQ(record.confidence, 0.95f);
  // 120.5 has an exact binary form and is kept as a double, so plain equality holds; the float
  // confidences are compared with a tolerance.
  EXPECT_EQ(record.detected_bpm, 120.5);
  EXPECT_EQ(record.detected_bars, 4);
  EXPECT_FLOAT_EQ(record.bpm_confidence, 0.75f);
  EXPECT_EQ(record.model_version, "loop_heuristic_v1");
}

// A loop stored without a tempo keeps the older tempo row, but that row's
// confidence must not be reported for a tempo that is no longer there.
TEST_F(LibraryRows, LoopWithoutTempoReportsNoTempoConfidence) {
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
  // Replaces the loop row but has no tempo to write to bpm_analysis, where the row for 120.0
  // stays.
  StoreLoopAnalysis no_tempo{.path = "/s/k.wav", .is_loop = false, .confidence = 0.4f, .detected_bpm = std::nullopt,
                             .detected_bars = std::nullopt, .bpm_confidence = 0.0f};
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), no_tempo).has_value());

  EXPECT_EQ(value(db(), "SELECT count(*) FROM bpm_analysis"), "1");
  EXPECT_EQ(value(db(), "SELECT detected_bpm FROM loop_analysis"), "NULL");
  auto found = loop("100");
  ASSERT_TRUE(found.has_value());
  const auto& record = std::get<LoopAnalysisRecord>(*found);
  EXPECT_FALSE(record.is_loop);
  EXPECT_EQ(record.detected_bpm, std::nullopt);
  EXPECT_EQ(record.detected_bars, std::nullopt);
  // The remaining tempo row still holds a confidence of 0.75. It must be ignored, because the loop
  // row no longer has a tempo that it could belong to.
  EXPECT_EQ(record.bpm_confidence, 0.0f);
}

// Stored values that would break the tempo arithmetic downstream read as no
// record, so the file is analysed again.
TEST_F(LibraryRows, UnusableTempoOrBarsReadAsNoRecord) {
  // The bars are compared only in usable cases, so the 0 given for the other cases has no meaning.
  struct Case {
    std::string_view name;
    std::string_view update;
    bool usable;
    std::optional<std::uint8_t> bars;
  };
  // Bars are cut to 8 bits before they are judged: 258 = 256 + 2 reads as 2, while 256 leaves 0
  // and is refused just like a stored 0. Missing bars are allowed. The literal 9e999 is too large
  // for a double, so SQLite stores infinity.
  const Case kCases[] = {
      {"as stored", "", true, 2},
      {"bars above 8 bits keep the low bits", "UPDATE loop_analysis SET detected_bars = 258", true, 2},
      {"no bars", "UPDATE loop_analysis SET detected_bars = NULL", true, std::nullopt},
      {"tempo 0", "UPDATE loop_analysis SET detected_bpm = 0.0", false, 0},
      {"negative tempo", "UPDATE loop_analysis SET detected_bpm = -120.0", false, 0},
      {"infinite tempo", "UPDATE loop_analysis SET detected_bpm = 9e999", false, 0},
      {"bars 0", "UPDATE loop_analysis SET detected_bars = 0", false, 0},
      {"bars 256", "UPDATE loop_analysis SET detected_bars = 256", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Storing again overwrites the loop row that the previous case damaged, so no delete is
    // needed.
    ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
    if (!c.update.empty()) exec(db(), c.update);

    auto found = loop("100");

    // Unusable values are no error: the lookup succeeds and holds NoRecord.
    ASSERT_TRUE(found.has_value()) << found.error().full_message();
    EXPECT_EQ(std::holds_alternative<LoopAnalysisRecord>(*found), c.usable);
    if (c.usable) {
      EXPECT_EQ(std::get<LoopAnalysisRecord>(*found).detected_bars, c.bars);
    }
  }
}

TEST_F(LibraryRows, LoopColumnsAreReadStrictly) {
  struct Case {
    std::string_view name;
    std::string_view update;
  };
  // Both large integers would look harmless if cut to 32 bits: 4294967296 would leave 0, and
  // 8589934594 = 2 to the power 33 + 2 would leave 2. They must fail instead, unlike 258 bars,
  // which fits 32 bits and is only then shortened to 8. The flag 0.5 stays a real, because SQLite
  // does not convert it to an integer when that would lose the fraction.
  const Case kCases[] = {
      {"flag beyond 32 bits", "UPDATE loop_analysis SET is_loop = 4294967296"},
      {"flag as a real", "UPDATE loop_analysis SET is_loop = 0.5"},
      {"flag as text", "UPDATE loop_analysis SET is_loop = 'yes'"},
      {"bars beyond 32 bits", "UPDATE loop_analysis SET detected_bars = 8589934594"},
      {"tempo as text", "UPDATE loop_analysis SET detected_bpm = 'fast'"},
      {"tempo confidence as text", "UPDATE bpm_analysis SET confidence = 'sure'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
    exec(db(), c.update);

    // An error is expected here, not NoRecord, which would be a successful lookup.
    EXPECT_FALSE(loop("100").has_value());
  }
}

TEST_F(LibraryRows, NonFiniteValuesAreStoredAsZero) {
  // SQLite turns a bound NaN into NULL, so the value has to be replaced before it is bound for the
  // column to hold a number.
  StoreClassification nan_confidence = kick();
  nan_confidence.confidence = std::numeric_limits<float>::quiet_NaN();
  nan_confidence.prob_kick = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), nan_confidence).has_value());

  EXPECT_EQ(value(db(), "SELECT confidence FROM classifications"), "0.000000");
  EXPECT_EQ(value(db(), "SELECT prob_kick FROM classifications"), "0.000000");

  // A tempo that is not a number is kept as 0.0 and so reads as no record.
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"),
                                                 loop_at(std::numeric_limits<double>::quiet_NaN(), 2))
                  .has_value());
  // The store itself succeeds; the 0.0 is refused on reading, like the tempo 0 case above.
  EXPECT_TRUE(std::holds_alternative<NoRecord>(loop("100").value()));
}

// The audio_files row is shared by every kind of result. A store for another
// modification time first drops the results of the old one; otherwise the
// new stamp would make them look current.
TEST_F(LibraryRows, StoreForANewTimeDropsOlderResults) {
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
  // Confirms that the loop result is current at time 100, so its absence below is due to the next
  // store.
  EXPECT_TRUE(std::holds_alternative<LoopAnalysisRecord>(loop("100").value()));

  StoreClassification snare = kick();
  snare.sample_type = SampleType::Snare;
  ASSERT_TRUE(library::rows::store_classification(db(), facts("200"), snare).has_value());

  // The answer is NoRecord and not StaleRecord, since the loop row itself is gone. Had it been
  // kept, the shared row's new time of 200 would have made the old loop result pass as current.
  EXPECT_TRUE(std::holds_alternative<NoRecord>(loop("200").value()));
  EXPECT_EQ(value(db(), "SELECT count(*) FROM loop_analysis"), "0");
  EXPECT_EQ(value(db(), "SELECT count(*) FROM bpm_analysis"), "0");
  // value() and std::get both throw on the wrong outcome, so an error or a stale mark fails the
  // test here as well.
  EXPECT_EQ(std::get<ClassificationRecord>(classification("200").value()).sample_type, SampleType::Snare);
}

TEST_F(LibraryRows, StoreForTheSameTimeKeepsOtherResults) {
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
  // The time is unchanged at 100, so the classification is added beside the loop result and
  // nothing is dropped.
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());

  EXPECT_TRUE(std::holds_alternative<LoopAnalysisRecord>(loop("100").value()));
  EXPECT_TRUE(std::holds_alternative<ClassificationRecord>(classification("100").value()));
}

// A store is one transaction: when its last statement fails, the file row
// and the deletions before it are undone.
TEST_F(LibraryRows, FailedStoreRollsEverythingBack) {
  ASSERT_TRUE(library::rows::store_loop_analysis(db(), facts("100"), loop_at(120.0, 2)).has_value());
  // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction open,
  // so the store has to roll back the earlier statements itself.
  exec(db(), "CREATE TRIGGER refuse BEFORE INSERT ON classifications BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // Time 200 differs from the stored 100, so this store also takes the path that deletes older
  // results before its insert is refused.
  auto stored = library::rows::store_classification(db(), facts("200"), kick());

  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().full_message(), "refused");
  // The old time shows that the update of the file row was undone, and the loop lookup below shows
  // the same for the deletion.
  EXPECT_EQ(value(db(), "SELECT modified_at FROM audio_files"), "100");
  EXPECT_TRUE(std::holds_alternative<LoopAnalysisRecord>(loop("100").value()));
  // The connection is left outside any transaction.
  EXPECT_TRUE(db().execute("BEGIN IMMEDIATE; COMMIT").has_value());
}

TEST_F(LibraryRows, TouchMovesTheAccessTime) {
  ASSERT_TRUE(library::rows::store_classification(db(), facts("100"), kick()).has_value());
  // Sets a time far in the past, because timestamps in this form have a resolution of one second
  // and a touch right after the store could yield the same text.
  exec(db(), "UPDATE audio_files SET last_accessed_at = '2000-01-01 00:00:00'");

  ASSERT_TRUE(library::rows::touch_access(db(), kHash).has_value());

  // Only a change is checked, as the new value depends on the clock.
  EXPECT_NE(value(db(), "SELECT last_accessed_at FROM audio_files"), "2000-01-01 00:00:00");
}

}  // namespace
