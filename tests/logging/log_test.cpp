/*
 * Checks the logging layer from filter text to file output. A logger turns a call into a record,
 * and each installed sink receives the record if its own filter admits the level and target. Sinks
 * live in a process-wide registry, so the tests install them through scoped objects that take them
 * out again, and a sink left behind would affect later tests. The last parts cover replaying
 * records buffered before the real sinks existed, and the log file itself.
 */
#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "logging/capture.hpp"

namespace {

using logging::Level;

// Keeps what it is given, under the filter it was installed with.
class ListSink final : public logging::Sink {
 public:
  void write(const logging::Record& record) override {
    // The lock lets messages() be called while another thread is logging.
    std::lock_guard lock(mutex_);
    messages_.push_back(record.message);
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Installs a sink for the test's scope.
class Installed {
 public:
  // The id returned by the registry is the only thing kept, and the destructor needs it to remove
  // this very sink.
  Installed(std::shared_ptr<logging::Sink> sink, logging::Filter filter)
      : id_(logging::add_sink(std::move(sink), std::move(filter))) {}
  ~Installed() { logging::remove_sink(id_); }
  // A copy would hold the same id and remove the sink while the first object still counts on it.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  std::uint64_t id_;
};

// The longest matching target decides, not the order of the directives, and a match must end at a
// "::" boundary. With velko_sampler::fs=debug, velko_sampler::fs::atomic is covered but
// velko_sampler::fsx is not.
TEST(LoggingFilter, ParsesDirectivesAndPicksTheLongestWholeSegmentPrefix) {
  struct Probe {
    Level level;
    const char* target;
    bool enabled;
  };
  struct Case {
    const char* filter_text;
    std::vector<Probe> probes;
  };
  // Edge cases in the table: a target without a level admits everything down to Trace, a later
  // directive for the same target replaces an earlier one, one with an unknown level is skipped
  // while the rest still count, spaces around the parts are ignored, and empty text admits
  // nothing.
  const std::vector<Case> cases = {
      {"warn",
       {{Level::Error, "velko_sampler::fs", true},
        {Level::Warn, "anything", true},
        {Level::Info, "velko_sampler::fs", false}}},
      {"WARN", {{Level::Warn, "velko_sampler", true}, {Level::Info, "velko_sampler", false}}},
      {"velko_sampler::fs=debug",
       {{Level::Debug, "velko_sampler::fs", true},
        {Level::Debug, "velko_sampler::fs::atomic", true},
        {Level::Error, "velko_sampler::fsx", false},
        {Level::Error, "velko_sampler", false}}},
      {"info,velko_sampler::fs=trace,velko_sampler::fs::atomic=off",
       {{Level::Trace, "velko_sampler::fs", true},
        {Level::Trace, "velko_sampler::fs::atomicity", true},
        {Level::Error, "velko_sampler::fs::atomic", false},
        {Level::Error, "velko_sampler::fs::atomic::tmp", false},
        {Level::Info, "velko_sampler::app", true},
        {Level::Debug, "velko_sampler::app", false}}},
      {"off", {{Level::Error, "velko_sampler", false}}},
      {"trace,hyper=off", {{Level::Error, "hyper", false}, {Level::Trace, "hyperx", true}}},
      {"debug,info", {{Level::Info, "x", true}, {Level::Debug, "x", false}}},
      {"velko_sampler=loud,warn", {{Level::Warn, "velko_sampler", true}, {Level::Info, "velko_sampler", false}}},
      {"velko_sampler::midi", {{Level::Trace, "velko_sampler::midi", true}, {Level::Error, "velko_sampler", false}}},
      {" velko_sampler::fs = debug , error ",
       {{Level::Debug, "velko_sampler::fs", true}, {Level::Warn, "velko_sampler::ui", false}}},
      {"info,velko_sampler::ui= off", {{Level::Error, "velko_sampler::ui", false}}},
      {"", {{Level::Error, "velko_sampler", false}}},
  };
  for (const Case& c : cases) {
    const logging::Filter filter = logging::Filter::parse(c.filter_text);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(std::string("\"") + c.filter_text + "\" " + std::string(logging::level_name(p.level)) + " " +
                   p.target);
      EXPECT_EQ(filter.enabled(p.level, p.target), p.enabled);
    }
  }
}

TEST(LoggingFilter, AddedDirectivesSilenceNoisyTargets) {
  logging::Filter filter = logging::Filter::parse("trace");
  // No level means off, so even errors from this target and those below it are dropped.
  filter.add_directive("rustls", std::nullopt);
  // The longer target wins over the general trace level, so only Warn and above pass for it.
  filter.add_directive("velko_sampler::net", Level::Warn);
  EXPECT_FALSE(filter.enabled(Level::Error, "rustls::conn"));
  EXPECT_FALSE(filter.enabled(Level::Info, "velko_sampler::net"));
  EXPECT_TRUE(filter.enabled(Level::Warn, "velko_sampler::net"));
  EXPECT_TRUE(filter.enabled(Level::Trace, "velko_sampler::app"));
}

TEST(LoggingFacade, RecordsCarryLevelTargetMessageAndCallSite) {
  logging::CaptureSink capture;
  constexpr logging::Logger kLog{"velko_sampler::fs"};
  const auto before = std::chrono::system_clock::now();
  // The logging call must stay on the line directly after this one, because its call site is
  // compared with this number.
  const unsigned line = __LINE__ + 1;
  kLog.warn("Failed to create backup {}: {}", "\"a\"", 5);

  const std::vector<logging::Record> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  const logging::Record& record = records[0];
  EXPECT_EQ(record.level, Level::Warn);
  EXPECT_EQ(record.target, "velko_sampler::fs");
  EXPECT_EQ(record.message, "Failed to create backup \"a\": 5");
  EXPECT_EQ(record.location.line(), line);
  EXPECT_TRUE(std::string(record.location.file_name()).ends_with("log_test.cpp"));
  // Equality is allowed because the clock may not advance between the two readings.
  EXPECT_GE(record.time, before);
}

TEST(LoggingFacade, EachSinkSeesOnlyWhatItsFilterAdmits) {
  auto fs_only = std::make_shared<ListSink>();
  {
    // The block ends the installation, so the record logged after it must not reach the sink,
    // although the test still holds it.
    Installed installed(fs_only, logging::Filter::parse("velko_sampler::fs=info"));
    // logging::enabled() answers for the installed sinks together. Here the one sink admits
    // nothing for velko_sampler::app, so even Error is reported as disabled.
    EXPECT_TRUE(logging::enabled(Level::Info, "velko_sampler::fs::atomic"));
    EXPECT_FALSE(logging::enabled(Level::Debug, "velko_sampler::fs"));
    EXPECT_FALSE(logging::enabled(Level::Error, "velko_sampler::app"));

    constexpr logging::Logger kFs{"velko_sampler::fs"};
    constexpr logging::Logger kApp{"velko_sampler::app"};
    kFs.info("kept");
    kFs.debug("too detailed");
    kApp.error("other target");
  }
  constexpr logging::Logger kFs{"velko_sampler::fs"};
  kFs.error("after removal");
  EXPECT_EQ(fs_only->messages(), std::vector<std::string>{"kept"});
}

TEST(LoggingCaptureSink, FindsRecordsByLevelAndText) {
  logging::CaptureSink capture;
  constexpr logging::Logger kLog{"velko_sampler::migration"};
  kLog.info("Migration: moved \"a\" \u2192 \"b\"");
  kLog.warn("Migration: failed to migrate \"c\": gone");
  kLog.debug("Migration: no old config dir at \"d\", skipping");

  EXPECT_TRUE(capture.has(Level::Info, "Migration: moved \"a\" \u2192 \"b\""));
  EXPECT_FALSE(capture.has(Level::Warn, "Migration: moved \"a\" \u2192 \"b\"")) << "level must match";
  // The text is a true beginning of a logged message, so only a whole-message comparison rejects
  // it.
  EXPECT_FALSE(capture.has(Level::Info, "Migration: moved")) << "has() matches whole messages";
  EXPECT_TRUE(capture.has_containing(Level::Warn, "failed to migrate"));
  // Of the three records, Warn and above leaves one, and Info and above leaves two, without the
  // Debug record.
  EXPECT_EQ(capture.at_or_above(Level::Warn).size(), 1u);
  EXPECT_EQ(capture.at_or_above(Level::Info).size(), 2u);
  capture.clear();
  EXPECT_TRUE(capture.records().empty());
}

TEST(LoggingBufferedRecords, ReplayHandsEarlyRecordsToTheSinksInstalledLater) {
  auto early = std::make_shared<logging::BufferedRecords>();
  constexpr logging::Logger kLog{"velko_sampler::migration"};
  {
    // Trace lets every level into the buffer, since the filters of the later sinks are not known
    // yet. The buffer is removed again at the end of the block, before the replay.
    Installed buffering(early, logging::Filter::at_level(Level::Trace));
    kLog.info("first");
    kLog.debug("second");
    kLog.warn("third");
  }

  auto warn_sink = std::make_shared<ListSink>();
  // Two sinks with different filters are in place for the replay: this one should get one record,
  // the capture sink all three.
  Installed installed(warn_sink, logging::Filter::parse("warn"));
  logging::CaptureSink capture;
  early->replay();

  std::vector<std::string> replayed;
  // Replay must keep the original targets and order, not just the texts.
  for (const logging::Record& r : capture.records()) {
    EXPECT_EQ(r.target, "velko_sampler::migration");
    replayed.push_back(r.message);
  }
  EXPECT_EQ(replayed, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(warn_sink->messages(), std::vector<std::string>{"third"}) << "replay bypassed a sink's filter";

  capture.clear();
  // The first replay emptied the buffer, so calling it again hands out nothing.
  early->replay();
  EXPECT_TRUE(capture.records().empty()) << "a second replay repeated records";
}

class LoggingFileSink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the tests of this fixture out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("velko_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name can repeat between runs, so anything an interrupted run left behind is removed
    // first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(LoggingFileSink, WritesOnePlainLinePerRecordIntoATruncatedFile) {
  const std::filesystem::path log = dir_ / "sampler.log";
  // The temporary stream closes at the end of this statement, so the old line is on disk before
  // the sink opens the file.
  std::ofstream(log) << "a line from the previous run\n";

  std::shared_ptr<logging::Sink> file = logging::open_file_sink(log.string());
  ASSERT_NE(file, nullptr);
  {
    Installed installed(file, logging::Filter::parse("info"));
    constexpr logging::Logger kLog{"velko_sampler::fs"};
    kLog.info("Recovered data from backup: {}", "/cfg/state.json.bak");
    kLog.debug("filtered out");
    kLog.error("Backup {} is also corrupt: {}. Resetting to defaults.", "b", "eof");
  }

  // The sink is still held by `file` at this point, so the lines must have reached the file
  // without waiting for it to be destroyed.
  const std::string text = read(log);
  EXPECT_EQ(text.find("previous run"), std::string::npos) << "the file was not truncated";
  // The escape character starts terminal colour codes, which do not belong in a file.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "colour codes in the log file";
  std::istringstream lines(text);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 2u) << text;
  // The pattern fixes the date and time down to the second, leaves any fraction and zone open, and
  // accepts padding before the level.
  const std::regex info(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\S* +INFO velko_sampler::fs: Recovered data from backup: /cfg/state\.json\.bak$)");
  const std::regex error(R"(^\S+ +ERROR velko_sampler::fs: Backup b is also corrupt: eof\. Resetting to defaults\.$)");
  EXPECT_TRUE(std::regex_match(got[0], info)) << got[0];
  EXPECT_TRUE(std::regex_match(got[1], error)) << got[1];
}

TEST_F(LoggingFileSink, AFileThatCannotBeOpenedGivesNoSink) {
  // A path that names a folder cannot be opened for writing. The caller gets a null pointer to
  // check before installing the sink.
  EXPECT_EQ(logging::open_file_sink(dir_.string()), nullptr) << "a folder opened as the log file";
}

}  // namespace
