// The stem service with the real separation worker, the fake stem tool and
// the real decoder: tool state without probing on the main thread, the
// bookkeeping of requests, the tool's faults, and that destroying the service
// mid-run or mid-download ends everything at once.
#include "audio/stems/service.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/stems/stem_tool_fixture.hpp"
#include "core/sha256.hpp"
#include "support/fake_storage_server.hpp"

namespace {

using namespace audio::stems;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The system runner, recording the threads that start programs.
class WatchedRunner final : public platform::ProcessRunner {
 public:
  // The lock covers only the recording and is released before the program starts. Held during
  // run_process, it would block runs() and any_on() on the test's thread for as long as the
  // program lasts. Recording first also means that a program that fails to start is counted.
  core::Result<platform::ProcessOutput> run(const platform::Command& command) override {
    {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      programs.push_back(command.program);
    }
    return platform::run_process(command);
  }
  // Locks because the service's worker may be adding an entry at the same moment.
  std::size_t runs() const {
    std::lock_guard lock(mutex);
    return threads.size();
  }
  bool any_on(std::thread::id thread) const {
    std::lock_guard lock(mutex);
    return std::ranges::find(threads, thread) != threads.end();
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<stdfs::path> programs;
};

// Gives each test a temporary home and a runner shared with the service. The fixture keeps its own
// reference to the runner, so the counts can still be read after the service is destroyed.
class stem_service : public ::testing::Test {
 protected:
  // The limit bounds one separation. The tests with a hanging tool pass their own: a short one to
  // see it expire, a very long one to keep it out of the way.
  std::unique_ptr<service::StemService> make(std::chrono::milliseconds separation_limit = 30s) {
    service::StemServiceDependencies deps;
    deps.runner = runner;
    deps.separation_limit = separation_limit;
    return std::make_unique<service::StemService>(std::move(deps));
  }

  // Polls until the worker's start-up check has answered.
  static void settle(service::StemService& stems) {
    // After 20 seconds this gives up without a word, and the checks that follow in the test fail
    // instead of hanging. Responses polled here are thrown away, so call it before making
    // requests.
    const auto deadline = Clock::now() + 20s;
    while (stems.probing() && Clock::now() < deadline) {
      (void)stems.poll_responses();
      std::this_thread::sleep_for(2ms);
    }
  }

  // May return fewer responses than asked for when the 30 seconds run out, or more when one poll
  // brings several. Callers therefore check the size before they index.
  static std::vector<service::StemResponse> wait_for(service::StemService& stems, std::size_t count) {
    std::vector<service::StemResponse> all;
    const auto deadline = Clock::now() + 30s;
    while (all.size() < count && Clock::now() < deadline) {
      for (auto& response : stems.poll_responses()) all.push_back(std::move(response));
      std::this_thread::sleep_for(2ms);
    }
    return all;
  }

  // The same name gives the same path and so the same cache key; a test that needs a fresh
  // separation has to pass another name.
  stdfs::path song(const std::string& name = "song.wav") {
    const stdfs::path path = home.path() / "samples" / name;
    stdfs::create_directories(path.parent_path());
    test_support::write_file(path, "not audio, the fake tool never reads it");
    return path;
  }

  // A service whose installs come from `server`.
  service::StemServiceDependencies installing_from(const test_support::FakeStorageServer& server) {
    service::StemServiceDependencies deps;
    deps.runner = runner;
    // Copies the address rather than keeping a reference to the server, and builds a new setup on
    // each call.
    deps.install_setup = [base = server.base_url()] {
      install::InstallSetup setup;
      setup.cache_dir = platform::cache_dir();
      setup.base_url = base;
      return setup;
    };
    return deps;
  }

  // Gone: no such process, or one that has ended and only waits to be reaped
  // by whoever adopted it (a zombie runs nothing).
  static bool all_gone(const std::vector<int>& pids) {
    // Signal 0 delivers nothing and only asks whether the process can be signalled, so an error
    // counts as gone. An empty list gives true, which is why callers first check that they have
    // both pids.
    return std::ranges::all_of(pids, [](int pid) {
      if (::kill(pid, 0) != 0) return true;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      std::getline(stat, text);
      // The line reads like "42 (a) b) Z 1": the name in brackets may itself contain spaces and
      // brackets, so the search starts from the end. Here the last ')' is at 8, and the state
      // letter two places on, at 10, is Z, a zombie.
      const std::size_t end_of_name = text.rfind(')');
      return end_of_name != std::string::npos && text.size() > end_of_name + 2 && text[end_of_name + 2] == 'Z';
    });
  }

