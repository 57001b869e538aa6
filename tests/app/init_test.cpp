// The start-up rules that stand on their own: the start folder, the saved
// folder, the log file and the permission test.

#include "app/init.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/path.hpp"
#include "logging/log.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::init::FolderContext;

// A folder tree of its own: home/, work/ (the current folder) with a file
// and a sub-folder, and a link to work/.
class StartFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Results with links resolved are compared exactly with these paths, so the root is made
    // canonical first; a temporary folder that is itself reached through a link would otherwise
    // make those rows fail. The test's name keeps the trees of different tests apart.
    root_ = stdfs::canonical(stdfs::temp_directory_path()) /
            ("velko-init-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an aborted run would make create_directory_symlink throw, because its link
    // would already exist.
    stdfs::remove_all(root_);
    stdfs::create_directories(home() / "saved");
    stdfs::create_directories(work() / "kit");
    test_support::write_file(work() / "kick.wav", "RIFF");
    test_support::write_file(work() / "kit" / "snare.wav", "RIFF");
    stdfs::create_directory_symlink(work(), root_ / "link");
  }
  void TearDown() override { stdfs::remove_all(root_); }

  stdfs::path home() const { return root_ / "home"; }
  stdfs::path work() const { return root_ / "work"; }
  stdfs::path link() const { return root_ / "link"; }
  // The current folder is handed over as a value, so no test has to change the process's own.
  // Relative arguments resolve against work() because of this field.
  FolderContext folders() const { return {.home = home(), .current = work()}; }
  static FolderContext without_current(std::optional<stdfs::path> home) {
    return {.home = std::move(home), .current = std::unexpected(core::Error("no current folder"))};
  }

  stdfs::path root_;
};

TEST_F(StartFolderTest, ResolvesEachKindOfStartPath) {
  // In typed, nullopt means that no argument was given, which is a different case from an empty
  // string.
  struct Case {
    std::string name;
    std::optional<std::string> typed;
    stdfs::path expected;
  };
  // Relative rows are joined to work() and then normalised: "kit/../kit" becomes work()/kit/../kit
  // and then work()/kit. When the target does not exist the text comes back untouched, so
  // "gone/deeper" stays relative.
  const Case cases[] = {
      {"no argument: the home folder", std::nullopt, home()},
      {"a folder", (work() / "kit").string(), work() / "kit"},
      {"a file stands for its folder", (work() / "kit" / "snare.wav").string(), work() / "kit"},
      {"a relative file inside a folder", "kit/snare.wav", work() / "kit"},
      {"a relative folder, made canonical", "kit/../kit", work() / "kit"},
      {"a link is resolved", link().string(), work()},
      {"a file behind a link gives the real folder", (link() / "kit" / "snare.wav").string(), work() / "kit"},
      {"a bare file name means the current folder", "kick.wav", work()},
      {"an empty argument means the current folder", "", work()},
      {"a missing path stays as typed", (root_ / "gone").string(), root_ / "gone"},
      {"a missing relative path stays as typed", "gone/deeper", "gone/deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = app::init::resolve_start_folder(c.typed, folders());
    ASSERT_TRUE(folder) << folder.error().report();
    // Path equality compares element by element and does not look at the disk, so an unresolved
    // kit/../kit would differ from kit here.
    EXPECT_EQ(*folder, c.expected);
  }
}

TEST_F(StartFolderTest, FallsBackToTheCurrentFolderAndFailsWithoutOne) {
  const FolderContext no_home{.home = std::nullopt, .current = work()};
  EXPECT_EQ(app::init::resolve_start_folder(std::nullopt, no_home), work());

  const auto nothing = app::init::resolve_start_folder(std::nullopt, without_current(std::nullopt));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "no current folder");
  // A start path that needs no current folder still works.
  EXPECT_EQ(app::init::resolve_start_folder((work() / "kit").string(), without_current(std::nullopt)), work() / "kit");
  // The home folder is no substitute here: an empty argument asks for the current folder, so the
  // call fails even though home() is set.
  EXPECT_FALSE(app::init::resolve_start_folder("", without_current(home())));
}

TEST_F(StartFolderTest, TheSavedFolderReplacesOnlyTheDefaultStartFolders) {
  const stdfs::path saved = home() / "saved";
  struct Case {
    std::string name;
    stdfs::path start;
    FolderContext folders;
    std::optional<stdfs::path> last_directory;
    stdfs::path expected;
  };
  // The saved folder wins when the start is a default folder and the saved path is an existing
  // directory; otherwise the start is kept. The trailing separator row matters because home() / ""
  // ends in an additional empty element and is therefore unequal to home() under plain path
  // comparison.
  const Case cases[] = {
      {"started in the home folder", home(), folders(), saved, saved},
      {"the home folder with a trailing separator", home() / "", folders(), saved, saved},
      {"started in the current folder", work(), folders(), saved, saved},
      {"an explicit folder wins", work() / "kit", folders(), saved, work() / "kit"},
      {"no saved folder", home(), folders(), std::nullopt, home()},
      {"a saved folder that is gone", home(), folders(), home() / "gone", home()},
      {"a saved file is not a folder", home(), folders(), work() / "kick.wav", home()},
      {"without a home the current folder is the reference", work(), FolderContext{.home = std::nullopt,
                                                                                   .current = work()},
       saved, saved},
      {"without either, only \".\" is the reference", ".", without_current(std::nullopt), saved, saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(core::same_path(app::init::apply_saved_folder(c.start, c.folders, c.last_directory), c.expected));
  }
}

TEST(LogFilterValue, IsTheVariableWhenItIsUtf8Text) {
  // A null pointer is what getenv gives for a variable that is not set.
  EXPECT_EQ(app::init::log_filter_value(nullptr), std::nullopt);
  EXPECT_EQ(app::init::log_filter_value("info"), "info");
  EXPECT_EQ(app::init::log_filter_value("velko_sampler::fs=debug,warn"), "velko_sampler::fs=debug,warn");
  EXPECT_EQ(app::init::log_filter_value("caf\xc3\xa9"), "caf\xc3\xa9");
  // The byte 0xFF cannot occur in UTF-8. The whole value is refused, not shortened to "bad",
  // whereas the two-byte sequence in the line above is valid and kept.
  EXPECT_EQ(app::init::log_filter_value("bad\xff"), std::nullopt);
}

TEST(LogFilePath, IsSamplerLogInTheConfigurationFolderElseHere) {
  EXPECT_EQ(app::init::log_file_path(stdfs::path("/cfg/Velko Zuzuzir")), stdfs::path("/cfg/Velko Zuzuzir/sampler.log"));
  EXPECT_EQ(app::init::log_file_path(std::nullopt), stdfs::path("sampler.log"));
}

// What the console received.
std::string console_text(std::FILE* console) {
  // The stream was last written to, and C requires a flush or a reposition before reading from it.
  // Rewinding also makes each call return the text from the beginning.
  std::fflush(console);
  std::rewind(console);
  std::string text;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) text.append(buffer, n);
  return text;
}

