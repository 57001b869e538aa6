/*
 * Exercises the library service from outside: requests go in through handles, a thread serves them
 * in queue order, and results are checked in the returned values, the captured log and the rows
 * read over a second connection. Stores give no reply, so a failed one shows up as a warning in
 * the log. Lookups wait for their answer, so a lookup sent after a store also proves that the
 * store was handled. A test that inspects rows or warnings after a store must therefore drain the
 * queue or stop the service first.
 */
#include "library/service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/quoted.hpp"
#include "library/db.hpp"
#include "library/hash.hpp"
#include "library/sql_helpers.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using library::LibraryHandle;
using library::LibraryRequest;
using library::LibraryService;
using library::StoreClassification;
using library::StoreLoopAnalysis;
using library_test::connect;
using library_test::exec;
using library_test::set_mtime;
using library_test::value;
using logging::Level;
using test_support::write_file;
using types::SampleType;

constexpr std::string_view kLibraryTarget = "velko_sampler::library";

// The bytes repeat every 256 positions, starting 5, 36, 67, so the content and its hash are the
// same on every run.
std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 5);
  return bytes;
}

// The confidence goes into prob_kick whatever the type, so a Snare record also carries it there.
// The tests compare only the type and the confidence.
StoreClassification classification_of(const stdfs::path& path, SampleType type, float confidence) {
  return {.path = path, .sample_type = type, .confidence = confidence, .prob_kick = confidence,
          .prob_snare = 0.0f, .prob_hihat = 0.0f, .prob_oneshot = 0.0f};
}

StoreLoopAnalysis loop_of(const stdfs::path& path, std::optional<double> bpm) {
  return {.path = path, .is_loop = true, .confidence = 0.95f, .detected_bpm = bpm,
          .detected_bars = std::uint8_t{2}, .bpm_confidence = 1.0f};
}

// Gives each test a temporary home, a sample with a fixed size and modification time, and a
// running service on a database in that home.
class LibraryServiceThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample must be long enough to reach past the hashed prefix, because one test edits byte
    // 100000 and expects the same hash.
    write_file(sample(), sample_bytes(200000));
    // A fixed time lets tests spell out the stored value in rows and log messages.
    set_mtime(sample(), 1600000000);
    start_service();
  }

  void start_service(std::chrono::milliseconds busy_timeout = library::db::kBusyTimeout) {
    auto connection = library::db::open(folder());
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();
    // The timeout has to be set here, since the next line moves the connection into the service.
    connection->set_busy_timeout(busy_timeout);
    service_.emplace(LibraryService::start(std::move(*connection)));
  }

  // Waits until every request sent so far has been served.
  void drain() { (void)handle().has_classification(sample()); }

  // Needs a running service: between service_.reset() and the next start_service() there is
  // nothing to take a handle from.
  LibraryHandle handle() const { return service_->handle(); }
  stdfs::path folder() const { return home_.path() / "cfg"; }
  stdfs::path sample() const { return home_.path() / "s" / "kick.wav"; }

  // Matches the level exactly and keeps the order of logging, so a comparison with a full list
  // also catches extra lines.
  std::vector<std::string> library_lines(Level level) const {
    std::vector<std::string> lines;
    for (const logging::Record& record : log_.records()) {
      if (record.target == kLibraryTarget && record.level == level) lines.push_back(record.message);
    }
    return lines;
  }

  // A second connection for looking at the rows.
  std::string query(std::string_view sql) {
    // A fresh connection sees committed rows only, so the request that writes them must have been
    // served before this is called.
    auto db = connect(folder() / "library.db");
    return value(db, sql);
  }

  // Members are destroyed in reverse order: the service stops first, while the log sink and the
  // folder with its database still exist.
  test_support::TempHome home_;
  logging::CaptureSink log_;
  std::optional<LibraryService> service_;
};

TEST_F(LibraryServiceThread, StoredClassificationIsFoundAgain) {
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));

  // Queued behind the store, so no drain is needed before reading the answer.
  const auto record = handle().get_classification(sample());

  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->sample_type, SampleType::Kick);
  EXPECT_FLOAT_EQ(record->confidence, 0.9f);
  EXPECT_EQ(record->content_hash, library::hash::compute_content_hash(sample()));
  EXPECT_TRUE(handle().has_classification(sample()));
  // The columns are joined in SQL because value() reads only the first one. The stored path is the
  // canonical one, which can differ from sample() if the temporary folder is reached through a
  // link.
  EXPECT_EQ(query("SELECT canonical_path || ' ' || file_size || ' ' || modified_at FROM audio_files"),
            stdfs::canonical(sample()).native() + " 200000 1600000000");
}

