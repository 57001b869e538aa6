/*
 * Checks how the anonymous id is made, stored and read back, by calling the real functions against
 * a temporary home folder. Most tests first put the id file into some state, or arm a fault in a
 * FaultyFileSystem, then compare the returned id with what the disk holds. Calling get_or_create a
 * second time shows whether an id was kept or was good for one call only.
 */
#include "analytics/anonymous_id/anonymous_id.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace {

namespace anonymous_id = analytics::anonymous_id;
using test_support::FaultyFileSystem;

// Accepts only the form given to new ids: lower case, hyphenated, version digit 4 and a variant
// digit of 8, 9, a or b. Stored ids may take other forms, so tests of kept ids compare the text
// instead.
bool is_new_style_id(const std::string& id) {
  static const std::regex kV4(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
  return std::regex_match(id, kV4);
}

class AnalyticsAnonymousId : public ::testing::Test {
 protected:
  // Dereferences the path without a check, which holds only while a home is set. Tests that unset
  // the home therefore use plain TEST and not this fixture.
  std::filesystem::path id_file() const { return *anonymous_id::config_path(); }

  test_support::TempHome home_;
};

// The inner scope ends the first temporary home before the second, without a home, is set up.
TEST(AnalyticsAnonymousIdPath, LivesInTheConfigurationFolder) {
  {
    test_support::TempHome home;
    ASSERT_TRUE(platform::config_dir().has_value());
    EXPECT_EQ(anonymous_id::config_path(), *platform::config_dir() / "anonymous_id");
  }
  test_support::TempHome no_home(test_support::TempHome::Home::Unset);
  EXPECT_EQ(anonymous_id::config_path(), std::nullopt);
}

TEST_F(AnalyticsAnonymousId, CreatesAndThenKeepsANewId) {
  const std::string first = anonymous_id::get_or_create();
  EXPECT_TRUE(is_new_style_id(first)) << first;
  // The comparison also fails when there is no file, so it covers both that the id was stored and
  // that nothing was added to it.
  EXPECT_EQ(test_support::read_file(id_file()), first) << "36 characters, no line end";
  EXPECT_EQ(anonymous_id::get_or_create(), first);
}

struct StoredCase {
  std::string_view name;
  std::string_view content;
  std::string_view expected;
};

// Reading is more lenient than is_new_style_id: the last case has version digit 1 and variant
// digit 0 and is still kept. Only surrounding white space is dropped, and only from the returned
// value. The urn case comes back without its tab and line end while the file still holds them.
TEST_F(AnalyticsAnonymousId, AnyStandardFormIsKeptExactlyAsWrittenAfterTrimming) {
  const std::vector<StoredCase> cases = {
      {"hyphenated lower", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      {"upper case with line feed", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\n", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
      {"plain hex", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"},
      {"braced with spaces", " {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\n", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
      {"urn", "\turn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\r\n", "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
      {"mixed case, any version", "0a1B2c3D-4e5f-1a6b-0c7d-9E0F1A2B3C4D", "0a1B2c3D-4e5f-1a6b-0c7d-9E0F1A2B3C4D"},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file left by the one before, so a single home serves them all.
    test_support::write_file(id_file(), c.content);
    EXPECT_EQ(anonymous_id::get_or_create(), c.expected);
    EXPECT_EQ(test_support::read_file(id_file()), std::string(c.content)) << "a stored id is never rewritten";
  }
}

// Being close to a valid form is not enough: braces and plain hex are each accepted in the test
// above, but not together.
TEST_F(AnalyticsAnonymousId, AnythingElseIsReplacedByANewId) {
  // The last literal is split after \xfe because a hex escape takes in every hex digit that
  // follows, and the id begins with some.
  const std::vector<std::string_view> contents = {
      "",
      "   \n",
      "not a uuid",
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4",       // one digit short
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4dd",     // one digit long
      "0a1b2c3d4e5f-4a6b-8c7d-9e0f1a2b3c4d0",      // hyphen misplaced
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g",      // not hex
      "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",     // brace unclosed
      "{0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d}",        // braces around plain hex
      "uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",  // wrong prefix
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d x",
      std::string_view("\xff\xfe" "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"),
  };
  for (std::string_view content : contents) {
    // PrintToString escapes line ends and bytes that are not text, so the trace stays readable.
    SCOPED_TRACE(testing::PrintToString(std::string(content)));
    test_support::write_file(id_file(), content);
    const std::string id = anonymous_id::get_or_create();
    EXPECT_TRUE(is_new_style_id(id)) << id;
    EXPECT_EQ(test_support::read_file(id_file()), id);
  }
}

// A folder at the file's path can be neither read nor written as a file. The id must still be well
// formed, the folder must survive, and a second call gives a different id because nothing was
// stored.
TEST_F(AnalyticsAnonymousId, AFolderInThePlaceOfTheFileGivesAnIdForThisRunOnly) {
  std::filesystem::create_directories(id_file());
  const std::string first = anonymous_id::get_or_create();
  EXPECT_TRUE(is_new_style_id(first)) << first;
  EXPECT_TRUE(std::filesystem::is_directory(id_file()));
  EXPECT_NE(anonymous_id::get_or_create(), first);
}

// Each case breaks a different step of storing: making the folder, creating the file and writing
// to it. The caller must get a usable id in all three.
TEST_F(AnalyticsAnonymousId, FailuresToStoreKeepTheIdForThisRunOnly) {
  struct FaultCase {
    std::string_view name;
    FaultyFileSystem::Op op;
    std::string file_name;
  };
  const std::vector<FaultCase> cases = {
      {"configuration folder cannot be created", FaultyFileSystem::Op::CreateDirectories, ""},
      {"file cannot be created", FaultyFileSystem::Op::CreateFile, "anonymous_id"},
      {"write fails", FaultyFileSystem::Op::Write, "anonymous_id"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the whole folder makes every case start from nothing, so the creation steps really
    // run and a leftover file cannot be read.
    std::filesystem::remove_all(id_file().parent_path());
    FaultyFileSystem files;
    files.fail(c.op, std::make_error_code(std::errc::permission_denied), c.file_name);
    const std::string first = anonymous_id::get_or_create(files);
    EXPECT_TRUE(is_new_style_id(first)) << first;
    const std::optional<std::string> stored = test_support::read_file(id_file());
    // When only the write fails, the file may already have been created, so an empty file is
    // accepted as well as none.
    EXPECT_TRUE(!stored || stored->empty()) << "nothing usable was stored";
    EXPECT_NE(anonymous_id::get_or_create(files), first);
  }
}

TEST_F(AnalyticsAnonymousId, AnUnreadableFileIsReplaced) {
  test_support::write_file(id_file(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  FaultyFileSystem files;
  // Only reading is made to fail, so storing still works. The check at the end reads the file
  // directly and not through files, which keeps the fault out of it.
  files.fail(FaultyFileSystem::Op::ReadFile, std::make_error_code(std::errc::io_error), "anonymous_id");
  const std::string id = anonymous_id::get_or_create(files);
  EXPECT_TRUE(is_new_style_id(id)) << id;
  EXPECT_EQ(test_support::read_file(id_file()), id);
}

// Without a home there is no path to store under. The temporary folder still exists and must stay
// empty, which would show an id written there by mistake.
TEST(AnalyticsAnonymousIdWithoutHome, GivesANewIdAndWritesNothing) {
  test_support::TempHome home(test_support::TempHome::Home::Unset);
  const std::string id = anonymous_id::get_or_create();
  EXPECT_TRUE(is_new_style_id(id)) << id;
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Two version 4 ids carry 122 random bits each, so a chance match is not a practical concern.
TEST(AnalyticsAnonymousIdNew, IdsAreRandomVersion4InLowerCase) {
  const std::string a = anonymous_id::new_uuid_text();
  const std::string b = anonymous_id::new_uuid_text();
  EXPECT_TRUE(is_new_style_id(a)) << a;
  EXPECT_TRUE(is_new_style_id(b)) << b;
  EXPECT_NE(a, b);
}

}  // namespace