class LogFileTest : public ::testing::Test {
 protected:
  // tmpfile opens for both writing and reading, so the test can read back what was written, and
  // the file disappears when TearDown closes it.
  void SetUp() override { console_ = std::tmpfile(); }
  void TearDown() override { std::fclose(console_); }

  test_support::TempHome home_;
  std::FILE* console_ = nullptr;
};

constexpr logging::Logger kLog{"velko_sampler::app::init"};

TEST_F(LogFileTest, AnnouncesItselfEmptiesTheOldLogAndKeepsFilteredRecords) {
  const stdfs::path path = home_.path() / "config" / "Velko Zuzuzir" / "sampler.log";
  test_support::write_file(path, "the previous run\n");
  {
    // kLog is not given this object: opening the log is what directs its records to the file. The
    // enclosing block ends the log's life before the file is read.
    const app::init::LogFile log = app::init::open_log_file("info", path, console_);
    ASSERT_TRUE(log.active());
    kLog.info("Audio metadata library initialized");
    kLog.debug("not at this level");
  }
  // An exact match, so it also proves that no log record reached the console. The stream is still
  // usable after the log is gone, which leaves closing it to the fixture.
  EXPECT_EQ(console_text(console_), "Logging to \"" + path.string() + "\" (VELKO_LOG=info)\n");
  const auto text = test_support::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, ::testing::HasSubstr("INFO velko_sampler::app::init: Audio metadata library initialized\n"));
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr("previous run")));
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr("not at this level")));
  // ESC followed by [ starts a terminal control sequence such as a colour; the file must hold
  // plain text.
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr("\x1b[")));
}

TEST_F(LogFileTest, WithoutAValueOrAnOpenableFileThereIsNoLogAndNoMessage) {
  const stdfs::path path = home_.path() / "sampler.log";
  EXPECT_FALSE(app::init::open_log_file(std::nullopt, path, console_).active());
  EXPECT_FALSE(stdfs::exists(path));

  stdfs::create_directories(home_.path() / "taken.log");  // a folder where the file would go
  EXPECT_FALSE(app::init::open_log_file("info", home_.path() / "taken.log", console_).active());
  EXPECT_EQ(console_text(console_), "");
}

TEST(IsPermissionError, FindsTheRefusalAnywhereInTheChain) {
  struct Case {
    std::string name;
    core::Error error;
    bool expected;
  };
  const auto os = [](int value) { return std::error_code(value, std::generic_category()); };
  // The code decides, not the text: the last row spells out a refusal but carries no code, so it
  // is false. The system category row has the same errno number under another category, which a
  // check for the generic category alone would miss.
  const Case cases[] = {
      {"access refused", core::Error::from_os("read_dir(/x)", os(EACCES)), true},
      {"operation not permitted", core::Error::from_os("read_dir(/x)", os(EPERM)), true},
      {"refusal under context", core::Error::from_os("read_dir(/x)", os(EACCES)).context("Failed to open browser"),
       true},
      {"system category", core::Error::from_os("open", std::error_code(EACCES, std::system_category())), true},
      {"missing folder", core::Error::from_os("read_dir(/x)", os(ENOENT)), false},
      {"the words alone", core::Error("Permission denied (os error 13)"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::init::is_permission_error(c.error), c.expected);
  }
}

TEST(AppStartedEvent, AFreshInstallIsOneWithoutAuthJson) {
  test_support::TempHome home;
  const stdfs::path config = home.path() / "config";
  const auto fresh = app::init::app_started_event(config);
  EXPECT_EQ(fresh.name(), "app_started");
  EXPECT_EQ(fresh.properties().at("is_fresh_install"), true);
  EXPECT_EQ(fresh.properties().at("has_config_file"), false);
  EXPECT_TRUE(fresh.properties().contains("app_version"));

  // auth.json is the sole file written between the two events, and both properties flip with it.
  test_support::write_file(config / "auth.json", "{}");
  const auto returning = app::init::app_started_event(config);
  EXPECT_EQ(returning.properties().at("is_fresh_install"), false);
  EXPECT_EQ(returning.properties().at("has_config_file"), true);

  // Without a configuration folder there is no auth.json to find, so the install counts as fresh.
  EXPECT_EQ(app::init::app_started_event(std::nullopt).properties().at("is_fresh_install"), true);
}

}  // namespace