TEST_F(LibraryServiceThread, MissingFileIsAMissAndWritesNothing) {
  const stdfs::path gone = home_.path() / "s" / "gone.wav";

  EXPECT_EQ(handle().get_classification(gone), std::nullopt);
  EXPECT_FALSE(handle().has_classification(gone));
  EXPECT_EQ(handle().get_loop_analysis(gone), std::nullopt);
  handle().store_classification(classification_of(gone, SampleType::Kick, 0.9f));
  handle().store_loop_analysis(loop_of(gone, 120.0));
  // The two failed stores report nothing to the caller, so their warnings can be checked only once
  // the queue has been served up to here.
  drain();

  // Three lookups missed but one line is expected: has_classification and get_loop_analysis stay
  // silent, and so does the lookup inside drain().
  EXPECT_EQ(library_lines(Level::Debug),
            (std::vector<std::string>{"Library cache miss: file does not exist Some(\"gone.wav\")"}));
  EXPECT_EQ(library_lines(Level::Warn),
            (std::vector<std::string>{
                "Failed to store classification for " + core::quoted(gone) + ": No such file or directory (os error 2)",
                "Failed to store loop analysis for " + core::quoted(gone) + ": No such file or directory (os error 2)",
            }));
  EXPECT_EQ(query("SELECT count(*) FROM audio_files"), "0");
}

TEST_F(LibraryServiceThread, UnstoredFileLogsTheHash) {
  // The file exists but has no row, so the lookup gets as far as hashing it, and the message must
  // carry this same hash.
  const auto hash = library::hash::compute_content_hash(sample());
  ASSERT_TRUE(hash.has_value());

  EXPECT_EQ(handle().get_classification(sample()), std::nullopt);

  EXPECT_TRUE(log_.has(Level::Debug, "Library cache miss: no record for Some(\"kick.wav\") (hash: " + *hash + ")"));
}

TEST_F(LibraryServiceThread, UnreadableFileLogsTheHashFailure) {
  // A folder passes the existence check but cannot be read as a file, which separates a hashing
  // failure from a missing file.
  const stdfs::path folder_path = home_.path() / "s" / "folder.wav";
  stdfs::create_directories(folder_path);

  EXPECT_EQ(handle().get_classification(folder_path), std::nullopt);

  EXPECT_TRUE(log_.has(Level::Debug, "Failed to compute hash for " + core::quoted(folder_path) +
                                         ": Is a directory (os error 21)"));
}

TEST_F(LibraryServiceThread, NewModificationTimeInvalidatesUntilStoredAgain) {
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  ASSERT_TRUE(handle().get_classification(sample()).has_value());

  // The new time is earlier than the stored one. A record is valid only while the times are equal,
  // so an older file invalidates it just as a newer one does.
  set_mtime(sample(), 1577836800);

  EXPECT_EQ(handle().get_classification(sample()), std::nullopt);
  EXPECT_TRUE(log_.has(Level::Debug, "Library cache invalidated: modified_at mismatch for Some(\"kick.wav\") "
                                     "(stored: 1600000000, current: 1577836800)"));
  EXPECT_FALSE(handle().has_classification(sample()));

  // The content and so the hash are unchanged. Storing again records the current time, which makes
  // the lookup hit, now with the new type.
  handle().store_classification(classification_of(sample(), SampleType::Snare, 0.7f));
  const auto again = handle().get_classification(sample());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->sample_type, SampleType::Snare);
}

TEST_F(LibraryServiceThread, QueryErrorIsLoggedAsAMiss) {
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  // Without this the UPDATE could run before the store and change no rows.
  drain();
  {
    auto db = connect(folder() / "library.db");
    // SQLite keeps text that is not a number as TEXT even in a numeric column, so reading the
    // confidence back fails on its type.
    exec(db, "UPDATE classifications SET confidence = 'high'");
  }

  EXPECT_EQ(handle().get_classification(sample()), std::nullopt);

  EXPECT_TRUE(log_.has(Level::Debug, "Library query error for Some(\"kick.wav\"): Invalid column type TEXT at "
                                     "index 2 (confidence)"));
}

