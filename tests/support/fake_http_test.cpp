// The fake online service the tests and velko-fake-server share: each fault
// as a client sees it, the static files, the request log, and the tool's
// command line.
#include "support/fake_http.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "net/http.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeHttpServer;
using test_support::HttpFault;

// Short limits, so that the case in which the server hangs ends within seconds.
net::GetOptions quick() {
  net::GetOptions options;
  options.limits = net::Limits{2s, 1s, false};
  return options;
}

// The order of the members matters: home_ is built before server_, which takes its folder, and
// destroyed after it, so the folder outlives the server. SetUp runs after both constructors, so
// the files appear only once the server is already up.
class fake_http_Server : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_file(home_.path() / "site" / "index.json", R"({"packs":[1,2,3]})");
    // Placed beside the served folder so that "/../secret.txt" names a file that exists: a 404
    // then shows a refusal, not a mere absence.
    test_support::write_file(home_.path() / "secret.txt", "outside");
  }

  test_support::TempHome home_;
  FakeHttpServer server_{test_support::static_files(home_.path() / "site")};
};

TEST_F(fake_http_Server, ServesFilesAndNothingOutsideItsFolder) {
  const auto found = net::http_get(server_.base_url() + "/index.json");
  ASSERT_TRUE(found) << found.error().full_message();
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->body, R"({"packs":[1,2,3]})");
  // In turn: a missing file, the folder itself, a step out of the root, and the same step
  // percent-encoded. A 404 still counts as a successful http_get, hence the ASSERT_TRUE before the
  // status is compared.
  for (const char* path : {"/missing.json", "/", "/../secret.txt", "/%2e%2e/secret.txt"}) {
    const auto refused = net::http_get(server_.base_url() + path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
  }
}

// The cases run on one server and one path without clearing in between, so each set_fault has to
// replace the fault before it. An ASSERT that fails ends the whole test, and the trace names the
// fault it happened on.
TEST_F(fake_http_Server, EachFaultAsTheClientSeesIt) {
  struct Case {
    HttpFault fault;
    std::optional<long> status;  // none: the request fails
    std::string error_part;
  };
  // An empty error_part matches whatever the message says, since find("") gives 0 and not npos;
  // for Cut only the failure itself is checked.
  const Case cases[] = {
      {HttpFault::NotFound, 404, ""},
      {HttpFault::ServerError, 500, ""},
      {HttpFault::Garbage, 200, ""},
      {HttpFault::NoLength, 200, ""},
      {HttpFault::Cut, std::nullopt, ""},
      {HttpFault::Trickle, std::nullopt, "Timed out reading"},
      {HttpFault::Hang, std::nullopt, "Timed out waiting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test_support::http_fault_name(c.fault)));
    server_.set_fault("/index.json", c.fault);
    net::GetOptions options = quick();
    // At one byte every 200 ms the 17-byte body takes about 3.4 s, yet no pause between bytes
    // reaches 500 ms. The read has to time out although data keeps arriving.
    if (c.fault == HttpFault::Trickle) options.limits = net::Limits{2s, 500ms, true};
    const auto answer = net::http_get(server_.base_url() + "/index.json", options);
    if (!c.status) {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().message().find(c.error_part), std::string::npos) << answer.error().message();
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().full_message();
    EXPECT_EQ(answer->status, *c.status);
    if (c.fault == HttpFault::NoLength) {
      EXPECT_EQ(answer->body, R"({"packs":[1,2,3]})");
    }
    if (c.fault == HttpFault::Garbage) {
      EXPECT_FALSE(nlohmann::json::accept(answer->body));
    }
  }
  // Hang was the last fault set, so a 200 here shows that clearing brings the handler's own answer
  // back.
  server_.clear_fault("/index.json");
  EXPECT_EQ(net::http_get(server_.base_url() + "/index.json")->status, 200);
}

TEST_F(fake_http_Server, LogsEveryRequestAsOneJsonLine) {
  const auto log = home_.path() / "requests.jsonl";
  server_.log_to(log);
  net::Request post{.method = "POST", .headers = {{"Content-Type", "application/json"}}, .body = R"({"q":"kick"})"};
  // No file stands behind this path and the status is left unchecked: the request must be logged
  // whatever it is answered.
  ASSERT_TRUE(net::http_request(server_.base_url() + "/graphql?x=1", post));
  ASSERT_TRUE(net::http_get(server_.base_url() + "/index.json"));

  // The server is still running while its log is read, so a line must have reached the file by the
  // time the client has its answer.
  std::ifstream in(log);
  std::string first;
  std::string second;
  ASSERT_TRUE(std::getline(in, first));
  ASSERT_TRUE(std::getline(in, second));
  const auto line = nlohmann::json::parse(first);
  EXPECT_EQ(line["method"], "POST");
  EXPECT_EQ(line["path"], "/graphql");
  EXPECT_EQ(line["query"], "x=1");
  EXPECT_EQ(line["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(line["body"], R"({"q":"kick"})");
  EXPECT_GE(line["t"].get<double>(), 0.0);
  EXPECT_EQ(nlohmann::json::parse(second)["method"], "GET");
}

TEST(fake_http_Tool, RefusesABadCommandLine) {
  const std::filesystem::path tool = std::filesystem::path(VELKO_BUILD_DIR) / "velko-fake-server";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "velko-fake-server is not built";
  // In turn: no mode, an unknown mode, a mode without its folder, an unknown fault name, and a
  // port above 65535.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"nonsense"}, {"static"}, {"static", "/tmp", "--fault", "/x=slow"}, {"static", "/tmp", "--port", "99999"},
  };
  for (const auto& arguments : bad) {
    platform::Command command;
    command.program = tool;
    command.arguments = arguments;
    const auto run = platform::run_process(command);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.exit_code, 2);
    EXPECT_NE(run->standard_error.find("usage: velko-fake-server"), std::string::npos);
  }
}

}  // namespace
