/*
 * Checks how project files are named, stamped, saved, loaded, listed and deleted. The pure helpers
 * are called directly, while the file tests run in a temporary home, so that the projects folder
 * lies inside it. A fake clock supplies the time, which lets creation and save times be compared
 * as exact strings. The file tests share a fixture that saves through the code under test; saving
 * one name twice is how they obtain a backup. Read, create and remove errors are injected through
 * a faulty file system, and a log capture has to exist before the call whose messages it checks.
 */
#include "state/project.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, unsetenv
#include <time.h>    // tzset

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using state::ProjectFile;
using state::ProjectListEntry;
using state::ReadNotes;
using test_support::FakeClock;
using test_support::TempHome;
using test_support::write_file;

// The result counts from a UTC calendar day, so the TZ a test sets has no effect on it.
std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  // The parameter hides the chrono type of the same name, hence the full qualification of year.
  return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

// A random source that always answers with the same end of the range.
class EdgeRandom final : public core::Random {
 public:
  explicit EdgeRandom(bool high) : high_(high) {}
  // The upper bound itself can come back, so a caller choosing among n entries has to pass n - 1
  // as hi.
  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override { return high_ ? hi : lo; }
  float uniform_float(float lo, float) override { return lo; }

 private:
  bool high_;
};

// Sets TZ for the test's local-time conversions and restores it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // absent is removed again, not set to "". The tzset afterwards makes the C library take up the
    // restored value.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the variable a second time, possibly while another zone is meant to be in
  // force.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> saved_;
};

// Forbidden and control characters become underscores before white space is trimmed: "\tbeat\n"
// keeps an underscore at each end, while the plain spaces around " My: Song? " vanish. A name of
// spaces alone leaves just the extension, and ".." turns into the ordinary file name "...velko",
// not a step to the parent folder.
TEST(StateProjectNames, FileNamesOfProjectNames) {
  struct Case {
    std::string_view name;
    std::string_view file_name;
  };
  // The row with a NUL gives its length of 3 explicitly, since a string_view made from the bare
  // literal would end after "a".
  const Case kCases[] = {
      {" My: Song? ", "My_ Song_.velko"},
      {"   ", ".velko"},
      {"///", "___.velko"},
      {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g.velko"},
      {"Crème brûlée", "Crème brûlée.velko"},
      {"\u00a0\u3000Loop\u2003", "Loop.velko"},
      {std::string_view("a\0b", 3), "a_b.velko"},
      {"\tbeat\n", "_beat_.velko"},
      {"\x1b[31mred", "_[31mred.velko"},
      {"bad\xff", "bad\uFFFD.velko"},
      {"..", "...velko"},
  };
  // The limit of 200 applies to the name before the extension is added, so the whole file name
  // here is 206 bytes long.
  const std::string long_name(300, 'n');
  EXPECT_EQ(state::project_file_name(long_name), std::string(200, 'n') + ".velko");
  // A cut never splits a character.
  std::string wide;
  // Each of these characters takes two bytes in UTF-8, so 101 of them make 202 bytes. The expected
  // 200 bytes hold 100 whole characters, which shows that the limit counts bytes, not characters.
  for (int i = 0; i < 101; ++i) wide += "é";
  EXPECT_EQ(state::project_file_name(wide), wide.substr(0, 200) + ".velko");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state::project_file_name(c.name), c.file_name);
  }
}

// Trimming works on both ends and leaves inner spaces alone; text made up of white space alone
// becomes empty.
TEST(StateProjectNames, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(state::trim_unicode_whitespace("  a b  "), "a b");
  EXPECT_EQ(state::trim_unicode_whitespace("\u00a0"), "");
  EXPECT_EQ(state::trim_unicode_whitespace("\u2028x\u205f"), "x");
  EXPECT_EQ(state::trim_unicode_whitespace("\u200bx"), "\u200bx");  // a zero-width space is not white space
}

// The folder must already exist when the path is returned, so a caller can write there without
// creating it first.
TEST(StateProjectNames, PathForANameLiesInTheProjectsFolder) {
  TempHome home;
  const auto path = state::project_path_for_name(" My: Song? ");
  ASSERT_TRUE(path) << path.error().full_message();
  EXPECT_EQ(*path, home.path() / "Documents/Velko Zuzuzir/Projects/My_ Song_.velko");
  EXPECT_TRUE(stdfs::is_directory(path->parent_path()));
}