TEST_F(LibraryServiceThread, OnlyClassificationHitsMoveTheAccessTime) {
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  handle().store_loop_analysis(loop_of(sample(), 120.0));
  drain();
  // Moving the time far into the past makes a touch visible even when the whole test runs within
  // one second.
  const auto reset_access_time = [&] {
    auto db = connect(folder() / "library.db");
    exec(db, "UPDATE audio_files SET last_accessed_at = '2000-01-01 00:00:00'");
  };

  // The lookups that must leave the time alone come first, because a get_classification hit would
  // change it and hide their result.
  reset_access_time();
  ASSERT_TRUE(handle().get_loop_analysis(sample()).has_value());
  ASSERT_TRUE(handle().has_classification(sample()));
  EXPECT_EQ(query("SELECT last_accessed_at FROM audio_files"), "2000-01-01 00:00:00");

  ASSERT_TRUE(handle().get_classification(sample()).has_value());
  EXPECT_NE(query("SELECT last_accessed_at FROM audio_files"), "2000-01-01 00:00:00");
}

TEST_F(LibraryServiceThread, LoopAnalysisRoundTrip) {
  handle().store_loop_analysis(loop_of(sample(), 120.0));

  const auto record = handle().get_loop_analysis(sample());

  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->is_loop);
  EXPECT_EQ(record->detected_bpm, 120.0);
  EXPECT_EQ(record->detected_bars, 2);
  EXPECT_FLOAT_EQ(record->bpm_confidence, 1.0f);

  // One second of difference is enough to make the loop record stale.
  set_mtime(sample(), 1600000001);
  EXPECT_EQ(handle().get_loop_analysis(sample()), std::nullopt);
}

// An edit beyond the hashed prefix keeps the hash. The next store, of
// another kind, restamps the shared file row; the old tempo must not come
// back with it.
TEST_F(LibraryServiceThread, EditBeyondThePrefixDoesNotReviveTheOldLoop) {
  handle().store_loop_analysis(loop_of(sample(), 120.0));
  ASSERT_TRUE(handle().get_loop_analysis(sample()).has_value());
  const auto hash_before = library::hash::compute_content_hash(sample());

  std::string edited = sample_bytes(200000);
  // The pattern has 'e' here (100000 * 31 + 5 is 101 modulo 256), so writing 'X' is a real change.
  edited[100000] = 'X';
  write_file(sample(), edited);
  // Rewriting the file gave it the current time; a fixed one that differs from the first store
  // keeps the test repeatable.
  set_mtime(sample(), 1600000100);
  // The test means something only if the hash is unchanged, since that is what makes both stores
  // share one file row.
  ASSERT_EQ(library::hash::compute_content_hash(sample()), hash_before);
  // This puts the new modification time on the shared row, so the time check alone would now
  // accept the loop stored for the old content.
  handle().store_classification(classification_of(sample(), SampleType::Snare, 0.8f));

  EXPECT_EQ(handle().get_loop_analysis(sample()), std::nullopt);
  EXPECT_EQ(handle().get_classification(sample())->sample_type, SampleType::Snare);
}

