// Installing the stem tool from a fake storage server: the steps and their
// reports, every fault the server or the bundle can show, and that no failure
// touches a working install.
#include "audio/stems/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/stems/stem_tool_fixture.hpp"
#include "core/sha256.hpp"
#include "support/fake_storage_server.hpp"

namespace {

using namespace audio::stems;
using test_support::FakeRoute;
using test_support::FakeStorageServer;
namespace stdfs = std::filesystem;

// Runs whole installs against a local fake server and checks both the events they send and the
// files they leave. SetUp serves a good bundle, its checksum and a manifest; a test then changes a
// route or the setup and calls run_install, which returns the events as Reports. The version in
// this path has to match the one in the manifest, or the default install would ask for an archive
// the server does not have. The later suites call the record, manifest and removal functions
// directly, without a server.
constexpr const char* kArchivePath = "/cli/1.0.2/demucs-cli-linux-x64.tar.gz";

// The events of one finished install, in the order they were sent.
struct Reports {
  std::vector<DemucsDownloadEvent> events;

  // Looks at the final event only: null when there were no events or when the last one is of
  // another type. The pointer goes into `events`, so it is good only as long as this Reports
  // lives.
  template <typename E>
  const E* last() const {
    return events.empty() ? nullptr : std::get_if<E>(&events.back());
  }
  // Gives a readable text in every case, so it can be printed in an assertion even when the run
  // did not end in Failed.
  std::string failure() const {
    const auto* failed = last<download_event::Failed>();
    return failed != nullptr ? failed->message : "(no failure)";
  }
};

class stem_install : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_bundle(stem_test::bundle());
    server.set("/cli/latest.json", FakeRoute{.body = R"({"version":"1.0.2","x":1})"});
  }

  // Keeps `archive`, the bundle route and the checksum route in step. Without a checksum the true
  // digest is served, followed by two spaces and the file name. A given string is served as it
  // stands, even an empty one, because an optional holding an empty string still holds a value.
  void serve_bundle(const std::string& bytes, std::optional<std::string> checksum = std::nullopt) {
    archive = bytes;
    server.set(kArchivePath, FakeRoute{.body = bytes});
    server.set(std::string(kArchivePath) + ".sha256",
               FakeRoute{.body = checksum.value_or(core::sha256_hex(bytes) + "  demucs-cli-linux-x64.tar.gz\n")});
  }

  install::InstallSetup setup() {
    install::InstallSetup s;
    s.cache_dir = platform::cache_dir();
    s.base_url = server.base_url();
    s.runner = &runner;
    // Limits of a few seconds let the stalled transfer below end by itself instead of holding up
    // the test run.
    s.small_request = net::Limits{std::chrono::seconds(5), std::chrono::seconds(5), true};
    s.archive_request = net::Limits{std::chrono::seconds(5), std::chrono::seconds(2), false};
    return s;
  }

  // The install runs on the calling thread, and the events are read only after it returns. This
  // relies on run_download having finished its work by then and on sending never waiting for a
  // reader.
  Reports run_install(install::InstallSetup s) {
    auto [tx, rx] = core::channel<DemucsDownloadEvent>();
    install::run_download(s, tx);
    Reports run;
    while (auto event = rx.try_recv()) run.events.push_back(std::move(*event));
    return run;
  }
  Reports run_install() { return run_install(setup()); }

  stdfs::path install_dir() const { return demucs::install_dir(stem_test::cache()); }

  test_support::TempHome home;
  FakeStorageServer server;
  platform::SystemProcessRunner runner;
  std::string archive;
};