// These paths need not exist on the machine, so the answer has to come from the text of the path.
// Doubled slashes and "." are tolerated, ".." is resolved before the parent is compared, and a
// relative path is refused because it is not taken as relative to the projects folder.
TEST(StateProjectNames, WhatLiesDirectlyInTheProjectsFolder) {
  const stdfs::path projects = "/home/u/Documents/Velko Zuzuzir/Projects";
  EXPECT_TRUE(state::lies_directly_in(projects / "a.velko", projects));
  EXPECT_TRUE(state::lies_directly_in("/home/u/Documents//Velko Zuzuzir/Projects/./a.velko", projects));
  EXPECT_FALSE(state::lies_directly_in(projects / "sub/a.velko", projects));
  EXPECT_FALSE(state::lies_directly_in(projects / "../a.velko", projects));
  EXPECT_FALSE(state::lies_directly_in(projects / "..", projects));
  EXPECT_FALSE(state::lies_directly_in("/home/u/.bashrc", projects));
  EXPECT_FALSE(state::lies_directly_in("a.velko", projects));
}

TEST(StateProjectTime, Iso8601OfTheClock) {
  struct Case {
    std::chrono::system_clock::time_point at;
    std::string_view text;
  };
  // The row from 1969 shows that a time before the epoch is clamped to it and does not give a
  // negative date. The rows for 29 February 2024 and 1 March 2000 cover leap years, the latter in
  // a year divisible by 400.
  const Case kCases[] = {
      {utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {utc(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
      {utc(2000, 3, 1, 12, 5, 9), "2000-03-01T12:05:09Z"},
      {utc(1969, 12, 31, 23, 0, 0), "1970-01-01T00:00:00Z"},
      {utc(2100, 12, 31, 23, 59, 59), "2100-12-31T23:59:59Z"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    FakeClock clock;
    clock.set_system_now(c.at);
    EXPECT_EQ(state::now_iso8601(clock), c.text);
  }
}

TEST(StateProjectWords, BuiltInWordLists) {
  const std::vector<std::string> adjectives = state::name_adjectives();
  const std::vector<std::string> nouns = state::name_nouns();
  // The sizes are asserted first because front() and back() on an empty vector are undefined. The
  // first and last words matter again below, where the random source picks the ends of both lists.
  ASSERT_EQ(adjectives.size(), 254u);
  ASSERT_EQ(nouns.size(), 364u);
  EXPECT_EQ(adjectives.front(), "amber");
  EXPECT_EQ(adjectives.back(), "zinc");
  EXPECT_EQ(nouns.front(), "alloy");
  EXPECT_EQ(nouns.back(), "zone");
}

TEST(StateProjectWords, ParsesOnlyDashedLines) {
  // A word needs a dash and a space at the very start of its line: "-b" lacks the space and "  -
  // c" is indented, so both are skipped, as is the blank line. "- " counts as an empty word, the
  // carriage return after "a" is dropped, and the last line needs no newline.
  EXPECT_EQ(state::parse_word_list("- a\r\n-b\n  - c\n- d e\n\n- \n- f"),
            (std::vector<std::string>{"a", "d e", "", "f"}));
}

TEST(StateProjectWords, RandomNameIsTheLocalDateAndOneWordOfEachList) {
  // The date in the name is a local one, so the zone is pinned to keep the result independent of
  // the machine.
  ScopedTimeZone zone("UTC");
  FakeClock clock;
  clock.set_system_now(utc(2025, 3, 7, 10, 0, 0));
  EdgeRandom low(false);
  EdgeRandom high(true);
  EXPECT_EQ(state::random_project_name(low, clock), "2025-03-07 amber alloy");
  EXPECT_EQ(state::random_project_name(high, clock), "2025-03-07 zinc zone");
}

TEST(StateProjectWords, RandomNameUsesTheLocalDate) {
  // Auckland is 13 hours ahead of UTC in early March, so 20:00 on the 7th is 09:00 on the 8th
  // there.
  ScopedTimeZone zone("Pacific/Auckland");
  FakeClock clock;
  clock.set_system_now(utc(2025, 3, 7, 20, 0, 0));  // already the 8th there
  EdgeRandom low(false);
  EXPECT_TRUE(state::random_project_name(low, clock).starts_with("2025-03-08 "));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own home and clock,
// and files saved by one are not seen by another.
class StateProjectFile : public ::testing::Test {
 protected:
  // Spelled out by hand, not asked of the code under test, so a change of the folder's location
  // makes these tests fail. Nothing is created here.
  stdfs::path projects() const { return home_.path() / "Documents/Velko Zuzuzir/Projects"; }
  stdfs::path project(std::string_view file_name) const { return projects() / file_name; }

  // Builds a new project and saves it under the path derived from its name. The clock is set first
  // because the creation time is taken from it, and it stays at that time for later saves in the
  // same test. A second call with the same name turns the earlier file into the ".bak" file. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  ProjectFile saved(std::string_view name, std::chrono::system_clock::time_point at,
                    state::SessionState session = {}) {
    clock_.set_system_now(at);
    ProjectFile file = ProjectFile::from_session(std::move(session), std::string(name), clock_);
    const auto path = state::project_path_for_name(name);
    EXPECT_TRUE(path);
    EXPECT_TRUE(file.save(*path, clock_));
    return file;
  }

  TempHome home_;
  FakeClock clock_;
};

TEST_F(StateProjectFile, SaveAndLoadRoundTrip) {
  state::SessionState session;
  session.drum_pads[2] = {"/s/snare.wav", "Snare"};
  session.channel_stems[3] = audio::stems::StemType::Vocals;
  const ProjectFile file = saved("Song", utc(2025, 1, 2, 10, 0, 0), session);
  EXPECT_EQ(file.created_at, "2025-01-02T10:00:00Z");
  EXPECT_EQ(file.app_version, "0.16.0");

  const auto loaded = ProjectFile::load(project("Song.velko"));
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  EXPECT_EQ(*loaded, file);

  const std::string text = *test_support::read_file(project("Song.velko"));
  // Pins the layout on disk as well as the values: two-space indentation, the order of the leading
  // keys, and an unset last_directory written as null and not left out.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"name\": \"Song\",\n  \"created_at\": "));
  EXPECT_NE(text.find("\"app_version\": \"0.16.0\",\n  \"last_directory\": null,"), std::string::npos);
}

TEST_F(StateProjectFile, SaveKeepsCreatedAtAndUpdatesSavedAt) {
  ProjectFile file = saved("Song", utc(2025, 1, 2, 10, 0, 0));
  clock_.set_system_now(utc(2025, 1, 3, 9, 0, 0));
  // Saving changes the object too: its saved_at is the new time afterwards, while created_at stays
  // as it was. The file from the first save is kept as the backup.
  ASSERT_TRUE(file.save(project("Song.velko"), clock_));
  EXPECT_EQ(file.created_at, "2025-01-02T10:00:00Z");
  EXPECT_EQ(file.saved_at, "2025-01-03T09:00:00Z");
  EXPECT_TRUE(stdfs::exists(project("Song.velko.bak")));
}

// The text a save wrote (or a load read) is remembered, and a later save
// over the same file trusts the file only while it still holds those bytes.
// A remembered text that is no project shows that it is not parsed again;
// the same bytes with one more byte, or at another path, are parsed and
// refused, so they are moved aside and never become the backup.
TEST_F(StateProjectFile, ASaveTrustsTheOldFileOnlyWhileItHoldsTheRememberedText) {
  // Valid JSON but without the required name, so parsing it as a project fails. Its survival as a
  // backup therefore proves that the parse was skipped.
  const std::string not_a_project = "{\"version\": 1}";
  struct Case {
    const char* what;
    std::string on_disk;
    std::string remembered_at;
    bool kept_as_backup;
  };
  const Case cases[] = {
      {"the remembered bytes", not_a_project, "Song.velko", true},
      {"bytes changed since", not_a_project + " ", "Song.velko", false},
      {"the same bytes at another path", not_a_project, "Other.velko", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectFile file = saved("Song", utc(2025, 1, 2, 10, 0, 0));
    const stdfs::path path = project("Song.velko");
    // The cases share one folder, and saving over the previous case's file can leave a backup or a
    // moved-aside file. Both are cleared so that the checks below see only what this case's save
    // produced.
    stdfs::remove(project("Song.velko.bak"));
    stdfs::remove(fs::corrupt_path(path));
    write_file(path, c.on_disk);
    state::KnownProjectText known;
    known.remember(project(c.remembered_at), not_a_project, "2025-01-02T10:00:00Z");

    ASSERT_TRUE(file.save(path, clock_, fs::os_file_system(), &known));
    EXPECT_EQ(test_support::read_file(project("Song.velko.bak")),
              c.kept_as_backup ? std::optional<std::string>(c.on_disk) : std::nullopt);
    EXPECT_EQ(stdfs::exists(fs::corrupt_path(path)), !c.kept_as_backup);
    // The save replaces whatever was remembered, even a text noted for another path, with the
    // bytes it has just written.
    EXPECT_TRUE(known.holds(path, *test_support::read_file(path)));
  }
}

TEST_F(StateProjectFile, TheCreationTimeComesFromTheRememberedTextOrTheFile) {
  ProjectFile file = saved("Song", utc(2025, 1, 2, 10, 0, 0));
  const stdfs::path path = project("Song.velko");
  const fs::FileSystem& files = fs::os_file_system();
  state::KnownProjectText known;
  // Nothing is remembered yet, so the time is read from the file, and that read fills the memory.
  EXPECT_EQ(ProjectFile::stored_created_at(path, files, &known), "2025-01-02T10:00:00Z");
  EXPECT_TRUE(known.holds(path, *test_support::read_file(path)));  // the read was remembered

  // The word "remembered" occurs nowhere in the file, so getting it back shows that the answer
  // came from memory and not from a new parse.
  known.remember(path, *test_support::read_file(path), "remembered");
  EXPECT_EQ(ProjectFile::stored_created_at(path, files, &known), "remembered");

  clock_.set_system_now(utc(2025, 1, 5, 10, 0, 0));
  ProjectFile other = ProjectFile::from_session({}, "Song", clock_);
  ASSERT_TRUE(other.save(path, clock_));  // written without the memory
  // The bytes on disk no longer match the memory, so the stale "remembered" is ignored and the
  // file is read again.
  EXPECT_EQ(ProjectFile::stored_created_at(path, files, &known), "2025-01-05T10:00:00Z");

  stdfs::remove(path);
  // With the backup gone as well, no copy is left to take a time from, and the result is empty
  // instead of an error.
  stdfs::remove(project("Song.velko.bak"));
  EXPECT_EQ(ProjectFile::stored_created_at(path, files, &known), std::nullopt);
}

// A project is read first without noting where each value stood, and again
// with positions only when that read fails: the error still names its line
// and column, and the notes of the first read are not kept twice.
TEST_F(StateProjectFile, ReadingTheHeaderAndTheSessionBesideIt) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::string_view> error;  // none: reads
    ReadNotes notes = {};
  };
  // Has no braces of its own, so that each text below can add session keys beside it in the same
  // object. In those format strings a doubled brace stands for a literal one.
  constexpr std::string_view kHeader =
      R"("version": 7, "name": "N", "created_at": "c", "saved_at": "s", "app_version": "0.1.0")";
  const std::string header_only = fmt::format("{{{}}}", kHeader);
  // Enum values may be given by number or by name, even mixed in one array. The checks after the
  // loop show that stem 2 is Drums, sync 6 is X2 and colour 15 is Gray.
  const std::string stems_by_number = fmt::format(R"({{{}, "channel_stems": [2, "Bass"], "channel_syncs": [6],
      "channel_colors": [15]}})", kHeader);
  // Nine stem types exist, so 8 is the highest valid number and 9 is the first one refused.
  const std::string stem_number_too_big = fmt::format(R"({{{}, "channel_stems": [9]}})", kHeader);
  const std::string name_twice = fmt::format(R"({{{}, "name": "M"}})", kHeader);
  const std::string session_key_twice = fmt::format(R"({{{}, "autoplay": true, "autoplay": true}})", kHeader);
  constexpr std::string_view kPrettyHeader =
      "{\n  \"version\": 1,\n  \"name\": \"N\",\n  \"created_at\": \"c\",\n  \"saved_at\": \"s\",\n"
      "  \"app_version\": \"x\",\n";
  // Pad 12 lies outside 0 to 9, so this event is dropped with a note while the rest of the project
  // still loads.
  constexpr std::string_view kDroppedEvent =
      R"(  "loops": [{"events": [{"pad_index": 12, "timestamp_samples": 0, "velocity": 1}],
    "duration_samples": 10, "state": "Stopped"}])";
  const ReadNotes dropped_note{"Dropped loop event loops[0].events[0]: pad 12 chop None is not within 0 to 9"};
  const std::string dropped_event = fmt::format("{}{}\n}}", kPrettyHeader, kDroppedEvent);
  const std::string fails_after_a_note = fmt::format("{}{},\n  \"scenes\": 5\n}}", kPrettyHeader, kDroppedEvent);
  const Case kCases[] = {
      {"header only", header_only, std::nullopt},
      {"numbers for stems, syncs and colours", stems_by_number, std::nullopt},
      {"stem number beyond the names", stem_number_too_big, "variant index 0 <= i < 9"},
      {"name twice", name_twice, "duplicate field `name`"},
      {"a session key twice", session_key_twice, "duplicate field `autoplay`"},
      {"no app version", R"({"version": 1, "name": "N", "created_at": "c", "saved_at": "s"})",
       "missing field `app_version`"},
      {"version beyond u32", R"({"version": 4294967296, "name": "N", "created_at": "c", "saved_at": "s", "app_version": "x"})",
       "expected u32"},
      {"an array", R"([1, "N", "c", "s", "x"])", "expected struct ProjectFile"},
      {"a header value of the wrong type", "{\n  \"version\": 1,\n  \"name\": 5,\n  \"created_at\": \"c\"}",
       "invalid type: integer `5`, expected a string at line 3 column 11 (name)"},
      {"a dropped event", dropped_event, std::nullopt, dropped_note},
      {"a session value of the wrong type after a dropped event", fails_after_a_note,
       "invalid type: integer `5`, expected a sequence at line 9 column 13 (scenes)", dropped_note},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadNotes notes;
    const auto file = state::project_from_json(c.text, notes);
    if (c.error) {
      ASSERT_FALSE(file);
      EXPECT_NE(file.error().full_message().find(*c.error), std::string::npos) << file.error().full_message();
    } else {
      ASSERT_TRUE(file) << file.error().full_message();
      // Some of these texts say version 7, yet the loaded project reports 1, because the number in
      // the file is not carried over.
      EXPECT_EQ(file->version, 1u);
    }
    // Compared for failed reads too, since notes made before the error must still reach the
    // caller.
    EXPECT_EQ(notes, c.notes);
  }

  ReadNotes notes;
  const auto file = state::project_from_json(stems_by_number, notes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->session.channel_stems, (std::vector{audio::stems::StemType::Drums, audio::stems::StemType::Bass}));
  EXPECT_EQ(file->session.channel_syncs.at(0), mixer::SyncMultiple::X2);
  EXPECT_EQ(file->session.channel_colors.at(0), mixer::ChannelColor::Gray);
  // Session keys missing from the text are no error; the session keeps its defaults, here with no
  // pads.
  EXPECT_TRUE(state::project_from_json(header_only, notes)->session.drum_pads.empty());
}

