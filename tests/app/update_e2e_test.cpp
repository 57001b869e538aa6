// The update paths of the real program against a fake storage server on
// 127.0.0.1, on a link to this build's program in a folder of its own (the
// update replaces that link's name, never the build's file): the console
// command with good and bad releases, the start-up offer in tmux with its
// answers and its day-long cache, and the settings dialog's Updates row.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/run_fixture.hpp"
#include "core/sha256.hpp"
#include "support/fake_storage_server.hpp"
#include "support/scratch_folder.hpp"
#include "update/install.hpp"

namespace {

using namespace run_e2e;
using test_support::FakeRoute;
using test_support::FakeStorageServer;

// A shell script plays the released program: it ignores its arguments, so the updater's
// `--version` probe gets the line "velko-sampler v0.17.0", and its text is short enough to compare
// whole after an install.
const std::string kRelease = "#!/bin/sh\necho velko-sampler v0.17.0\n";

// The path always names version 0.17.0, even when a test publishes a manifest with another
// version; only the platform tag varies with the machine.
std::string release_path() { return "/releases/velko-sampler-0.17.0-" + update::platform_tag(); }

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The order of directory entries is unspecified, which does not matter here because the callers
// compare against a single name. Hidden files are listed too, so a temporary left behind by an
// update would show up.
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The program as a link (or, across file systems, a copy) in `folder`.
void place_program(const stdfs::path& folder) {
  stdfs::create_directories(folder);
  const stdfs::path target = folder / "velko-sampler";
  // Creating a hard link fails when the name exists, and after an update the name may hold the
  // release script, so the old entry goes first. Removing a name that is not there is no error.
  stdfs::remove(target);
  std::error_code error;
  // The error code overload keeps a link across file systems from throwing, so that the copy below
  // can take over. A failing copy does throw, and the test ends there.
  stdfs::create_hard_link(kProgram, target, error);
  if (error) stdfs::copy_file(kProgram, target);
}

// Whether `path` still holds this build's program.
bool is_the_build(const stdfs::path& path) {
  // A hard link is the same file as the build and is recognised at once. A copy is a different
  // file, and an error also gives false, so both fall through to comparing the digests of the
  // contents.
  std::error_code error;
  if (stdfs::equivalent(path, kProgram, error)) return true;
  return core::sha256_file_hex(path) == core::sha256_file_hex(kProgram);
}

// Serves one release as three routes: the manifest, the program and its digest file. The fixtures
// inherit from it, so one server lasts for a whole test and keeps both its routes and its list of
// requests while the test loops over cases.
class UpdateServer {
 public:
  // `digest_file` has three meanings: an empty string publishes the right digest computed from
  // `program`, no value publishes none at all, and other text is served as it stands.
  void publish(const std::string& program, const std::string& version = "0.17.0",
               std::optional<std::string> digest_file = std::string{}) {
    server.set("/releases/latest.json",
               FakeRoute{.body = fmt::format(R"({{"version":"{}","released":"2025-06-01"}})", version)});
    server.set(release_path(), FakeRoute{.body = program});
    if (!digest_file) {
      // The route has to be removed, not just left unset: in the loop over bad releases the case
      // before "no digest" published one, and the server would go on answering with it instead of
      // 404.
      server.remove(release_path() + ".sha256");
    } else {
      server.set(release_path() + ".sha256",
                 FakeRoute{.body = digest_file->empty() ? core::sha256_hex(program) + "  velko-sampler\n" : *digest_file});
    }
  }
  // Counts since the server was created, so a test that opens several panes has to compare against
  // the count it took before.
  std::size_t manifest_requests() const {
    std::size_t count = 0;
    for (const std::string& path : server.requested()) count += path == "/releases/latest.json";
    return count;
  }

