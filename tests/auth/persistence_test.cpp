/*
 * Checks how sign-in data is kept on disk: a JSON file that maps server addresses to a token and
 * an email, with a backup beside it. The tests write texts and load them through
 * AuthState::load_store, then save through save_for_api and compare bytes, the entries of other
 * servers and file modes. The base address read from the environment, a save without a home folder
 * and the printed form of a state are covered as well.
 */
#include "auth/persistence.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "fs/derived_paths.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace auth {
namespace {

namespace stdfs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// Builds an environment in which only the base address variable can be set; nullopt means unset.
// The lambda keeps its own copy of the value, so it stays valid after this function returns.
analytics::Environment environment_with(std::optional<std::string> value) {
  return analytics::Environment([value](const std::string& name) -> std::optional<std::string> {
    if (name == persistence::kApiBaseUrlVariable) return value;
    return std::nullopt;
  });
}

TEST(AuthBaseUrl, TakesTheVariableExactlyOrTheBuiltInAddress) {
  EXPECT_EQ(persistence::api_base_url(environment_with(std::nullopt)), persistence::kBuiltInApiBaseUrl);
  // The address is not normalised: a trailing slash, outer spaces and capitals come back as they
  // were given.
  EXPECT_EQ(persistence::api_base_url(environment_with("http://127.0.0.1:9/")), "http://127.0.0.1:9/");
  EXPECT_EQ(persistence::api_base_url(environment_with(" https://A.example ")), " https://A.example ");
  EXPECT_EQ(persistence::api_base_url(environment_with("")), "");
  // Not UTF-8: as if unset.
  EXPECT_EQ(persistence::api_base_url(environment_with(std::string("\xff\xfe"))), persistence::kBuiltInApiBaseUrl);
}

// A legacy file names no server, so its single record is filed under this address.
const std::string kBuiltIn(persistence::kBuiltInApiBaseUrl);

struct ReadCase {
  std::string name;
  std::string text;
  // load_store returns just a store, so a corrupt file shows up in the table test as an empty one.
  std::optional<std::map<std::string, AuthState>> expected;  // none: corrupt
};

// Gives the comparison one fixed order, whatever order the store iterates in.
std::map<std::string, AuthState> sorted(const AuthStore& store) { return {store.begin(), store.end()}; }

TEST(AuthStoreReader, AcceptsTheWrittenAndTheLenientShapesAndRefusesTheRest) {
  // Arrays may stand in for objects, with fields by position: ["t",null] is token, then email. A
  // repeated server takes the later record, but a repeated field, endpoints or token, makes the
  // file corrupt. A legacy record counts only with a token. The 200 nested brackets are
  // well-formed JSON, so that row is refused for its depth or shape and not for its syntax.
  const std::vector<ReadCase> cases = {
      {"store", R"({"endpoints":{"https://a":{"token":"t","email":"e@x.io"}}})",
       std::map<std::string, AuthState>{{"https://a", {"t", "e@x.io"}}}},
      {"unknown keys skipped", R"({"v":1,"endpoints":{"a":{"token":"t","other":2}}})",
       std::map<std::string, AuthState>{{"a", {"t", std::nullopt}}}},
      {"null and missing values", R"({"endpoints":{"a":{"token":null}}})",
       std::map<std::string, AuthState>{{"a", {}}}},
      {"one-element array root", R"([{"a":{"token":"t","email":null}}])",
       std::map<std::string, AuthState>{{"a", {"t", std::nullopt}}}},
      {"record as two-element array", R"({"endpoints":{"a":["t",null]}})",
       std::map<std::string, AuthState>{{"a", {"t", std::nullopt}}}},
      {"repeated server: the later wins", R"({"endpoints":{"a":{"token":"1"},"a":{"token":"2"}}})",
       std::map<std::string, AuthState>{{"a", {"2", std::nullopt}}}},
      {"white space around", " \n{\"endpoints\":{}}\n ", std::map<std::string, AuthState>{}},
      {"legacy record", R"({"token":"old","email":"o@x.io"})",
       std::map<std::string, AuthState>{{kBuiltIn, {"old", "o@x.io"}}}},
      {"legacy two-element array", R"(["old",null])",
       std::map<std::string, AuthState>{{kBuiltIn, {"old", std::nullopt}}}},
      {"legacy without token", R"({"token":null,"email":"o@x.io"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"endpoints twice", R"({"endpoints":{},"endpoints":{}})", std::nullopt},
      {"a number as record", R"({"endpoints":{"a":1}})", std::nullopt},
      {"token twice", R"({"endpoints":{"a":{"token":"1","token":"2"}}})", std::nullopt},
      {"token not a string", R"({"endpoints":{"a":{"token":5}}})", std::nullopt},
      {"three-element record", R"({"endpoints":{"a":["t",null,null]}})", std::nullopt},
      {"trailing text", R"({"endpoints":{}} x)", std::nullopt},
      {"too deep", std::string(200, '[') + std::string(200, ']'), std::nullopt},
  };
  for (const ReadCase& c : cases) {
    // A new home for each row, so a file or backup from an earlier row cannot be picked up.
    TempHome home;
    const stdfs::path path = home.path() / "auth.json";
    write_file(path, c.text);
    const AuthStore store = AuthState::load_store(path);
    EXPECT_EQ(sorted(store), c.expected.value_or(std::map<std::string, AuthState>{})) << c.name;
  }
}

TEST(AuthStoreReader, FallsBackToTheBackupWithTheLoggedSteps) {
  TempHome home;
  const stdfs::path path = home.path() / "auth.json";
  const stdfs::path backup = fs::backup_path(path);
  {
    logging::CaptureSink logs;
    // The main file does not exist yet, and that alone is enough to turn to the backup.
    write_file(backup, R"({"endpoints":{"a":{"token":"b","email":null}}})");
    EXPECT_EQ(sorted(AuthState::load_store(path)), (std::map<std::string, AuthState>{{"a", {"b", std::nullopt}}}));
    EXPECT_TRUE(logs.has(logging::Level::Warn, "Recovered auth data from backup: " + backup.string()));
  }
  {
    logging::CaptureSink logs;
    // Now neither file parses. The caller still gets an empty store and no error; the two log
    // records are the only trace of the loss.
    write_file(path, "{");
    write_file(backup, "nope");
    EXPECT_TRUE(AuthState::load_store(path).empty());
    EXPECT_TRUE(logs.has(logging::Level::Warn,
                         "Corrupt auth JSON in " + path.string() + ", attempting backup recovery"));
    EXPECT_TRUE(logs.has(logging::Level::Error,
                         "Auth backup " + backup.string() + " is also corrupt. Resetting to defaults."));
  }
}

// Returns the permission bits without the file type. If stat fails, the zeroed struct gives mode
// 0, which cannot pass for 0600 either.
unsigned mode_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(AuthStoreWriter, WritesTheStoreByteForByteAndKeepsOtherServers) {
  TempHome home;
  // Nothing here creates the cfg folder, so the save has to.
  const stdfs::path path = home.path() / "cfg" / "auth.json";
  ASSERT_TRUE((AuthState{"t1", "a@x.io"}.save_for_api("https://one", path)));
  EXPECT_EQ(read_file(path).value_or(""),
            "{\n  \"endpoints\": {\n    \"https://one\": {\n      \"token\": \"t1\",\n"
            "      \"email\": \"a@x.io\"\n    }\n  }\n}");
  // Addresses are compared character by character, so the one with the slash gets its own entry.
  // An empty state is stored as an entry without token and email and leaves the first server as it
  // was.
  ASSERT_TRUE((AuthState{}.save_for_api("https://one/", path)));
  ASSERT_TRUE((AuthState{"t2", std::nullopt}.save_for_api("", path)));
  EXPECT_EQ(sorted(AuthState::load_store(path)), (std::map<std::string, AuthState>{
                                                     {"https://one", {"t1", "a@x.io"}},
                                                     {"https://one/", {}},
                                                     {"", {"t2", std::nullopt}},
                                                 }));
}

TEST(AuthStoreWriter, EveryFileIsOwnerOnlyEvenUnderAWideMaskAndOverAnOlderWideBackup) {
  TempHome home;
  const stdfs::path path = home.path() / "auth.json";
  const stdfs::path backup = fs::backup_path(path);
  // With a mask of 0 the system strips no permission bits, so a file created with a wide mode
  // would show it. The mask belongs to the whole process and is put back before the checks.
  const mode_t old_mask = ::umask(0);
  // The older backup is made 0644 on purpose: the save must also narrow or replace a file that is
  // already there, since a mode given at creation does not change an existing one.
  write_file(backup, R"({"endpoints":{}})");
  ::chmod(backup.c_str(), 0644);
  ASSERT_TRUE((AuthState{"t1", "a@x.io"}.save_for_api("a", path)));
  ASSERT_TRUE((AuthState{"t2", "a@x.io"}.save_for_api("a", path)));  // the first version becomes the backup
  ::umask(old_mask);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_NE(read_file(backup).value_or("").find("t1"), std::string::npos);
  // A sign-out leaves the token in neither file.
  ASSERT_TRUE((AuthState{}.save_for_api("a", path)));
  EXPECT_EQ(mode_of(backup), 0600u);
  // An ordinary save moves the former version into the backup, as t1 showed. A sign-out that did
  // the same would leave t2 there.
  EXPECT_EQ(read_file(backup).value_or("").find("t2"), std::string::npos);
  EXPECT_EQ(read_file(path).value_or("").find("t2"), std::string::npos);
}

TEST(AuthStoreWriter, SaveWithoutAHomeFails) {
  TempHome home(TempHome::Home::Unset);
  // Without a home there is no path to work with: saving reports that as an error, while loading
  // simply gives an empty store.
  const auto saved = AuthState{"t", std::nullopt}.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Could not determine config path");
  EXPECT_TRUE(AuthState::load_store().empty());
}

TEST(AuthStateFormat, NeverPrintsTheToken) {
  const std::string text = fmt::format("{}", AuthState{"secret-token", "a@x.io"});
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  // The email stays visible, so printed states can still be told apart.
  EXPECT_NE(text.find("a@x.io"), std::string::npos);
}

}  // namespace
}  // namespace auth