TEST_F(StateProjectFile, AVersionReadIsNotKept) {
  ProjectFile file = saved("Old", utc(2025, 1, 2, 10, 0, 0));
  std::string text = *test_support::read_file(project("Old.velko"));
  // The 12 is the length of "version": 1 with its quotes, so just that key and its value are
  // replaced.
  text.replace(text.find("\"version\": 1"), 12, "\"version\": 7");
  write_file(project("Old.velko"), text);

  auto loaded = ProjectFile::load(project("Old.velko"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->version, 1u);
  ASSERT_TRUE(loaded->save(project("Old.velko"), clock_));
  // The comma is part of the search, so a version that merely begins with 1, such as 17, would not
  // match.
  EXPECT_NE(test_support::read_file(project("Old.velko"))->find("\"version\": 1,"), std::string::npos);
}

TEST_F(StateProjectFile, LoadFallsBackToTheBackupAndNeverToDefaults) {
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  saved("Song", utc(2025, 1, 3, 10, 0, 0));
  const stdfs::path path = project("Song.velko");
  const stdfs::path backup = project("Song.velko.bak");
  // Ten bytes end in the middle of the first key, so what is left is not valid JSON.
  stdfs::resize_file(path, 10);

  {
    logging::CaptureSink capture;
    const auto loaded = ProjectFile::load(path);
    ASSERT_TRUE(loaded) << loaded.error().full_message();
    // The time of the first save shows that the content came from the backup, as the second save
    // was a day later.
    EXPECT_EQ(loaded->saved_at, "2025-01-02T10:00:00Z");
    EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Corrupt project file"));
    EXPECT_TRUE(capture.has(logging::Level::Warn, "Recovered project from backup: " + backup.string()));
  }

  write_file(backup, "{\"version\": 1}");
  const auto both_bad = ProjectFile::load(path);
  ASSERT_FALSE(both_bad);
  // The outer message names the backup, while the reason its text was refused is found in the full
  // message.
  EXPECT_EQ(both_bad.error().message(), "Backup " + backup.string() + " is also corrupt");
  EXPECT_NE(both_bad.error().full_message().find("missing field `name`"), std::string::npos);
}

TEST_F(StateProjectFile, AMissingProjectWithoutBackupFailsQuietly) {
  logging::CaptureSink capture;
  const stdfs::path path = project("None.velko");
  const auto loaded = ProjectFile::load(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "No usable project file at " + path.string());
  EXPECT_TRUE(loaded.error().has_os_errno(ENOENT));
  // A file that was never there is an ordinary outcome, so the caller gets ENOENT and no warning
  // is logged.
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(StateProjectFile, AnUnreadablePrimaryIsLoggedAndTheBackupUsed) {
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  saved("Song", utc(2025, 1, 3, 10, 0, 0));
  test_support::FaultyFileSystem files;
  // The fault is tied to the project's own name, leaving the backup readable. The file itself is
  // intact, so this covers a read that fails, as opposed to content that is corrupt.
  files.fail(test_support::FaultyFileSystem::Op::ReadFile, test_support::permission_denied(), "Song.velko");
  logging::CaptureSink capture;

  const auto loaded = ProjectFile::load(project("Song.velko"), files);
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Failed to read project file"));
}

TEST_F(StateProjectFile, SavingOutsideTheProjectsFolderIsRefused) {
  ProjectFile file = ProjectFile::from_session({}, "x", clock_);
  const stdfs::path outside = home_.path() / ".bashrc";
  write_file(outside, "keep me");
  // Covers a file elsewhere in the home, one in a subfolder, and one that starts in the projects
  // folder but climbs out through "..".
  for (const stdfs::path& path : {outside, projects() / "sub/x.velko", projects() / "../x.velko"}) {
    SCOPED_TRACE(path.string());
    const core::Result<void> result = file.save(path, clock_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Not a project file: " + path.string());
  }
  // The refusal has to come before any write, so the existing file keeps its content.
  EXPECT_EQ(test_support::read_file(outside), "keep me");
}

TEST_F(StateProjectFile, ATextThatCannotBeMadeFailsAsSerialisation) {
  // The byte 0xff is not valid UTF-8. A file name gets a replacement character for it, but the
  // name inside the project is stored as given, so the JSON text cannot be produced and no file is
  // left behind.
  ProjectFile file = ProjectFile::from_session({}, "bad\xff", clock_);
  const core::Result<void> result = file.save(project("bad.velko"), clock_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to serialize project");
  EXPECT_FALSE(stdfs::exists(project("bad.velko")));
}

TEST_F(StateProjectFile, ListsProjectsNewestFirst) {
  state::SessionState pads;
  pads.drum_pads[0].path = "/a.wav";
  pads.drum_pads[3].path = "/b.wav";
  pads.drum_pads[9].path = "/c.wav";
  // Saved in an order that differs from their age, so the expected order can only come from
  // sorting by the saved time.
  saved("Second", utc(2025, 1, 2, 10, 0, 0));
  saved("Newest", utc(2025, 1, 3, 9, 0, 0), pads);
  saved("Oldest", utc(2024, 12, 31, 23, 59, 59));
  const std::string text = *test_support::read_file(project("Second.velko"));
  // These copies hold a valid project, so their names alone keep them out of the list: the
  // extension must be ".velko" in lower case, something must stand before it, and a backup does
  // not count. "Broken.velko" has a good name but unreadable content, and is skipped without
  // failing the whole list.
  write_file(project("Upper.VELKO"), text);
  write_file(project(".velko"), text);
  write_file(project("Second.velko.bak"), text);
  write_file(project("Broken.velko"), "{");

  const auto rows = state::list_projects();
  ASSERT_TRUE(rows) << rows.error().full_message();
  ASSERT_EQ(rows->size(), 3u);
  // Pads 0, 3 and 9 have a path, which gives the count of 3; the highest index plays no part.
  EXPECT_EQ((*rows)[0], (ProjectListEntry{project("Newest.velko"), "Newest", "2025-01-03T09:00:00Z", 3}));
  EXPECT_EQ((*rows)[1].name, "Second");
  EXPECT_EQ((*rows)[2].name, "Oldest");
  EXPECT_EQ((*rows)[2].pad_count, 0);
}

TEST_F(StateProjectFile, AFolderThatCannotBeListedGivesNoRows) {
  // Returns plain rows with no error, so a missing folder looks the same to the caller as an empty
  // one.
  EXPECT_TRUE(state::list_projects_in(home_.path() / "missing").empty());
}

TEST_F(StateProjectFile, DeleteRemovesTheProjectAndItsBackup) {
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  saved("Song", utc(2025, 1, 3, 10, 0, 0));
  ASSERT_TRUE(state::delete_project(project("Song.velko")));
  EXPECT_FALSE(stdfs::exists(project("Song.velko")));
  EXPECT_FALSE(stdfs::exists(project("Song.velko.bak")));

  // Deleting again is an error, not a silent success: a path with no file gets the same message as
  // one outside the folder.
  const auto again = state::delete_project(project("Song.velko"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Not a project file: " + project("Song.velko").string());
}

TEST_F(StateProjectFile, DeleteRemovesOnlyRegularFilesInTheProjectsFolder) {
  const stdfs::path outside = home_.path() / "notes.velko";
  write_file(outside, "{}");
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  // The link's target is a regular file, so a check that followed links would accept it. The link
  // itself has to be examined, and both link and target must survive.
  stdfs::create_symlink(outside, project("Link.velko"));
  stdfs::create_directory(project("Folder.velko"));

  for (const stdfs::path& path : {outside, project("Link.velko"), project("Folder.velko"),
                                  projects() / "../notes.velko"}) {
    SCOPED_TRACE(path.string());
    const core::Result<void> result = state::delete_project(path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Not a project file: " + path.string());
  }
  EXPECT_TRUE(stdfs::exists(outside));
  EXPECT_TRUE(stdfs::is_symlink(project("Link.velko")));
}

TEST_F(StateProjectFile, ABackupThatCannotBeRemovedIsOnlyLogged) {
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  saved("Song", utc(2025, 1, 3, 10, 0, 0));
  test_support::FaultyFileSystem files;
  // Only the removal of the backup fails. The project itself is gone by then, so the deletion
  // counts as a success and the leftover is reported as a warning.
  files.fail(test_support::FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), "Song.velko.bak");
  logging::CaptureSink capture;

  ASSERT_TRUE(state::delete_project(project("Song.velko"), files));
  EXPECT_FALSE(stdfs::exists(project("Song.velko")));
  EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Failed to remove backup"));
}

TEST_F(StateProjectFile, ARemovalErrorIsReturned) {
  saved("Song", utc(2025, 1, 2, 10, 0, 0));
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::RemoveFile, test_support::permission_denied(), "Song.velko");
  const core::Result<void> result = state::delete_project(project("Song.velko"), files);
  ASSERT_FALSE(result);
  // The system's error code is passed on to the caller, and the project stays where it was.
  EXPECT_TRUE(result.error().has_os_errno(EACCES));
  EXPECT_TRUE(stdfs::exists(project("Song.velko")));
}

TEST(StateProjectFolder, ErrorsOfTheProjectsFolder) {
  {
    // This home lives in an inner block, so its changes end before the second home is set up.
    TempHome home(TempHome::Home::Unset);
    const auto dir = state::projects_dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message(), "Could not determine home directory");
    // Unlike a folder that cannot be listed, a home that cannot be determined is reported as an
    // error, not as an empty list.
    EXPECT_FALSE(state::list_projects());
  }
  TempHome home;
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::CreateDirectories, test_support::permission_denied());
  const auto dir = state::projects_dir(files);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(),
            "Failed to create projects directory: " + (home.path() / "Documents/Velko Zuzuzir/Projects").string());
  EXPECT_TRUE(dir.error().has_os_errno(EACCES));
}

}  // namespace