  FakeStorageServer server;
};

// Ends the logo intro with a key the pads ignore, typed during the splash
// (or the intro, when the splash was too short to be seen),
// and waits for the interface with the tutorial's callout of a fresh home.
void end_intro(TmuxHarness& pane) {
  // Waiting for either text matters because the splash can pass between two captures; the
  // interface's first row then shows that the program is already further on.
  ASSERT_TRUE(pane.wait_for(
      [](const TmuxHarness::Screen& s) { return screen_contains(s, "Loading...") || first_row_has(s, "CREATE"); },
      kWait))
      << joined(pane.capture());
  pane.send_keys({"x"});
  ASSERT_TRUE(pane.wait_for(
      [](const TmuxHarness::Screen& s) { return first_row_has(s, "CREATE") && screen_contains(s, " Tutorial ("); },
      kWait))
      << joined(pane.capture());
}

// ---- The console command ------------------------------------------------

class update_console_E2e : public RunE2e, protected UpdateServer {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it is checked
    // here before anything is built on it.
    if (IsSkipped() || HasFatalFailure()) return;
    scratch_.emplace("velko-update-e2e");
    root_ = scratch_->path();
    stdfs::create_directories(root_ / "home");
  }
  void TearDown() override { scratch_.reset(); }

  stdfs::path bin() const { return root_ / "bin"; }
  stdfs::path exe() const { return bin() / "velko-sampler"; }
  stdfs::path cache_file() const { return root_ / "home" / ".config" / "Velko Zuzuzir" / "update_cache.json"; }

  // Runs the linked program, not the build's own path, so that an update replaces the link. A
  // failed start or a timeout is recorded as a test failure, and a failed start returns an empty
  // output, which lets the caller's checks go on without reading a missing result.
  platform::ProcessOutput run(std::vector<std::string> arguments) {
    platform::Command command;
    command.program = exe();
    command.arguments = std::move(arguments);
    command.time_limit = 15s;  // the longest case waits out the 10 s probe
    const std::string home = (root_ / "home").string();
    // With HOME and the XDG folders inside the scratch folder, the update cache lands where
    // cache_file() looks and the settings of the user running the tests stay out of play. Both
    // service addresses are on the loopback interface.
    command.extra_environment = {{"HOME", home},
                                 {"XDG_CONFIG_HOME", home + "/.config"},
                                 {"XDG_CACHE_HOME", home + "/.cache"},
                                 {"VELKO_STORAGE_BASE_URL", server.base_url()},
                                 {"VELKO_ANALYTICS_BASE_URL", "http://127.0.0.1:9"}};
    auto output = platform::run_process(command);
    EXPECT_TRUE(output) << output.error().report();
    EXPECT_FALSE(output && output->timed_out);
    return output ? *output : platform::ProcessOutput{};
  }

  std::optional<test_support::ScratchFolder> scratch_;
  stdfs::path root_;
};

TEST_F(update_console_E2e, AVerifiedReleaseReplacesTheProgram) {
  place_program(bin());
  publish(kRelease);
  const platform::ProcessOutput updated = run({"update"});
  EXPECT_EQ(updated.status.exit_code, 0) << updated.standard_error;
  EXPECT_EQ(updated.standard_output,
            "Checking for updates...\nDownloading v0.17.0...\n\nUpdated successfully to v0.17.0\n"
            "Please restart velko-sampler to use the new version.\n");
  // Running the same name again proves more than the message does: the new file is in place, can
  // be executed and answers as the release.
  EXPECT_EQ(run({"--version"}).standard_output, "velko-sampler v0.17.0\n");
  EXPECT_EQ(names_in(bin()), std::vector<std::string>{"velko-sampler"});
  EXPECT_TRUE(is_the_build(kProgram));
  const std::string cache = read_text(cache_file());
  const nlohmann::json parsed = nlohmann::json::parse(cache);
  // The time is taken from the cache itself and put back into the expected text, so this pins the
  // exact layout, key order and spacing included. The value of the time is checked apart, with 5 s
  // of tolerance.
  EXPECT_EQ(cache, fmt::format(R"({{"last_check":{},"latest_version":"0.17.0"}})", parsed["last_check"].get<std::int64_t>()));
  EXPECT_LE(std::abs(parsed["last_check"].get<std::int64_t>() - unix_now()), 5);

  // The name now holds the release script, so the build has to be placed again before the second
  // half. Its manifest names the version that is already running, which must count as success and
  // install nothing.
  place_program(bin());
  publish(kRelease, "0.16.0");
  const platform::ProcessOutput latest = run({"update"});
  EXPECT_EQ(latest.status.exit_code, 0);
  EXPECT_EQ(latest.standard_output, "Checking for updates...\n\nAlready running the latest version (v0.16.0)\n");
  EXPECT_TRUE(is_the_build(exe()));
}

