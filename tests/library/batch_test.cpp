// The batch analysis thread: its events over real trees against the real
// library database and decoder, the file order, folders it cannot read, and
// cancelling, dropping and several workers with a decode the test holds.

#include "library/batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture/wav.hpp"
#include "library/db.hpp"
#include "library/handle.hpp"
#include "library/service.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace event = library::batch::batch_event;
using library::batch::BatchAnalyzer;
using library::batch::BatchEvent;
using library::batch::BatchOptions;
using namespace std::chrono_literals;

// Upper limit for one wait, so that a run that hangs fails the test instead of blocking it; a wait
// ends as soon as its event is there.
constexpr auto kWait = 20s;

// A short tone of its own pitch, so that every file has its own content
// (the library keys its results by content).
void write_tone(const stdfs::path& path, double hz) {
  // The loop covers 0.3 s of the tone: 13230 steps, each pushing its value twice, for 26460
  // samples.
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> samples;
  for (std::uint32_t i = 0; i < kRate * 3 / 10; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / kRate));
    samples.push_back(value);
    samples.push_back(value);
  }
  stdfs::create_directories(path.parent_path());
  // ASSERT needs a function that returns void. On failure it leaves this helper only, and the
  // calling test goes on.
  ASSERT_TRUE(audio::capture::write_wav(path, samples, kRate).has_value());
}

// Every event of one run, from Started to its last (Complete, Cancelled or
// Error); fails the test when the run does not end in time.
std::vector<BatchEvent> run_events(BatchAnalyzer& analyzer) {
  std::vector<BatchEvent> events;
  // The limit applies to each event, not to the run as a whole. When it passes, the loop ends and
  // the events so far are returned with a failure noted.
  while (std::optional<BatchEvent> next = analyzer.wait_event(kWait)) {
    events.push_back(*next);
    // The closing event is already in the list here, so callers can look at back() for the
    // outcome.
    if (std::holds_alternative<event::Complete>(*next) || std::holds_alternative<event::Cancelled>(*next) ||
        std::holds_alternative<event::Error>(*next)) {
      return events;
    }
  }
  ADD_FAILURE() << "the run did not end";
  return events;
}

std::vector<event::Progress> progress_of(const std::vector<BatchEvent>& events) {
  std::vector<event::Progress> progress;
  for (const BatchEvent& e : events) {
    if (const auto* p = std::get_if<event::Progress>(&e)) progress.push_back(*p);
  }
  return progress;
}

// A decode that the test holds: each call records its file and waits until
// its file (or every file) is let through.
class HeldDecode {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive the analyzer.
  // The tests declare it first, which makes it the last to be destroyed.
  library::batch::DecodeFunction function() {
    return [this](const stdfs::path& file, const library::LibraryHandle&, std::stop_token stop) -> core::Result<void> {
      // Registered before the lock is taken: if a stop has already been requested, the callback
      // runs right here and needs the mutex itself. On return the lock is released first too,
      // since removing the callback waits for one that is running in another thread.
      const std::stop_callback on_stop(stop, [this] {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
      });
      std::unique_lock lock(mutex_);
      // Recorded before the wait, so wait_started can see a decode that is still held.
      started_.push_back(file.filename().string());
      changed_.notify_all();
      // A stop request does not end this wait; a file stays held until the test opens it. That
      // lets a test look at the state between the request and the end of the decode.
      changed_.wait(lock, [&] { return all_open_ || open_.contains(file.filename().string()); });
      // Names that begin with "bad" fail, but only after being let through like the others.
      if (file.filename().string().starts_with("bad")) return core::fail("not audio");
      return {};
    };
  }
  void let_through(const std::string& name) {
    std::lock_guard lock(mutex_);
    // The name is remembered, so a file may be let through before its decode has started.
    open_.insert(name);
    changed_.notify_all();
  }
  void let_all_through() {
    std::lock_guard lock(mutex_);
    // Stays set, so decodes that start later pass without waiting.
    all_open_ = true;
    changed_.notify_all();
  }
  // Waits until `count` decodes have started; false when they do not in time.
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping as well, so decodes that started before this call
    // count.
    return changed_.wait_for(lock, kWait, [&] { return started_.size() >= count; });
  }
  // Waits until a held decode's analyzer asks it to stop.
  bool wait_stopped() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return stopped_; });
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  // Guards the members below, which the decoding threads and the test both use.
  std::mutex mutex_;
  std::condition_variable changed_;
  // File names in the order the decodes began; with several workers that need not be the order of
  // the files.
  std::vector<std::string> started_;
  std::set<std::string> open_;
  bool all_open_ = false;
  bool stopped_ = false;
};

