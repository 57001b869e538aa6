/*
 * Runs the real download, digest check, version probe and rename against a fake storage server,
 * with a temporary home whose installed program is a small shell script. A test sets the server's
 * routes, calls the installer or the flow above it, then compares the program's bytes, the listing
 * of its folder and the server's request log. Releases are shell scripts too, because the
 * installer starts the downloaded file and reads the version it prints. Routes and files last for
 * a whole test, so loops over cases must reset what an earlier round changed.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <chrono>
#include <algorithm>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "core/sha256.hpp"
#include "support/fake_storage_server.hpp"
#include "support/job_starters.hpp"
#include "support/temp_home.hpp"
#include "update/executable.hpp"
#include "update/jobs.hpp"
#include "update/self_update.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeRoute;
using test_support::FakeStorageServer;
using test_support::TempHome;
namespace stdfs = std::filesystem;

// Failed installs are recognised by these exact bytes still being in place, so no release in the
// tests may have the same text.
const std::string kOldProgram = "#!/bin/sh\necho velko-sampler v0.16.0\n";

std::string script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

// The fixed seed gives the same bytes on every run. n must be at least 1, because the first byte
// is overwritten.
std::string random_bytes(std::size_t n) {
  std::mt19937 generator(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  bytes[0] = '\x7f';  // nothing a shell would take for a script
  return bytes;
}

// Directory order is unspecified, so the names are sorted before a comparison. Names with a
// leading dot are listed as well, which is how a staged file left behind shows up.
std::vector<std::string> folder_names(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class self_update_test : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so bin() and executable() already have a
  // home to point into.
  self_update_test() {
    stdfs::create_directories(bin());
    test_support::write_file(executable(), kOldProgram);
    stdfs::permissions(executable(), stdfs::perms(0755));
  }

  // Holds nothing but the executable at the start. The update cache goes to a sibling folder, so
  // writing it does not disturb the listing that expect_untouched compares.
  stdfs::path bin() const { return home.path() / "bin"; }
  stdfs::path executable() const { return bin() / "velko-sampler"; }
  // The version is written without a leading v, and the platform tag comes from the code under
  // test, so the path fits whatever machine runs the tests.
  static std::string release_path(std::string_view version = "0.17.0") {
    return fmt::format("/releases/velko-sampler-{}-{}", version, update::platform_tag());
  }

  // A release and its digest file on the server.
  void publish(const std::string& program, std::optional<std::string> digest_file = std::nullopt,
               std::string_view manifest_version = "0.17.0") {
    // The manifest's version is independent of the release path. A test can announce "v0.17.0" or
    // "0.16.0" while the files stay under 0.17.0.
    server.set("/releases/latest.json",
               FakeRoute{.body = fmt::format(R"({{"version":"{}","released":"2025-06-01"}})", manifest_version)});
    server.set(release_path(), FakeRoute{.body = program});
    // The default body is the digest, two spaces and a file name, so each ordinary install also
    // shows that only the first word is compared. A given digest_file replaces the whole body,
    // name included.
    server.set(release_path() + ".sha256",
               FakeRoute{.body = digest_file.value_or(core::sha256_hex(program) + "  velko-sampler-0.17.0\n")});
  }

  // Builds a new set on each call, so a test can change one field without affecting the next case.
  // The result refers to the fixture and must not outlive it.
  update::InstallOptions options() const {
    update::InstallOptions o;
    o.check.storage_base_url = server.base_url();
    o.check.time_limit = 2s;
    o.check.cache_file = home.path() / "config" / "update_cache.json";
    o.download_time_limit = 2s;
    // Bounds the case whose release sleeps for a minute; the "within 2 s" in that case's expected
    // message comes from this value.
    o.probe_time_limit = 2s;
    // Directs the install at the script in the temporary home. The path is worked out when the
    // installer asks for it, through the captured fixture.
    o.executable = [this]() -> core::Result<stdfs::path> { return executable(); };
    // A real runner, so the downloaded script is actually started and its exit status, signal and
    // output are genuine.
    o.runner = std::make_shared<platform::SystemProcessRunner>();
    return o;
  }

  // Checks two things: the old bytes are still there, and no staged file remains beside them.
  // Comparing the bytes alone would miss leftovers.
  void expect_untouched() const {
    EXPECT_EQ(test_support::read_file(executable()), kOldProgram);
    EXPECT_EQ(folder_names(bin()), std::vector<std::string>{"velko-sampler"});
  }

  TempHome home;
  FakeStorageServer server;
};

TEST_F(self_update_test, AVerifiedReleaseReplacesTheExecutable) {
  const std::string release = script("echo velko-sampler v0.17.0");
  // No v, one v and two must all lead to the same release path, since the server has the files
  // only there.
  for (const std::string_view version : {"0.17.0", "v0.17.0", "vv0.17.0"}) {
    SCOPED_TRACE(version);
    // Puts the old program back, otherwise the second and third rounds would pass on the file
    // installed by the first.
    test_support::write_file(executable(), kOldProgram);
    publish(release);
    ASSERT_TRUE(update::download_and_replace_binary(version, options()));
    EXPECT_EQ(test_support::read_file(executable()), release);
    // The mask keeps the set-id and sticky bits as well as the nine ordinary ones, so the mode
    // must be exactly 0755.
    EXPECT_EQ(stdfs::status(executable()).permissions() & stdfs::perms::all, stdfs::perms(0755));
    EXPECT_EQ(folder_names(bin()), std::vector<std::string>{"velko-sampler"});
    // The digest is asked for before the release.
    const std::vector<std::string> requested = server.requested();
    // Stops the test here if the log is too short, because size() - 2 would wrap around for an
    // unsigned size below 2.
    ASSERT_GE(requested.size(), 2u);
    EXPECT_EQ(requested[requested.size() - 2], release_path() + ".sha256");
    EXPECT_EQ(requested.back(), release_path());
  }
}

// Each row spoils one thing and names the message expected for it. Whatever the stage of the
// failure, the old program must remain and the staged file must be gone.
TEST_F(self_update_test, ABadReleaseLeavesTheExecutableAndNothingBesideIt) {
  const std::string good = script("echo velko-sampler v0.17.0");
  const std::string digest = core::sha256_hex(good);
  // The digest comparison is case-sensitive: the same digest in capitals counts as a mismatch,
  // although it stands for the same number.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string noise = random_bytes(4096);
  struct Case {
    std::string name;
    std::optional<FakeRoute> release;
    std::optional<FakeRoute> digest_file;  // none: the right digest of `release`
    bool no_digest_file = false;
    std::string message;  // the error's outermost message begins so
  };
  // Rows that leave digest_file empty get the correct digest of their own body, so they pass the
  // checksum and fail later. The random bytes, for example, match their digest and fail only when
  // they are run. A digest with a control character must appear quoted and escaped in the message,
  // while plain text appears as it is.
  const std::vector<Case> cases = {
      {"zero digest", FakeRoute{.body = good}, FakeRoute{.body = std::string(64, '0')}, false,
       fmt::format("Checksum verification failed: expected {}, got {}", std::string(64, '0'), digest)},
      {"upper-case digest", FakeRoute{.body = good}, FakeRoute{.body = upper + "\n"}, false,
       fmt::format("Checksum verification failed: expected {}, got {}", upper, digest)},
      {"empty digest file", FakeRoute{.body = good}, FakeRoute{.body = " \n\t"}, false,
       "Checksum file did not contain a SHA256 hash"},
      {"digest with a control character", FakeRoute{.body = good}, FakeRoute{.body = "ab\x1b[2J"}, false,
       "Checksum verification failed: expected \"ab\\u{1b}[2J\", got "},
      {"no digest file", FakeRoute{.body = good}, std::nullopt, true, "Checksum download failed: 404 Not Found"},
      {"digest server error", FakeRoute{.body = good}, FakeRoute{.status = 500}, false,
       "Checksum download failed: 500 Internal Server Error"},
      {"no release", std::nullopt, FakeRoute{.body = digest}, false, "Download failed: 404 Not Found"},
      {"random bytes", FakeRoute{.body = noise}, std::nullopt, false,
       "Failed to run downloaded binary for version verification"},
      {"no v", FakeRoute{.body = script("echo velko-sampler 0.17.0")}, std::nullopt, false,
       "Downloaded binary version mismatch: expected v0.17.0, got \"velko-sampler 0.17.0\""},
      {"odd output", FakeRoute{.body = script("printf 'v0.17.0x\\n\\033[2J'")}, std::nullopt, false,
       "Downloaded binary version mismatch: expected v0.17.0, got \"v0.17.0x\\n\\u{1b}[2J\""},
      {"exit 3", FakeRoute{.body = script("echo velko-sampler v0.17.0; exit 3")}, std::nullopt, false,
       "Downloaded binary failed version check with status exit status: 3"},
      {"killed", FakeRoute{.body = script("kill -9 $$")}, std::nullopt, false,
       "Downloaded binary failed version check with status signal: 9"},
      {"hangs", FakeRoute{.body = script("sleep 60")}, std::nullopt, false,
       "Downloaded binary did not answer --version within 2 s"},
      {"body shorter than its length", FakeRoute{.body = good, .cut_after = 10}, std::nullopt, false,
       "Failed to read response"},
      {"connection cut", FakeRoute{.body = noise, .no_length = true, .cut_after = 1000}, std::nullopt, false,
       "Failed to read response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/releases/latest.json", FakeRoute{.body = R"({"version":"0.17.0","released":"x"})"});
    // Routes survive from one row to the next, so a row without a release has to remove the one
    // set by the row before it.
    if (c.release) {
      server.set(release_path(), *c.release);
    } else {
      server.remove(release_path());
    }
    if (c.no_digest_file) {
      server.remove(release_path() + ".sha256");
    } else {
      // Reads the release's body when the row has no digest of its own. A row without a release
      // must therefore give a digest_file or set no_digest_file, as "no release" does.
      server.set(release_path() + ".sha256",
                 c.digest_file ? *c.digest_file : FakeRoute{.body = core::sha256_hex(c.release->body) + "  x\n"});
    }
    const auto installed = update::download_and_replace_binary("0.17.0", options());
    ASSERT_FALSE(installed);
    // Only the beginning is compared, because some rows leave out a changing tail such as the
    // digest after "got". The full chain of causes is printed on failure.
    EXPECT_TRUE(installed.error().message().starts_with(c.message)) << installed.error().full_message();
    expect_untouched();
  }
}

TEST_F(self_update_test, AMissingDigestFileMeansTheReleaseIsNeverFetched) {
  // The release is available, so its absence from the log means that it was not requested, not
  // that it could not be found.
  server.set(release_path(), FakeRoute{.body = script("echo velko-sampler v0.17.0")});
  ASSERT_FALSE(update::download_and_replace_binary("0.17.0", options()));
  // The whole log is compared, which also shows that this call does not read the manifest: the
  // version comes from the caller.
  EXPECT_EQ(server.requested(), std::vector<std::string>{release_path() + ".sha256"});
}

TEST_F(self_update_test, ReleasesLargerThanTheLimitAreRefusedWhetherAnnouncedOrNot) {
  // The padding is one long shell comment. The program has a matching digest and would print the
  // right version, so its size is the only ground for refusal.
  const std::string big = script("echo velko-sampler v0.17.0") + std::string(5000, '#');
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    // With a length the excess is known before the body arrives; without one it shows only as the
    // bytes are counted. Both ways must end in the same message.
    server.set(release_path(), FakeRoute{.body = big, .no_length = !announced});
    server.set(release_path() + ".sha256", FakeRoute{.body = core::sha256_hex(big)});
    update::InstallOptions o = options();
    o.max_release_bytes = 4096;
    const auto installed = update::download_and_replace_binary("0.17.0", o);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "Download failed");
    expect_untouched();
  }
}

TEST_F(self_update_test, ASlowReleaseEndsAtTheTimeLimit) {
  const std::string good = script("echo velko-sampler v0.17.0");
  // The server sends the start of the body and then stalls, so the transfer can end only through
  // the client's time limit.
  server.set(release_path(), FakeRoute{.body = good, .stall_after = 5});
  server.set(release_path() + ".sha256", FakeRoute{.body = core::sha256_hex(good)});
  update::InstallOptions o = options();
  o.download_time_limit = 300ms;
  const auto installed = update::download_and_replace_binary("0.17.0", o);
  // Comes before the assertions, since a failing ASSERT leaves the test at once and the server
  // would still be holding the stalled reply.
  server.release_stalls();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Failed to read response") << installed.error().full_message();
  expect_untouched();
}

// Replaces one file operation at a time with a refusal. From "write" onwards a staged file already
// exists, so these rows also check that it is removed again.
TEST_F(self_update_test, RefusedFileOperationsLeaveTheExecutable) {
  publish(script("echo velko-sampler v0.17.0"));
  // The replaced functions hold a reference to this value, so it has to outlive every install made
  // in the loop.
  const auto refuse = std::make_error_code(std::errc::permission_denied);
  struct Case {
    std::string name;
    std::function<void(update::InstallFiles&)> break_it;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"create", [&](update::InstallFiles& f) { f.create_staged = [&](const stdfs::path&) -> std::expected<core::UniqueFd, std::error_code> { return std::unexpected(refuse); }; },
       "Failed to write downloaded binary"},
      {"write", [&](update::InstallFiles& f) { f.write = [&](int, std::string_view) { return refuse; }; },
       "Failed to write downloaded binary"},
      {"sync", [&](update::InstallFiles& f) { f.sync = [&](int) { return refuse; }; },
       "Failed to write downloaded binary"},
      {"mode", [&](update::InstallFiles& f) { f.set_mode = [&](int, std::uint32_t) { return refuse; }; },
       "Failed to set executable permissions"},
      {"rename", [&](update::InstallFiles& f) { f.rename = [&](const stdfs::path&, const stdfs::path&) { return refuse; }; },
       "Failed to install new binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each row, so that the operation broken by one row works again in the next
    // and each message belongs to a single failure.
    update::InstallOptions o = options();
    c.break_it(o.files);
    const auto installed = update::download_and_replace_binary("0.17.0", o);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), c.message);
    expect_untouched();
  }
}

TEST_F(self_update_test, TheStagedFileIsNewPrivateAndNamedAfterTheExecutable) {
  publish(script("echo velko-sampler v0.17.0"));
  update::InstallOptions o = options();
  // A fixed clock makes the staged name predictable: its suffix is this count of nanoseconds,
  // 1750000000123456789.
  o.check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'750'000'000'123'456'789)); };
  std::optional<stdfs::path> seen;
  // The wrappers below record or inspect and then pass the call on to these functions, so the
  // install still works on real files.
  const update::InstallFiles real = update::system_install_files();
  o.files.create_staged = [&](const stdfs::path& path) {
    seen = path;
    return real.create_staged(path);
  };
  o.files.set_mode = [&](int fd, std::uint32_t mode) {
    // Looks at the file just before its mode is changed. Until then it must be 0600, readable and
    // writable by its owner alone; the mask drops the file type bits.
    struct stat before {};
    ::fstat(fd, &before);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    return real.set_mode(fd, mode);
  };
  ASSERT_TRUE(update::download_and_replace_binary("0.17.0", o));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, bin() / ".velko-sampler.download-1750000000123456789");

  // A file already at the staged path is never written through.
  test_support::write_file(*seen, "someone else's");
  // The clock has not moved, so the second install picks the same staged path and must fail on the
  // file planted there. expect_untouched would not fit, since its listing allows no second file in
  // the folder.
  test_support::write_file(executable(), kOldProgram);
  const auto installed = update::download_and_replace_binary("0.17.0", o);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Failed to write downloaded binary");
  EXPECT_EQ(test_support::read_file(executable()), kOldProgram);
}

TEST_F(self_update_test, NamesAndAddresses) {
  EXPECT_EQ(update::release_binary_url("https://s.invalid", "vv0.17.0"),
            "https://s.invalid/releases/velko-sampler-0.17.0-" + update::platform_tag());
  EXPECT_TRUE(update::platform_tag() == "linux-x64" || update::platform_tag() == "linux-arm64" ||
              update::platform_tag().starts_with("macos-"));
  EXPECT_EQ(update::staged_file_name("/a/velko", 5), ".velko.download-5");
  // A file name that is not valid UTF-8 is not carried over; the fixed name velko-sampler is used
  // in its place.
  EXPECT_EQ(update::staged_file_name("/a/\xff", 5), ".velko-sampler.download-5");
  // Leading blanks are skipped and the word ends at the next blank, so "  abc  name" gives "abc".
  // Blanks alone give no word at all, which the installer reports as a file without a hash.
  EXPECT_EQ(update::digest_word("  abc  name\n"), "abc");
  EXPECT_EQ(update::digest_word(" \n"), std::nullopt);
}

TEST_F(self_update_test, WhereTheProgramCannotBeFetchedSafelyNothingIsAsked) {
  update::InstallOptions o = options();
  // A plain http address on another host is turned down with its own message, before any question
  // of whether the host answers.
  o.check.storage_base_url = "http://storage.example.invalid";
  auto installed = update::download_and_replace_binary("0.17.0", o);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Refusing to download a program over plain http");

  o = options();
  // The text after the patch number makes this an invalid version, so it is refused and does not
  // end up in a URL.
  installed = update::download_and_replace_binary("0.17.0;rm", o);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Failed to parse manifest");

  // With a good release on the server, the executable's path is the only thing that can fail in
  // the two installs below.
  publish(script("echo velko-sampler v0.17.0"));
  o.executable = []() -> core::Result<stdfs::path> { return core::fail("Failed to get current exe path"); };
  installed = update::download_and_replace_binary("0.17.0", o);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Failed to get current exe path");
  // A bare file name has an empty parent path, so there is no folder in which to stage the
  // download.
  o.executable = []() -> core::Result<stdfs::path> { return stdfs::path("velko-sampler"); };
  installed = update::download_and_replace_binary("0.17.0", o);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Failed to determine executable directory");
  expect_untouched();
}

TEST(update_executable, IsTheFileThisProcessRuns) {
  const core::Result<stdfs::path> path = update::running_executable();
  ASSERT_TRUE(path) << path.error().report();
  // Compares the identity of the files and not their spelling, so a path through a symbolic link
  // would pass too.
  EXPECT_TRUE(stdfs::equivalent(*path, "/proc/self/exe"));
}

// The console command and the background job.

class self_update_flow : public self_update_test {
 protected:
  // The flag is captured by value, because the callback is called after this function has
  // returned.
  update::SelfUpdateOptions flow_options(bool bundle = false) const {
    return update::SelfUpdateOptions{.install = options(), .in_app_bundle = [bundle] { return bundle; }};
  }
  // Waits for the first event only. The 30 s are well above the fixture's own limits, and on a
  // timeout an empty event is returned so that the test fails without reading a missing value.
  update::UpdateEvent one_event(update::SelfUpdateOptions o) {
    update::UpdateReceiver rx = update::spawn_self_update(std::move(o));
    auto event = rx.recv_timeout(30s);
    EXPECT_TRUE(event);
    return event ? *event : update::UpdateEvent{};
  }
};

TEST_F(self_update_flow, TheConsoleCommandPrintsEachStep) {
  publish(script("echo velko-sampler v0.17.0"), std::nullopt, "v0.17.0");
  std::ostringstream out;
  ASSERT_TRUE(update::self_update(out, flow_options()));
  EXPECT_EQ(out.str(),
            "Checking for updates...\nDownloading v0.17.0...\n\nUpdated successfully to v0.17.0\n"
            "Please restart velko-sampler to use the new version.\n");
  // The cache keeps the version as the manifest spelled it, with its v. A missing file reads as
  // empty text and fails the comparison.
  EXPECT_TRUE(test_support::read_file(home.path() / "config" / "update_cache.json")
                  .value_or("")
                  .ends_with(R"(,"latest_version":"v0.17.0"})"));

  // The manifest now names the running version, so the command stops after the check even though a
  // different release is on the server.
  publish(script("echo velko-sampler v0.17.0"), std::nullopt, "0.16.0");
  out.str("");
  ASSERT_TRUE(update::self_update(out, flow_options()));
  EXPECT_EQ(out.str(), "Checking for updates...\n\nAlready running the latest version (v0.16.0)\n");

  server.remove("/releases/latest.json");
  out.str("");
  const auto failed = update::self_update(out, flow_options());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to fetch release info: 404 Not Found");
}

TEST_F(self_update_flow, InsideTheBundleNothingIsAsked) {
  std::ostringstream out;
  // The console command treats the bundle as a success with advice to the user, while the
  // background job below reports the same situation as UpdateFailed.
  ASSERT_TRUE(update::self_update(out, flow_options(true)));
  EXPECT_EQ(out.str(),
            "\nRunning inside Velko Zuzuzir.app bundle.\nPlease use the app's 'Check for Updates' menu instead.\n\n"
            "Alternatively, download the latest version from:\n  https://velko-zuzuzir.invalid/download\n");
  EXPECT_EQ(one_event(flow_options(true)),
            (update::UpdateEvent{update::UpdateEvent::UpdateFailed{
                "In-app updates not supported in app bundle. Use 'Check for Updates' from the app menu."}}));
  EXPECT_TRUE(server.requested().empty());
  expect_untouched();
}

TEST_F(self_update_flow, TheBackgroundJobReportsOnce) {
  using E = update::UpdateEvent;
  const std::string release = script("echo velko-sampler v0.17.0");
  publish(release, std::nullopt, "v0.17.0");
  EXPECT_EQ(one_event(flow_options()), (E{E::UpdateComplete{"v0.17.0"}}));
  EXPECT_EQ(test_support::read_file(executable()), release);

  test_support::write_file(executable(), kOldProgram);
  publish(release, std::nullopt, "0.16.0");
  // Having nothing to install also counts as completion. The old program written above must
  // survive both this run and the next, which the last check of the test confirms.
  EXPECT_EQ(one_event(flow_options()), (E{E::UpdateComplete{"0.16.0"}}));

  publish(release, std::string(64, '0'));
  // Kept in a variable because get_if returns a pointer into it.
  const E event = one_event(flow_options());
  const auto* failed = std::get_if<E::UpdateFailed>(&event.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with("Checksum verification failed")) << failed->message;
  expect_untouched();
}

TEST_F(self_update_flow, AJobThatCannotStartStillAnswers) {
  // The inner scope confines the refusing starter to the spawn call; the normal one is back before
  // the event is read.
  update::UpdateReceiver rx = [&] {
    const test_support::ScopedJobStarter refusing(update::jobs(), test_support::refuse_thread_start);
    return update::spawn_self_update(flow_options());
  }();
  // Does not wait: no thread was started, so the failure must already be in the channel when the
  // spawn call returns.
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  const auto* failed = std::get_if<update::UpdateEvent::UpdateFailed>(&event->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with("Failed to start update: Failed to spawn self-update thread"));
}

TEST_F(self_update_flow, StoppingTheJobsEndsAHangingProbe) {
  publish(script("sleep 60"));
  update::SelfUpdateOptions o = flow_options();
  // Far longer than the script's own sleep, so the probe's time limit cannot be what ends the job.
  o.install.probe_time_limit = std::chrono::minutes(10);
  update::UpdateReceiver rx = update::spawn_self_update(std::move(o));
  // The probe runs once the staged file is executable; then stop.
  const auto probing = [&] {
    // The staged file starts without execute permission and gains it shortly before the probe, so
    // an executable file other than the program marks the moment to stop.
    for (const auto& entry : stdfs::directory_iterator(bin())) {
      if (entry.path() != executable() && (entry.status().permissions() & stdfs::perms::owner_exec) != stdfs::perms::none) {
        return true;
      }
    }
    return false;
  };
  // Without a deadline, a job that failed early would leave the loop waiting for a file that never
  // comes.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!probing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(probing());
  update::stop_jobs();
  // Read without waiting, so the event has to be there by the time stop_jobs returns.
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<update::UpdateEvent::UpdateFailed>(event->value));
  expect_untouched();
}

}  // namespace