TEST_F(update_console_E2e, ABadReleaseLeavesTheProgramAndNothingBesideIt) {
  std::string noise(4096, '\0');
  // A fixed seed gives the same bytes on each run. Setting the first byte rules out that the noise
  // begins with "#!" and is taken for a script.
  std::mt19937 generator(11);
  for (char& c : noise) c = static_cast<char>(generator() & 0xff);
  noise[0] = '\x7f';
  std::string upper = core::sha256_hex(kRelease);
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // `error` is only the start of the expected message, because some messages go on with details
  // such as the digests.
  struct Case {
    std::string name;
    std::string program;
    std::string version;
    std::optional<std::string> digest_file;  // empty: the right one; none: missing
    std::string error;
  };
  // The cases fail at different stages. The first three stop at the checksum, where a right digest
  // in capitals counts as wrong. The next four carry a matching digest, so they get as far as
  // being run with --version. The last is refused while the manifest is read. The script that
  // sleeps 60 s outlasts the 10 s probe but not the 15 s limit of run().
  const std::vector<Case> cases = {
      {"zero digest", kRelease, "0.17.0", std::string(64, '0'), "Error: Checksum verification failed: expected "},
      {"upper-case digest", kRelease, "0.17.0", upper, "Error: Checksum verification failed: expected "},
      {"no digest", kRelease, "0.17.0", std::nullopt, "Error: Checksum download failed: 404 Not Found"},
      {"random bytes", noise, "0.17.0", "", "Error: Failed to run downloaded binary for version verification"},
      {"no v", "#!/bin/sh\necho velko-sampler 0.17.0\n", "0.17.0", "",
       "Error: Downloaded binary version mismatch: expected v0.17.0, got \"velko-sampler 0.17.0\""},
      {"exit 3", "#!/bin/sh\nexit 3\n", "0.17.0", "", "Error: Downloaded binary failed version check with status"},
      {"hangs", "#!/bin/sh\nsleep 60\n", "0.17.0", "", "Error: Downloaded binary did not answer --version within 10 s"},
      {"version with a command", kRelease, "0.17.0;rm", "", "Error: Failed to parse manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Placing the build anew keeps the cases independent: one that wrongly installed its release
    // would not spoil the next.
    place_program(bin());
    publish(c.program, c.version, c.digest_file);
    const platform::ProcessOutput output = run({"update"});
    EXPECT_EQ(output.status.exit_code, 1);
    EXPECT_TRUE(output.standard_error.starts_with(c.error)) << output.standard_error;
    EXPECT_TRUE(is_the_build(exe()));
    EXPECT_EQ(names_in(bin()), std::vector<std::string>{"velko-sampler"});
  }
}

// ---- The start-up offer -------------------------------------------------

class update_offer_E2e : public RunE2e, protected UpdateServer {
 protected:
  // The program linked into the pane's folder, started on the demo kit once
  // released, with `redirect` after it.
  std::unique_ptr<TmuxHarness> open_pane(const std::string& arguments, const std::string& redirect = "") {
    // The shell in the pane expands $HOME, so the command can be written before the pane and its
    // folder exist. The program's folder is a sibling of that home.
    const std::string command =
        when_released("\"$HOME/../bin/velko-sampler\" " + arguments + " " + shell_quoted(demo_.string()) + redirect);
    test_support::TmuxPaneOptions options{
        .columns = 100, .rows = 40, .environment = {{"VELKO_STORAGE_BASE_URL", server.base_url()}}};
    auto pane = std::make_unique<TmuxHarness>(command, options);
    // The link can be placed after the pane has started because the command waits to be released.
    // Tests use the same gap to write config files, so release() has to come after those.
    if (pane->started()) place_program(pane->folder() / "bin");
    return pane;
  }
  static stdfs::path exe(const TmuxHarness& pane) { return pane.folder() / "bin" / "velko-sampler"; }
  static void dismiss_tutorial(const TmuxHarness& pane) { write_config_file(pane, "config.json", R"({"onboarding":{"dismissed":true}})"); }
};

TEST_F(update_offer_E2e, TheOfferShowsTheLogoAndANoStartsTheProgram) {
  publish(kRelease);
  auto pane = open_pane("");
  ASSERT_TRUE(pane->started()) << pane->start_error();
  dismiss_tutorial(*pane);
  release(*pane);
  const auto offer = pane->wait_for_text("  Update now? [Y/n]", kWait);
  ASSERT_TRUE(offer) << joined(pane->capture());
  EXPECT_TRUE(screen_contains(*offer, "  Update available: 0.16.0 → 0.17.0")) << joined(*offer);
  EXPECT_TRUE(screen_contains(*offer, "            S  A  M  P  L  E  R")) << joined(*offer);
  pane->send_keys({"n", "Enter"});
  ASSERT_TRUE(wait_for_interface(*pane)) << joined(pane->capture());
  EXPECT_TRUE(is_the_build(exe(*pane)));
  // One start asks the server once; showing the offer and declining it causes no second request.
  EXPECT_EQ(manifest_requests(), 1u);
}

// An empty answer takes the default, the capital Y of the prompt. The tutorial is not dismissed
// here since the interface is never reached.
TEST_F(update_offer_E2e, EnterAloneUpdatesAndEndsBeforeTheInterface) {
  publish(kRelease);
  auto pane = open_pane("");
  ASSERT_TRUE(pane->started()) << pane->start_error();
  release(*pane);
  ASSERT_TRUE(pane->wait_for_text("  Update now? [Y/n]", kWait)) << joined(pane->capture());
  pane->send_keys({"Enter"});
  ASSERT_TRUE(pane->wait_for_text("  Updated successfully! Please restart velko-sampler.", kWait))
      << joined(pane->capture());
  EXPECT_EQ(pane->wait_for_exit(kWait), 0);
  // The scrollback is included so that lines which have left the visible screen still count. That
  // makes the missing "Loading..." proof that the splash never came.
  const auto screen = pane->capture({.history = true});
  EXPECT_TRUE(screen_contains(screen, "  Updating...")) << joined(screen);
  EXPECT_FALSE(screen_contains(screen, "Loading...")) << joined(screen);
  EXPECT_EQ(read_text(exe(*pane)), kRelease);
}

// With /dev/null as input, reading the answer meets the end of the file at once. This must not be
// mistaken for the bare Enter that accepts the update, although the prompt is still printed.
TEST_F(update_offer_E2e, WithoutATerminalToAnswerNothingIsUpdated) {
  publish(kRelease);
  auto pane = open_pane("", " < /dev/null");
  ASSERT_TRUE(pane->started()) << pane->start_error();
  release(*pane);
  ASSERT_TRUE(pane->wait_for_text("  Update now? [Y/n]", kWait)) << joined(pane->capture());
  // The program goes on (and, without a terminal on its input, ends).
  ASSERT_TRUE(pane->wait_for_exit(kWait));
  const auto screen = pane->capture({.history = true});
  EXPECT_FALSE(screen_contains(screen, "Updating...")) << joined(screen);
  EXPECT_TRUE(is_the_build(exe(*pane)));
}

TEST_F(update_offer_E2e, TheAnswerOfTheLastDayIsTakenWithoutAsking) {
  publish(kRelease);
  struct Case {
    std::int64_t age;
    std::size_t requests;
  };
  // A day is 86,400 s. An answer aged 86,000 s is still used, with 400 s to spare for a slow
  // start, while one aged exactly a day is already too old and costs one manifest request.
  for (const Case c : {Case{86'000, 0}, Case{86'400, 1}}) {
    SCOPED_TRACE(c.age);
    const std::size_t before = manifest_requests();
    auto pane = open_pane("");
    ASSERT_TRUE(pane->started()) << pane->start_error();
    dismiss_tutorial(*pane);
    write_config_file(*pane, "update_cache.json",
                      fmt::format(R"({{"last_check":{},"latest_version":"0.17.0"}})", unix_now() - c.age));
    release(*pane);
    const auto offer = pane->wait_for_text("  Update now? [Y/n]", kWait);
    ASSERT_TRUE(offer) << joined(pane->capture());
    EXPECT_TRUE(screen_contains(*offer, "  Update available: 0.16.0 → 0.17.0"));
    EXPECT_EQ(manifest_requests() - before, c.requests);
    const nlohmann::json cache = nlohmann::json::parse(read_text(config_dir(*pane) / "update_cache.json"));
    if (c.requests == 0) {
      // Unchanged: the cache answered.
      EXPECT_LE(std::abs(cache["last_check"].get<std::int64_t>() + c.age - unix_now()), 2);
    } else {
      // A stale entry left as it was would be a whole day off, so this shows that the new answer
      // was written back.
      EXPECT_LE(std::abs(cache["last_check"].get<std::int64_t>() - unix_now()), 5);
    }
    pane->send_keys({"n", "Enter"});
    ASSERT_TRUE(wait_for_interface(*pane)) << joined(pane->capture());
  }
}

// ---- The settings dialog ------------------------------------------------

class update_settings_E2e : public update_offer_E2e {
 protected:
  // Opens the settings dialog (the first "," dismisses the tutorial) and
  // moves to the Updates row, two above the first.
  void open_updates_row(TmuxHarness& pane) {
    end_intro(pane);
    // The start-up analysis of the shown folder would later put its own
    // text on the status line the test reads.
    ASSERT_TRUE(wait_for_folder_analysis(pane, kDemoFiles));
    pane.send_keys({","});
    pane.send_keys({","});
    ASSERT_TRUE(pane.wait_for_text("Settings", kWait)) << joined(pane.capture());
    pane.send_keys({"Up"});
    pane.send_keys({"Up"});
  }
};

// The start-up check is switched off so that its offer does not stand in the way; the row has to
// find the release by a check of its own.
TEST_F(update_settings_E2e, TheUpdatesRowOffersAndInstallsTheRelease) {
  publish(kRelease);
  auto pane = open_pane("--no-update-check");
  ASSERT_TRUE(pane->started()) << pane->start_error();
  release(*pane);
  open_updates_row(*pane);
  // The "> " shows that the selection is on this row, which the Enter below relies on.
  ASSERT_TRUE(pane->wait_for_text("> Updates: 0.17.0 available! [Update]", kWait)) << joined(pane->capture());
  pane->send_keys({"Enter"});
  // Success shows in two places with different wording: the status line writes the version with a
  // v, the row without one.
  ASSERT_TRUE(pane->wait_for_text("Updated to v0.17.0! Restart to use new version.", kWait)) << joined(pane->capture());
  ASSERT_TRUE(pane->wait_for_text("Updated to 0.17.0, Restart Required", kWait)) << joined(pane->capture());
  EXPECT_EQ(read_text(exe(*pane)), kRelease);
  EXPECT_EQ(names_in(pane->folder() / "bin"), std::vector<std::string>{"velko-sampler"});
}

TEST_F(update_settings_E2e, WithoutAServerTheRowSaysWhy) {
  // The pane is built by hand because open_pane() always passes the address of the running fake
  // server. Here the base URL is a loopback port on which the test counts on nothing listening.
  auto pane = [&] {
    const std::string command =
        when_released("\"$HOME/../bin/velko-sampler\" --no-update-check " + shell_quoted(demo_.string()));
    test_support::TmuxPaneOptions options{
        .columns = 100, .rows = 40, .environment = {{"VELKO_STORAGE_BASE_URL", "http://127.0.0.1:9"}}};
    auto p = std::make_unique<TmuxHarness>(command, options);
    if (p->started()) place_program(p->folder() / "bin");
    return p;
  }();
  ASSERT_TRUE(pane->started()) << pane->start_error();
  release(*pane);
  open_updates_row(*pane);
  ASSERT_TRUE(pane->wait_for_text("> Updates: Error: Failed to fetch release info", kWait)) << joined(pane->capture());
}

}  // namespace