TEST_F(stem_install, ReportsEveryStepAndLeavesOnlyTheTool) {
  const Reports run = run_install();
  // Five is the shortest full run: version, start, one progress, extracting, complete. The checks
  // below count back from the end, and with fewer than three events size() - 3 would wrap round to
  // a huge index.
  ASSERT_GE(run.events.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<download_event::FetchingVersion>(run.events[0]));
  EXPECT_TRUE(std::holds_alternative<download_event::DownloadStarted>(run.events[1]));
  // With seven events this is index 4, the last progress before Extracting at 5 and Complete at 6.
  // It must have reached the full size of the archive.
  const auto& last_progress = std::get<download_event::Progress>(run.events[run.events.size() - 3]);
  EXPECT_EQ(last_progress.downloaded, archive.size());
  EXPECT_EQ(last_progress.total, archive.size());
  EXPECT_TRUE(std::holds_alternative<download_event::Extracting>(run.events[run.events.size() - 2]));
  const auto* complete = run.last<download_event::Complete>();
  ASSERT_NE(complete, nullptr) << run.failure();
  EXPECT_EQ(complete->executable, demucs::executable_path(stem_test::cache()));

  const auto info = install::read_version_info(install_dir());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (install::DemucsVersionInfo{"1.0.2", "x64", "linux", core::sha256_hex(archive)}));
  for (const char* leftover : {"demucs-bundle.tar.gz", "demucs-bundle.tar.gz.part", "bin.new", "bin.old"}) {
    EXPECT_FALSE(stdfs::exists(install_dir() / leftover)) << leftover;
  }
  // Read from the final tool folder: the whole install checks the tool once.
  EXPECT_EQ(stem_test::record("help_runs"), "1");
}