// A library whose thread has ended: every question is answered with nothing.
std::shared_ptr<const library::LibraryHandle> stopped_library() {
  // The receiver is destroyed on return, which leaves the handle with a channel that nobody reads.
  auto [sender, receiver] = core::channel<library::LibraryRequest>();
  return std::make_shared<const library::LibraryHandle>(std::move(sender));
}

class BatchAnalysis : public ::testing::Test {
 protected:
  // Opens the database, gives the connection to the service and keeps one handle that the
  // analyzers of a test share.
  void SetUp() override {
    auto connection = library::db::open(home_.path() / "cfg");
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();
    service_.emplace(library::LibraryService::start(std::move(*connection)));
    handle_ = std::make_shared<const library::LibraryHandle>(service_->handle());
  }

  // Without a decode in the options the analyzer uses its own; most tests pass one from HeldDecode
  // to control the timing.
  BatchAnalyzer make(BatchOptions options = {}) {
    auto analyzer = BatchAnalyzer::create(handle_, std::move(options));
    EXPECT_TRUE(analyzer.has_value()) << analyzer.error().full_message();
    return std::move(*analyzer);
  }

  // Lies beside the database folder "cfg", so a scan does not come across the library's files.
  stdfs::path tree() const { return home_.path() / "tree"; }

  // Members are destroyed in reverse order, so the handle and the service go before the home
  // folder in which the database was opened.
  test_support::TempHome home_;
  std::optional<library::LibraryService> service_;
  std::shared_ptr<const library::LibraryHandle> handle_;
};

TEST_F(BatchAnalysis, AnalysesATreeOnceAndSkipsItTheSecondTime) {
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(workers);
    // A separate folder per round keeps the files of the first round out of the second one's
    // count.
    const stdfs::path folder = tree() / "copy" / std::to_string(workers);
    // Each round has files of its own content, so the first pass analyses.
    for (const auto& [name, hz] : std::vector<std::pair<std::string, double>>{
             {"kick.wav", 210.0 + workers}, {"sub/hat.wav", 310.0 + workers}, {"odd\xff.wav", 510.0 + workers}}) {
      write_tone(folder / name, hz);
    }
    // Found by its extension like the others, but its content cannot be decoded.
    test_support::write_file(folder / "broken.wav", "not audio");
    BatchAnalyzer analyzer = make({.workers = workers});

    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{folder}));
    std::vector<BatchEvent> first = run_events(analyzer);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), BatchEvent(event::Started{}));
    // The numbers are files found, skipped and analysed. The broken file appears in the first
    // alone, so the other two add up to 3, not 4.
    EXPECT_EQ(first.back(), BatchEvent(event::Complete{4, 0, 3}));
    const std::vector<event::Progress> progress = progress_of(first);
    ASSERT_EQ(progress.size(), 4u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(progress[i].index, i);
      EXPECT_EQ(progress[i].total, 4u);
      names.push_back(progress[i].file_name);
    }
    // The order follows the whole path, so hat.wav comes last because its folder is "sub". The
    // byte FF is not UTF-8 and shows as the replacement character in the event.
    EXPECT_EQ(names, (std::vector<std::string>{"broken.wav", "kick.wav", "odd\uFFFD.wav", "hat.wav"}));
    // The broken file is counted nowhere: the counts before "odd" are those
    // of broken (failed) and kick (analysed).
    EXPECT_EQ(progress[2].skipped + progress[2].analyzed, 1u);

    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{folder}));
    std::vector<BatchEvent> second = run_events(analyzer);
    // The three good files are now known by their content and skipped. The failed one is still in
    // neither count.
    EXPECT_EQ(second.back(), BatchEvent(event::Complete{4, 3, 0}));
  }
}

TEST_F(BatchAnalysis, FoldersWithoutFilesOrThatCannotBeListed) {
  stdfs::create_directories(tree() / "empty" / "inner");
  test_support::write_file(tree() / "a-file.wav", "x");
  const stdfs::path gone = tree() / "gone";
  stdfs::create_directories(gone);
  stdfs::remove(gone);

  struct Case {
    std::string_view name;
    stdfs::path folder;
    std::vector<BatchEvent> expected;  // empty: an Error after Started
  };
  const std::vector<Case> cases{
      {"empty", tree() / "empty", {event::Started{}, event::Complete{0, 0, 0}}},
      {"removed folder", gone, {}},
      {"a file", tree() / "a-file.wav", {}},
  };
  // One analyzer serves all the cases, so a run that ends in an error must leave it ready for the
  // next Start.
  BatchAnalyzer analyzer = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{c.folder}));
    const std::vector<BatchEvent> events = run_events(analyzer);
    if (!c.expected.empty()) {
      EXPECT_EQ(events, c.expected);
      continue;
    }
    ASSERT_EQ(events.size(), 2u);
    const auto* error = std::get_if<event::Error>(&events[1]);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.starts_with("Failed to scan directory: ")) << error->message;
    // The start of the message and the mark of a system error are checked, not the system's own
    // wording.
    EXPECT_NE(error->message.find("(os error"), std::string::npos) << error->message;
  }
}