TEST_F(LibraryServiceThread, CanonicalPathResolvesLinksAndReplacesBadBytes) {
  struct Case {
    std::string_view name;
    stdfs::path asked;
    std::string stored;
  };
  // Expected paths are built from the canonical folder, so that links above it do not affect the
  // comparison.
  const stdfs::path dir = stdfs::canonical(home_.path() / "s");
  stdfs::create_symlink(sample(), dir / "link.wav");
  const stdfs::path bad_name = dir / "bad\xff.wav";
  // Different content gives this file its own hash and row, while the other two cases both lead to
  // the content of kick.wav.
  write_file(bad_name, "unique bytes");
  // The byte 0xFF never occurs in UTF-8, and the stored path has U+FFFD, the bytes EF BF BD, in
  // its place.
  const Case kCases[] = {
      {"a link", dir / "link.wav", (dir / "kick.wav").native()},
      {"a doubled separator", stdfs::path(dir.native() + "//kick.wav"), (dir / "kick.wav").native()},
      {"a name that is not UTF-8", bad_name, dir.native() + "/bad\xEF\xBF\xBD.wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    handle().store_classification(classification_of(c.asked, SampleType::Kick, 0.9f));
    drain();
    const auto hash = library::hash::compute_content_hash(c.asked);
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(query("SELECT canonical_path FROM audio_files WHERE content_hash = '" + *hash + "'"), c.stored);
  }
}

// Requests queued before the thread runs: those ahead of Shutdown are served,
// the shutdown is logged, and what is queued behind it is dropped, which
// wakes its asker with nothing.
TEST_F(LibraryServiceThread, ShutdownServesWhatIsAheadAndDropsWhatIsBehind) {
  // Stops the fixture's own service and forgets its shutdown message, so the one found below comes
  // from the service started here.
  service_.reset();
  log_.clear();
  auto [sender, receiver] = core::channel<LibraryRequest>();
  auto [ahead_tx, ahead_rx] = core::channel<std::optional<library::schema::ClassificationRecord>>();
  auto [behind_tx, behind_rx] = core::channel<bool>();
  // The handle copies the sender, so it stays usable after the original is moved into the service.
  LibraryHandle early(sender);
  early.store_classification(classification_of(sample(), SampleType::Hihat, 0.6f));
  ASSERT_TRUE(early.send(library::GetClassification{sample(), std::move(ahead_tx)}));
  ASSERT_TRUE(early.send(library::Shutdown{}));
  ASSERT_TRUE(early.send(library::HasClassification{sample(), std::move(behind_tx)}));

  auto connection = library::db::open(folder());
  ASSERT_TRUE(connection.has_value());
  LibraryService service = LibraryService::start(std::move(*connection), std::move(sender), std::move(receiver));

  const auto ahead = ahead_rx.recv();
  // The outer optional tells whether a reply came at all, the inner one whether a record was
  // found.
  ASSERT_TRUE(ahead.has_value());
  ASSERT_TRUE(ahead->has_value());
  EXPECT_EQ((*ahead)->sample_type, SampleType::Hihat);
  // An answer of "not stored" would be false; nullopt means that the reply channel closed without
  // one.
  EXPECT_EQ(behind_rx.recv(), std::nullopt);  // closed unanswered
  EXPECT_TRUE(log_.has(Level::Info, "Library service shutting down"));
  // Handles that outlive the thread fail at once instead of waiting.
  EXPECT_FALSE(early.send(library::Shutdown{}));
  EXPECT_EQ(early.get_classification(sample()), std::nullopt);
}

// The decode workers keep their handles after the service is gone; their
// requests must fail at once rather than wait on a queue nobody serves.
TEST_F(LibraryServiceThread, HandlesOutlivingTheServiceFailAtOnce) {
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  // Taken before the reset, because no handle can be had from the fixture afterwards.
  const LibraryHandle worker = handle();

  // The checks below do not wait, so they rely on this returning only after the thread has served
  // the queue and logged its shutdown.
  service_.reset();

  EXPECT_TRUE(log_.has(Level::Info, "Library service shutting down"));
  EXPECT_FALSE(worker.send(library::Shutdown{}));
  EXPECT_EQ(worker.get_classification(sample()), std::nullopt);
  EXPECT_FALSE(worker.has_classification(sample()));
  EXPECT_EQ(worker.get_loop_analysis(sample()), std::nullopt);
  // The store queued before the shutdown was served.
  EXPECT_EQ(query("SELECT sample_type FROM classifications"), "KICK");
}

TEST_F(LibraryServiceThread, AskerThatStoppedWaitingDoesNotStopTheThread) {
  {
    auto [reply_tx, reply_rx] = core::channel<std::optional<library::schema::ClassificationRecord>>();
    (void)reply_rx;  // released at the end of this block, before the answer
    ASSERT_TRUE(handle().send(library::GetClassification{sample(), std::move(reply_tx)}));
  }
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));

  // An answer here shows that the thread survived replying to a receiver that was gone.
  EXPECT_TRUE(handle().get_classification(sample()).has_value());
}

// Another program holding the write lock makes a store wait for the busy
// timeout (shortened here) and then warn; the thread carries on.
TEST_F(LibraryServiceThread, LockedDatabaseMakesTheStoreWarn) {
  service_.reset();
  start_service(std::chrono::milliseconds(20));
  auto other = connect(folder() / "library.db");
  // BEGIN IMMEDIATE takes the write lock at once, without writing anything. Reads still work, so
  // drain() can be answered meanwhile.
  exec(other, "BEGIN IMMEDIATE");

  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  drain();

  EXPECT_TRUE(log_.has(Level::Warn, "Failed to store classification for " + core::quoted(sample()) +
                                        ": database is locked"));
  exec(other, "COMMIT");
  // The same request succeeds once the lock is released, so the failed attempt left the service's
  // connection usable.
  handle().store_classification(classification_of(sample(), SampleType::Kick, 0.9f));
  EXPECT_TRUE(handle().get_classification(sample()).has_value());
}

}  // namespace