TEST_F(stem_install, AnUnusableManifestFallsBackToTheBuiltInVersion) {
  struct Case {
    const char* name;
    std::optional<FakeRoute> route;
  };
  // In each case the install must still complete from kArchivePath, so the built-in version has to
  // be 1.0.2 for this test to hold. When that version changes, the path must change with it.
  const Case cases[] = {
      {"unreachable", std::nullopt},
      {"html", FakeRoute{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"}},
      {"no version", FakeRoute{.body = "{}"}},
      {"unsafe version", FakeRoute{.body = R"({"version":"../x"})"}},
      {"repeated version", FakeRoute{.body = R"({"version":"1.0.2","version":"2"})"}},
  };
  for (const Case& c : cases) {
    if (c.route) {
      server.set("/cli/latest.json", *c.route);
    } else {
      server.remove("/cli/latest.json");
    }
    const Reports run = run_install();
    EXPECT_NE(run.last<download_event::Complete>(), nullptr) << c.name << ": " << run.failure();
  }
  const auto requested = server.requested();
  // The server counts over all five runs, so this means one archive request per run and no
  // repeats.
  EXPECT_EQ(std::ranges::count(requested, std::string(kArchivePath)), 5);
}

TEST_F(stem_install, ServerFaultsGiveTheirTexts) {
  struct Case {
    const char* name;
    FakeRoute archive_route;
    std::string expected_start;
  };
  // "cut" and "stalled" both break off halfway through the body, after the response has begun, and
  // so give a read error rather than a status. The redirect names a host under .invalid, a domain
  // reserved never to resolve; the expected text shows that the address itself is refused.
  const Case cases[] = {
      {"404", FakeRoute{.status = 404, .body = "gone"}, "Download failed with status: 404 Not Found"},
      {"cut", FakeRoute{.body = archive, .cut_after = archive.size() / 2}, "Read error: "},
      {"stalled", FakeRoute{.body = archive, .stall_after = archive.size() / 2}, "Read error: "},
      {"redirect off this machine", FakeRoute{.redirect_to = "http://storage.example.invalid/a.tar.gz"},
       "Failed to download: URL not allowed: http://storage.example.invalid/a.tar.gz"},
  };
  for (const Case& c : cases) {
    // Only the archive route changes. The manifest and checksum from SetUp stay good, so the
    // failure comes from the archive download.
    server.set(kArchivePath, c.archive_route);
    const Reports run = run_install();
    EXPECT_TRUE(run.failure().starts_with(c.expected_start)) << c.name << ": " << run.failure();
  }
  // Lets go of the response the server still holds back from the "stalled" case.
  server.release_stalls();
  EXPECT_FALSE(stdfs::exists(install_dir() / "bin"));
}

TEST_F(stem_install, NoAnnouncedLengthReportsATotalOfZero) {
  server.set(kArchivePath, FakeRoute{.body = archive, .no_length = true});
  const Reports run = run_install();
  ASSERT_NE(run.last<download_event::Complete>(), nullptr) << run.failure();
  for (const auto& event : run.events) {
    if (const auto* progress = std::get_if<download_event::Progress>(&event)) {
      // Zero means that the total is unknown, so whoever shows the progress must not divide by it.
      EXPECT_EQ(progress->total, 0u);
    }
  }
}

// Every failure after a working install leaves it byte for byte.
TEST_F(stem_install, NoFailureTouchesAWorkingInstall) {
  ASSERT_NE(run_install().last<download_event::Complete>(), nullptr);
  // No bundle contains this file, so it survives only while the tool folder has not been replaced.
  test_support::write_file(stem_test::tool_folder() / "marker", "kept");
  const std::string version_json = test_support::read_file(install_dir() / "version.json").value();
  const std::string tool_bytes = test_support::read_file(stem_test::tool_folder() / "demucs").value();

  struct Case {
    const char* name;
    std::string bundle;
    std::optional<std::string> checksum;  // none: the bundle's own
    std::string expected_start;
  };
  const std::string good = stem_test::bundle();
  const std::string not_gzip = "this is not a gzip stream";
  const std::string no_tool = test_support::tar_gz({{"other/readme", test_support::TarEntry::Kind::File, "hi"}});
  // The first four serve a good bundle with a wrong or unusable checksum; an empty or blank one
  // must fail and not count as "no checksum to compare". The last three come with their own true
  // digest, so they pass that check and fail later: while unpacking, while looking for the tool,
  // and while running it.
  const Case cases[] = {
      {"zero checksum", good, std::string(64, '0'), "Checksum verification failed"},
      {"empty checksum", good, std::string(), "Checksum verification failed"},
      {"blank checksum", good, std::string(" \n\t\u00a0\n"), "Checksum verification failed"},
      {"html checksum", good, std::string("<html>404</html>"), "Checksum verification failed"},
      {"not gzip", not_gzip, std::nullopt, "tar extraction failed: "},
      {"no tool inside", no_tool, std::nullopt, "Failed to verify demucs: "},
      {"tool fails --help", stem_test::bundle("help-fail"), std::nullopt, "Demucs executable verification failed"},
  };
  for (const Case& c : cases) {
    // All cases run against the same working install, so damage done by one would also show in
    // those after it.
    serve_bundle(c.bundle, c.checksum);
    const Reports run = run_install();
    EXPECT_TRUE(run.failure().starts_with(c.expected_start)) << c.name << ": " << run.failure();
    EXPECT_EQ(test_support::read_file(stem_test::tool_folder() / "marker"), "kept") << c.name;
    EXPECT_EQ(test_support::read_file(install_dir() / "version.json"), version_json) << c.name;
    EXPECT_EQ(test_support::read_file(stem_test::tool_folder() / "demucs"), tool_bytes) << c.name;
    EXPECT_FALSE(stdfs::exists(install_dir() / "bin.new")) << c.name;
  }
  // An upper-case digest followed by the file name matches.
  std::string upper = core::sha256_hex(good);
  // The parameter is an unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  serve_bundle(good, upper + "  demucs-cli-linux-x64.tar.gz");
  const Reports run = run_install();
  EXPECT_NE(run.last<download_event::Complete>(), nullptr) << run.failure();
  // The counterpart to the cases above: a successful install replaces the whole folder, and the
  // marker goes with it.
  EXPECT_FALSE(stdfs::exists(stem_test::tool_folder() / "marker"));
}

TEST_F(stem_install, NoCacheFolderFailsBeforeAnyDownload) {
  install::InstallSetup s = setup();
  s.cache_dir.reset();
  const Reports run = run_install(s);
  EXPECT_EQ(run.failure(), "Failed to get cache dir: Cache error: Could not find cache dir");
  // The missing folder has to be noticed before the archive is asked for.
  EXPECT_EQ(std::ranges::count(server.requested(), std::string(kArchivePath)), 0);
}

TEST_F(stem_install, AStopEndsAStalledDownloadAtOnce) {
  server.set(kArchivePath, FakeRoute{.body = archive, .stall_after = 1000});
  std::stop_source stop;
  install::InstallSetup s = setup();
  // With limits of ten minutes, no time-out can end this download early; only the stop request
  // can.
  s.archive_request = net::Limits{std::chrono::seconds(600), std::chrono::seconds(600), false};
  s.stop = stop.get_token();
  // Stops only once the server has begun to stall, or after ten seconds without a stall. It uses
  // `server` and `stop` by reference, which works because the jthread is declared after both and
  // so joins before they go.
  std::jthread stopper([&] {
    server.wait_for_stall(std::chrono::seconds(10));
    stop.request_stop();
  });
  const Reports run = run_install(s);
  EXPECT_EQ(run.failure(), "Failed to download: Download cancelled");
  server.release_stalls();
}

TEST(stem_install_Records, VersionRecordForms) {
  // Keys may come in any order, and the unknown "extra" is ignored.
  const auto object = install::parse_version_info(R"({"os":"linux","checksum":"ab","version":"1","architecture":"x64","extra":1})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(*object, (install::DemucsVersionInfo{"1", "x64", "linux", "ab"}));
  // The older-looking list form goes by position: version, architecture, os. With only three items
  // the checksum stays empty.
  const auto three = install::parse_version_info(R"(["1","x64","linux"])");
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->checksum, "");
  // The architecture is missing here; in the next line a key appears twice. Both are refused
  // rather than filled in or resolved by picking one.
  EXPECT_FALSE(install::parse_version_info(R"({"version":"1","os":"linux"})").has_value());
  EXPECT_FALSE(install::parse_version_info(R"({"version":"1","version":"2","architecture":"x","os":"y"})").has_value());
  EXPECT_FALSE(install::parse_version_info("not json").has_value());
  const install::DemucsVersionInfo info{"1.0.2", "x64", "linux", "ff"};
  // The exact text is fixed: this key order, two spaces of indent and no final line break. The
  // next check reads the same text back.
  EXPECT_EQ(install::version_info_json(info),
            "{\n  \"version\": \"1.0.2\",\n  \"architecture\": \"x64\",\n  \"os\": \"linux\",\n  \"checksum\": \"ff\"\n}");
  EXPECT_EQ(install::parse_version_info(install::version_info_json(info)).value(), info);
}

TEST(stem_install_Records, ManifestVersions) {
  // Both an object and a one-item list are accepted, and a version may contain '-' and '+'.
  EXPECT_EQ(install::parse_latest_manifest(R"({"version":"2.1.0-beta+3","notes":"x"})").value(), "2.1.0-beta+3");
  EXPECT_EQ(install::parse_latest_manifest(R"(["1.0.3"])").value(), "1.0.3");
  // Refused are path separators, an empty version, a leading dot, a number in place of a string,
  // an empty list and text that is not JSON.
  for (const char* bad : {R"({"version":"../x"})", R"({"version":""})", R"({"version":"a/b"})", R"({"version":".1"})",
                          R"({"version":1})", "[]", "<html>"}) {
    EXPECT_FALSE(install::parse_latest_manifest(bad).has_value()) << bad;
  }
  // The pieces join to an object whose version is 65 letters long. Every letter is allowed, so
  // only the length can be the reason.
  EXPECT_FALSE(install::parse_latest_manifest(R"({"version":")" + std::string(65, 'a') + "\"}").has_value());
}

// Refuses every removal with "permission denied" and inherits all other file operations, which
// gives a failure that does not depend on the rights of the user running the tests.
class FailingRemoval final : public fs::FileSystem {
 public:
  std::error_code remove_all(const std::filesystem::path&) const override {
    return std::make_error_code(std::errc::permission_denied);
  }
};

TEST(stem_install_Removal, RemovesTheFolderOrSaysWhyNot) {
  test_support::TempHome home;
  EXPECT_TRUE(install::uninstall_demucs(platform::cache_dir()).has_value());  // nothing installed
  stem_test::install_fake_tool();
  auto refused = install::uninstall_demucs(platform::cache_dir(), FailingRemoval());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("Cache error: Failed to remove demucs: ")) << refused.error().message();
  // The same folder goes once the ordinary file system is used, so the refused attempt must not
  // have left it in a state that blocks a second try.
  EXPECT_TRUE(install::uninstall_demucs(platform::cache_dir()).has_value());
  EXPECT_FALSE(stdfs::exists(demucs::install_dir(stem_test::cache())));
  EXPECT_EQ(install::uninstall_demucs(std::nullopt).error().message(), "Cache error: Could not find cache dir");
}

}  // namespace