// Calls collect_files directly, so it needs no thread and no library from the fixture.
TEST(BatchCollect, PathOrderUnreadableSubfoldersAndLinks) {
  test_support::TempHome home;
  const stdfs::path root = home.path() / "t";
  for (const char* name : {"a-b.wav", "a/b.wav", "Z.wav", "locked/x.wav", "b/c.AIF", "b/skip.mp3"}) {
    test_support::write_file(root / name, "x");
  }
  // Points back at the root; following it would list the same files again and again.
  stdfs::create_directory_symlink(root, root / "b" / "loop");
  stdfs::create_symlink(root / "Z.wav", root / "b" / "link.wav");

  // The listing of "locked" is refused, as a folder without read permission
  // would be.
  const library::batch::ListFolder list = [&](const stdfs::path& folder) -> core::Result<std::vector<fs::FsEntry>> {
    // Refusing in the listing function works for any user, even one whom file permissions do not
    // hold back.
    if (folder.filename() == "locked") return core::fail(core::Error::os(std::make_error_code(std::errc::permission_denied)));
    return fs::list_dir(folder);
  };
  const auto files = library::batch::collect_files(root, list);
  ASSERT_TRUE(files.has_value()) << files.error().full_message();
  std::vector<std::string> relative;
  for (const stdfs::path& file : *files) relative.push_back(file.lexically_relative(root).string());
  // Paths compare part by part: "a" sorts before "a-b.wav", so a/b.wav comes first, though as
  // plain text '-' is less than '/'. Capital Z sorts before small letters. The extension AIF
  // counts in capitals, while the mp3, both links and the refused folder are left out without
  // failing the call.
  EXPECT_EQ(relative, (std::vector<std::string>{"Z.wav", "a/b.wav", "a-b.wav", "b/c.AIF"}));
}

TEST_F(BatchAnalysis, CancelLetsTheFilesUnderWayFinishAndStartsNoOther) {
  for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) test_support::write_file(tree() / name, name);
  stdfs::create_directories(tree() / "empty");
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(workers);
    HeldDecode decode;
    BatchAnalyzer analyzer = make({.decode = decode.function(), .workers = workers});
    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree()}));
    // Cancelling sooner could leave fewer decodes under way than there are workers, and the count
    // below would vary.
    ASSERT_TRUE(decode.wait_started(workers));
    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Cancel{}));
    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree()}));  // dropped unread
    decode.let_all_through();
    const std::vector<BatchEvent> events = run_events(analyzer);
    EXPECT_EQ(events.back(), BatchEvent(event::Cancelled{}));
    EXPECT_EQ(decode.started().size(), workers);
    // A file's Progress carries the counts of the files before it, so it has to wait for them. The
    // first file is held until after the cancel, which leaves one event even with three decodes
    // running.
    EXPECT_EQ(progress_of(events).size(), 1u);
    // The Start sent during the run was dropped: the next run is the next Start's.
    ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree() / "empty"}));
    EXPECT_EQ(run_events(analyzer), (std::vector<BatchEvent>{event::Started{}, event::Complete{0, 0, 0}}));
  }
}

TEST_F(BatchAnalysis, ACancelDuringTheLastFileOrWhileIdleChangesNothing) {
  test_support::write_file(tree() / "only.wav", "x");
  HeldDecode decode;
  BatchAnalyzer analyzer = make({.decode = decode.function()});
  // A Cancel with no run under way is not kept for later: the Start that follows still goes
  // through.
  ASSERT_TRUE(analyzer.send(library::batch::batch_command::Cancel{}));
  ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree()}));
  ASSERT_TRUE(decode.wait_started(1));
  ASSERT_TRUE(analyzer.send(library::batch::batch_command::Cancel{}));
  decode.let_all_through();
  // With no file left to hold back, the run ends as Complete and not as Cancelled.
  EXPECT_EQ(run_events(analyzer).back(), BatchEvent(event::Complete{1, 0, 1}));
}