  test_support::TempHome home;
  std::shared_ptr<WatchedRunner> runner = std::make_shared<WatchedRunner>();
};

TEST_F(stem_service, WithoutAToolNothingIsProbedAndTheOfferIsDue) {
  auto stems = make();
  EXPECT_FALSE(stems->tool_available());
  EXPECT_TRUE(stems->needs_download());
  // The refusal comes straight back from the request, not later as a response.
  EXPECT_EQ(stems->request_stem_typed(song(), StemType::Vocals, 0).error().kind,
            demucs::StemErrorKind::DemucsNotInstalled);
  // Destroyed before counting, so nothing can be started after the check.
  stems.reset();
  EXPECT_EQ(runner->runs(), 0u);
}

TEST_F(stem_service, AnInstalledToolIsProbedOnceOnTheWorker) {
  stem_test::install_fake_tool();
  auto stems = make();
  // Until the worker has answered: no stems, and no offer either.
  EXPECT_FALSE(stems->needs_download());
  settle(*stems);
  EXPECT_TRUE(stems->tool_available());
  EXPECT_FALSE(stems->needs_download());
  // Stands for a screen asking on every frame: a hundred rounds of questions must not start
  // another probe.
  for (int frame = 0; frame < 100; ++frame) {
    (void)stems->needs_download();
    (void)stems->tool_available();
  }
  EXPECT_EQ(runner->runs(), 1u);
  // The one run was started by another thread, so the caller never waited for the tool.
  EXPECT_FALSE(runner->any_on(std::this_thread::get_id()));
  EXPECT_EQ(stem_test::record("help_runs"), "1");
}

TEST_F(stem_service, AToolFailingItsProbeCountsAsNotInstalled) {
  stem_test::install_fake_tool("help-fail");
  auto stems = make();
  settle(*stems);
  EXPECT_FALSE(stems->tool_available());
  // The file is in place but does not work, so a new download is offered, unlike the time before
  // the answer, when nothing is offered.
  EXPECT_TRUE(stems->needs_download());
}

TEST_F(stem_service, SeparatesMixesAndServesRepeatsFromTheCaches) {
  stem_test::install_fake_tool();
  auto stems = make();
  settle(*stems);
  const stdfs::path source = song();
  // Two layers: the outer result says that the request was accepted, the inner optional holds
  // audio only when it is already in memory. Empty means that a response will follow.
  ASSERT_FALSE(stems->request_stem_typed(source, StemType::NoVocals, 1).value().has_value());
  EXPECT_EQ(stems->separating_pad_value(), 1u);
  EXPECT_EQ(stems->separating_stem(), StemType::NoVocals);
  // A second pad asking for the same key sends nothing.
  ASSERT_FALSE(stems->request_stem_typed(source, StemType::NoVocals, 2).value().has_value());
  // The pad that asked first remains the one shown as separating.
  EXPECT_EQ(stems->separating_pad_value(), 1u);
  auto responses = wait_for(*stems, 1);
  ASSERT_EQ(responses.size(), 1u);
  ASSERT_TRUE(responses[0].result.has_value()) << responses[0].result.error().text();
  const playback::StemAudio& mixed = *responses[0].result;
  EXPECT_EQ(mixed.sample_rate, 44100u);
  EXPECT_EQ(mixed.channels, 2u);
  // One second of stereo: 44,100 frames of two samples, 88,200 in all.
  EXPECT_EQ(mixed.samples->size(), 2u * 44100u);
  // NoVocals is the sum of drums, bass and other. Drums alone give 0.2 further down, so the other
  // two add 0.7.
  EXPECT_NEAR(mixed.samples->front(), 0.9f, 1e-6);
  EXPECT_FALSE(stems->separating_pad_value().has_value());
  EXPECT_FALSE(stems->in_flight(source, StemType::NoVocals));
  EXPECT_TRUE(stems->contains(source, StemType::NoVocals));
  EXPECT_EQ(stem_test::record("runs"), "1");
  // The tool gets an empty input, so it cannot sit waiting for someone to type.
  EXPECT_EQ(stem_test::record("stdin"), "/dev/null");

  // From memory at once; another selection from the disk cache, no new run.
  EXPECT_TRUE(stems->request_stem_typed(source, StemType::NoVocals, 1).value().has_value());
  // This selection is not in memory, but the first run already left its stem on disk. The pad
  // therefore waits for a response, while no pad counts as separating.
  ASSERT_FALSE(stems->request_stem_typed(source, StemType::Drums, 3).value().has_value());
  EXPECT_TRUE(stems->waiting_pads().contains(3));
  EXPECT_FALSE(stems->separating_pad_value().has_value());
  responses = wait_for(*stems, 1);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_NEAR(responses[0].result.value().samples->front(), 0.2f, 1e-6);
  EXPECT_FALSE(stems->waiting_pads().contains(3));
  // Still one run of the tool for two different selections.
  EXPECT_EQ(stem_test::record("runs"), "1");

  const std::string log = test_support::read_file(stem_test::cache() / "velko_ml.log").value_or("");
  EXPECT_NE(log.find("=== Demucs output for \"" + source.string() + "\" ==="), std::string::npos) << log;
}

TEST_F(stem_service, ToolFaultsBecomeTheirErrors) {
  stem_test::install_fake_tool();
  auto stems = make();
  settle(*stems);
  struct Case {
    const char* mode;
    const char* file;
    demucs::StemErrorKind kind;
    std::string text_start;
  };
  const Case cases[] = {
      {"fail", "a.wav", demucs::StemErrorKind::DemucsFailed, "Demucs failed: fake demucs: separating "},
      {"three-files", "b.wav", demucs::StemErrorKind::OutputNotFound, "Output not found: "},
  };
  for (const Case& c : cases) {
    // The mode file lies beside the tool, so the change applies to the next run without a new
    // install or a new service. Each case also has its own source file, so no earlier result can
    // answer for it.
    stem_test::set_mode(c.mode);
    ASSERT_TRUE(stems->request_stem_typed(song(c.file), StemType::Other, 0).has_value());
    auto responses = wait_for(*stems, 1);
    ASSERT_EQ(responses.size(), 1u) << c.mode;
    ASSERT_FALSE(responses[0].result.has_value()) << c.mode;
    EXPECT_EQ(responses[0].result.error().kind, c.kind) << c.mode;
    EXPECT_TRUE(responses[0].result.error().text().starts_with(c.text_start)) << responses[0].result.error().text();
  }
  stem_test::set_mode("ok");
  // A deleted source, and stems that do not decode.
  const stdfs::path gone = song("gone.wav");
  // song() creates the file, and it is removed before the request. The request is still accepted;
  // the missing source is reported only in the response.
  stdfs::remove(gone);
  ASSERT_TRUE(stems->request_stem_typed(gone, StemType::Bass, 0).has_value());
  auto responses = wait_for(*stems, 1);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].result.error().text(), "Source not found: " + gone.string());
}