TEST_F(BatchAnalysis, ProgressKeepsFileOrderWhenLaterFilesFinishFirst) {
  for (const char* name : {"a.wav", "bad.wav", "c.wav", "d.wav"}) test_support::write_file(tree() / name, name);
  HeldDecode decode;
  BatchAnalyzer analyzer = make({.decode = decode.function(), .workers = 3});
  ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree()}));
  ASSERT_TRUE(decode.wait_started(3));
  // a.wav stays held while the two files after it finish.
  decode.let_through("c.wav");
  decode.let_through("bad.wav");
  ASSERT_TRUE(decode.wait_started(4));  // a slot came free
  decode.let_all_through();
  const std::vector<event::Progress> progress = progress_of(run_events(analyzer));
  ASSERT_EQ(progress.size(), 4u);
  // The fields after the name are index, total, skipped and analysed. The analysed count is 1 for
  // bad.wav because of a.wav, still 1 for c.wav because bad.wav failed, and 2 for d.wav.
  EXPECT_EQ(progress[0], (event::Progress{"a.wav", 0, 4, 0, 0}));
  EXPECT_EQ(progress[1], (event::Progress{"bad.wav", 1, 4, 0, 1}));
  EXPECT_EQ(progress[2], (event::Progress{"c.wav", 2, 4, 0, 1}));
  EXPECT_EQ(progress[3], (event::Progress{"d.wav", 3, 4, 0, 2}));
}

TEST_F(BatchAnalysis, ADroppedAnalyzerStartsNoFurtherFile) {
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) test_support::write_file(tree() / name, name);
  HeldDecode decode;
  // With workers left unset one file is decoded at a time, which the single name expected at the
  // end relies on.
  std::optional<BatchAnalyzer> analyzer = make({.decode = decode.function()});
  ASSERT_TRUE(analyzer->send(library::batch::batch_command::Start{tree()}));
  ASSERT_TRUE(decode.wait_started(1));
  // Dropping joins the thread, which waits for the held decode.
  std::jthread dropper([&] { analyzer.reset(); });
  // The stop must have arrived before the decode is released, or the analyzer could go on to
  // 2.wav. The drop runs in a thread of its own because it blocks until that release.
  ASSERT_TRUE(decode.wait_stopped());
  decode.let_all_through();
  // After the join the analyzer is gone, so the list of started files can no longer grow.
  dropper.join();
  EXPECT_EQ(decode.started(), std::vector<std::string>{"1.wav"});
}

TEST_F(BatchAnalysis, AStoppedLibraryDecodesEveryFile) {
  for (const char* name : {"1.wav", "bad.wav", "3.wav"}) test_support::write_file(tree() / name, name);
  HeldDecode decode;
  decode.let_all_through();
  // Built without make, which would pass the fixture's working library.
  auto analyzer = BatchAnalyzer::create(stopped_library(), {.decode = decode.function()});
  ASSERT_TRUE(analyzer.has_value());
  ASSERT_TRUE(analyzer->send(library::batch::batch_command::Start{tree()}));
  // With no answer from the library no file counts as known, so none is skipped; bad.wav fails and
  // leaves two analysed.
  EXPECT_EQ(run_events(*analyzer).back(), BatchEvent(event::Complete{3, 0, 2}));
  EXPECT_EQ(decode.started().size(), 3u);
}

TEST_F(BatchAnalysis, AThreadTheSystemRefusesIsAnError) {
  // Throws what the constructor of std::jthread throws when the system cannot start a thread;
  // create has to turn it into an error.
  const core::ThreadStarter refuse = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto analyzer = BatchAnalyzer::create(handle_, {.start_thread = refuse});
  ASSERT_FALSE(analyzer.has_value());
  EXPECT_TRUE(analyzer.error().full_message().starts_with("Failed to spawn batch-analysis thread"))
      << analyzer.error().full_message();
}

TEST_F(BatchAnalysis, DrainingKeepsOnlyTheNewestEvent) {
  test_support::write_file(tree() / "one.wav", "x");
  HeldDecode decode;
  BatchAnalyzer analyzer = make({.decode = decode.function()});
  // Nothing has been sent yet, so there is nothing to take and the status stays Idle.
  EXPECT_FALSE(analyzer.drain_events());
  EXPECT_EQ(analyzer.status, BatchEvent(event::Idle{}));
  ASSERT_TRUE(analyzer.send(library::batch::batch_command::Start{tree()}));
  // Started and the file's Progress are both sent before its decode starts.
  ASSERT_TRUE(decode.wait_started(1));
  EXPECT_TRUE(analyzer.drain_events());
  // Two events were waiting; Started is passed over and the later Progress becomes the status.
  EXPECT_EQ(analyzer.status, BatchEvent(event::Progress{"one.wav", 0, 1, 0, 0}));
  // The second call finds nothing new and leaves the status as it was.
  EXPECT_FALSE(analyzer.drain_events());
  EXPECT_EQ(analyzer.status, BatchEvent(event::Progress{"one.wav", 0, 1, 0, 0}));
  // The analyzer's destructor joins its thread, which would wait forever on a decode still held.
  decode.let_all_through();
}

}  // namespace