TEST_F(stem_service, ANameWithoutAStemIsRefusedBeforeTheToolRuns) {
  stem_test::install_fake_tool();
  auto stems = make();
  settle(*stems);
  // These bytes are not valid UTF-8. The file does exist, so the refusal is about its name and not
  // about a missing source.
  const stdfs::path odd = home.path() / "samples" / "\xff\xfe.wav";
  stdfs::create_directories(odd.parent_path());
  test_support::write_file(odd, "x");
  ASSERT_TRUE(stems->request_stem_typed(odd, StemType::Vocals, 0).has_value());
  auto responses = wait_for(*stems, 1);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].result.error().text(), "Invalid output: Invalid source filename");
  // record() gives an empty string when there is no such file: the tool was never started for a
  // separation.
  EXPECT_EQ(stem_test::record("runs"), "");
}

TEST_F(stem_service, ATimeOutKillsTheToolAndWhatItStarted) {
  stem_test::install_fake_tool("hang");
  // One second is enough for the hanging tool to run into the limit, while wait_for still allows
  // 30 for the response.
  auto stems = make(1s);
  settle(*stems);
  ASSERT_TRUE(stems->request_stem_typed(song(), StemType::Vocals, 0).has_value());
  auto responses = wait_for(*stems, 1);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].result.error().text(), "Separation timed out");
  const std::vector<int> pids = stem_test::recorded_pids();
  // The tool and the process it started. Without this check an empty list would pass all_gone and
  // prove nothing.
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(all_gone(pids));
}

TEST_F(stem_service, DestroyingMidRunKillsTheToolAndJoins) {
  stem_test::install_fake_tool("hang");
  // Half an hour keeps the time limit out of play, so only destroying the service can end the run.
  auto stems = make(30min);
  settle(*stems);
  ASSERT_TRUE(stems->request_stem_typed(song(), StemType::Vocals, 0).has_value());
  const auto deadline = Clock::now() + 20s;
  while (stem_test::recorded_pids().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Read only after waiting for both pids, since destroying the service earlier could miss the
  // child process this test is about.
  const std::vector<int> pids = stem_test::recorded_pids();
  ASSERT_EQ(pids.size(), 2u);
  const auto started = Clock::now();
  stems.reset();
  // The destructor has to kill the tool and join the worker; merely waiting for the run to end
  // would take far longer than two seconds.
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_TRUE(all_gone(pids));
}

TEST_F(stem_service, DownloadReportsAndTheirEnds) {
  test_support::FakeStorageServer server;
  server.set("/cli/latest.json", test_support::FakeRoute{.body = R"({"version":"1.0.2"})"});
  const std::string bundle = stem_test::bundle();
  server.set("/cli/1.0.2/demucs-cli-linux-x64.tar.gz", test_support::FakeRoute{.body = bundle});
  // A bare digest without a file name after it is accepted too.
  server.set("/cli/1.0.2/demucs-cli-linux-x64.tar.gz.sha256",
             test_support::FakeRoute{.body = core::sha256_hex(bundle)});
  service::StemServiceDependencies deps = installing_from(server);
  service::StemService stems(std::move(deps));
  EXPECT_TRUE(stems.needs_download());
  stems.start_download();
  // Set by start_download itself: poll_download has not been called yet, so no event from the
  // download has been taken in.
  EXPECT_TRUE(std::holds_alternative<download_status::FetchingVersion>(stems.download_status()));
  stems.start_download();  // one install at a time
  playback::DownloadPoll poll = playback::DownloadPoll::Running;
  const auto deadline = Clock::now() + 30s;
  while (poll == playback::DownloadPoll::Running && Clock::now() < deadline) {
    // Polling is what moves the status on. The deadline turns a stuck install into a failed check.
    poll = stems.poll_download();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(poll, playback::DownloadPoll::Completed);
  EXPECT_TRUE(std::holds_alternative<download_status::Complete>(stems.download_status()));
  // The same service sees the new tool straight away and need not be created again.
  EXPECT_TRUE(stems.tool_available());
  EXPECT_FALSE(stems.needs_download());
  // One manifest request in total shows that the second start_download began nothing.
  EXPECT_EQ(std::ranges::count(server.requested(), std::string("/cli/latest.json")), 1);

  EXPECT_TRUE(stems.uninstall().has_value());
  // Removal has to reset the known tool state as well, or the service would go on offering stems
  // without a tool.
  EXPECT_FALSE(stems.tool_available());
  EXPECT_TRUE(stems.needs_download());
}

TEST_F(stem_service, ADownloadThreadThatEndsSilentlyOrCannotStartIsAFailure) {
  service::StemServiceDependencies deps;
  deps.runner = runner;
  int launches = 0;
  // The first launch sends one event and ends. The sender was moved into the thread's function, so
  // it goes with the thread and the channel closes with neither Complete nor Failed sent. The
  // second launch yields no thread at all. `launches` is held by reference and therefore declared
  // before the service.
  deps.launch_download = [&](install::InstallSetup, install::EventSender events) -> core::Result<std::jthread> {
    if (++launches == 1) return std::jthread([events = std::move(events)] { events.send(download_event::FetchingVersion{}); });
    return core::fail("Failed to spawn stem-download thread");
  };
  deps.install_setup = [] { return install::InstallSetup{}; };
  service::StemService stems(std::move(deps));
  stems.start_download();
  playback::DownloadPoll poll = playback::DownloadPoll::Running;
  const auto deadline = Clock::now() + 10s;
  while (poll == playback::DownloadPoll::Running && Clock::now() < deadline) poll = stems.poll_download();
  EXPECT_EQ(poll, playback::DownloadPoll::Failed);
  // A closed channel without a final event has to become a failure, or the poll would report
  // Running for ever.
  EXPECT_EQ(std::get<download_status::Failed>(stems.download_status()).message, "Demucs download ended unexpectedly");
  stems.start_download();  // not blocked by the silent end
  EXPECT_EQ(std::get<download_status::Failed>(stems.download_status()).message,
            "Failed to start download: Failed to spawn stem-download thread");
  // A failed launch must not leave the service believing that a download is under way.
  EXPECT_FALSE(stems.download_running());
}

TEST_F(stem_service, DestroyingMidDownloadAbortsTheTransfer) {
  test_support::FakeStorageServer server;
  server.set("/cli/latest.json", test_support::FakeRoute{.body = R"({"version":"1.0.2"})"});
  // The body stops after 5,000 of 100,000 bytes, so the transfer never completes and no checksum
  // route is needed.
  server.set("/cli/1.0.2/demucs-cli-linux-x64.tar.gz",
             test_support::FakeRoute{.body = std::string(100'000, 'x'), .stall_after = 5000});
  service::StemServiceDependencies deps = installing_from(server);
  auto stems = std::make_unique<service::StemService>(std::move(deps));
  stems->start_download();
  // Makes sure that the transfer is really under way and hanging before the service is destroyed;
  // otherwise the test could pass without interrupting anything.
  ASSERT_TRUE(server.wait_for_stall(20s));
  const auto started = Clock::now();
  stems.reset();
  // The server is still holding the response back at this point, so a quick end can only come from
  // the service dropping the transfer.
  EXPECT_LT(Clock::now() - started, 2s);
  server.release_stalls();
}

TEST(stem_MemoryCache, LeastRecentlyUsedGoesFirst) {
  // Two samples at the given level are enough, since the test looks at which keys remain and not
  // at the sound.
  auto audio = [](float level) {
    return playback::StemAudio{std::make_shared<const std::vector<float>>(2, level), 44100, 2};
  };
  StemMemoryCache cache;
  // Keys 0 to 19 fill the cache exactly, with 0 the least recently used.
  for (int i = 0; i < 20; ++i) cache.insert(StemKey("/s/" + std::to_string(i) + ".wav", StemType::Drums), audio(i));
  // A hit keeps its stem; contains counts no use.
  ASSERT_TRUE(cache.get(StemKey("/s/0.wav", StemType::Drums)).has_value());
  EXPECT_TRUE(cache.contains(StemKey("/s/1.wav", StemType::Drums)));
  // The get made 0 recent and contains left 1 where it was, so 1 is now the oldest and makes room
  // for 20. The size stays at 20.
  cache.insert(StemKey("/s/20.wav", StemType::Drums), audio(20));
  EXPECT_TRUE(cache.contains(StemKey("/s/0.wav", StemType::Drums)));
  EXPECT_FALSE(cache.contains(StemKey("/s/1.wav", StemType::Drums)));
  EXPECT_EQ(cache.size(), 20u);
  // Replacing a key of a full cache also evicts the least recent other one.
  cache.insert(StemKey("/s/20.wav", StemType::Drums), audio(21));
  // The cache was full, so the oldest key, now 2, was dropped although the new audio only took the
  // place of the old: 20 - 1 = 19.
  EXPECT_EQ(cache.size(), 19u);
  // Paths compare by component.
  EXPECT_TRUE(cache.contains(StemKey("/s//20.wav", StemType::Drums)));
  // The stem is part of the key: the same song with another stem is another entry.
  EXPECT_FALSE(cache.contains(StemKey("/s/20.wav", StemType::Bass)));
}

TEST(stem_Types, Components) {
  // Copied into a vector because spans have no comparison of their own. The comparison includes
  // the order of the components.
  auto parts = [](StemType stem) {
    const std::span<const StemType> span = components(stem);
    return std::vector<StemType>(span.begin(), span.end());
  };
  EXPECT_EQ(parts(StemType::DrumsBass), (std::vector{StemType::Drums, StemType::Bass}));
  EXPECT_EQ(parts(StemType::Vocals), std::vector{StemType::Vocals});
  // All has no parts to mix, so callers must be ready for an empty list.
  EXPECT_TRUE(parts(StemType::All).empty());
  EXPECT_EQ(parts(StemType::NoVocals), (std::vector{StemType::Drums, StemType::Bass, StemType::Other}));
}

}  // namespace
