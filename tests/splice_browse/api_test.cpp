/*
 * Follows a sample search from request body to delivered event. The first tests compare the JSON
 * text that build_search_body writes, the next ones feed hand-written replies to
 * parse_search_reply, and the last go through the HTTP transport, mostly against a local fake
 * server. run_search performs one search and returns its event, while SpliceApiService accepts
 * searches through submit and hands events back through recv_timeout.
 */
#include "splice_browse/api.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/fake_http.hpp"

namespace {

namespace api = splice_browse::api;
using splice_browse::SpliceTag;

// Returns everything after the marker to the end of the body, so the expected texts end with one
// more brace, the one that closes the outer object. The marker must be present.
std::string variables_of(const std::string& body) {
  const std::string marker = "\"variables\":";
  return body.substr(body.find(marker) + marker.size());
}

// Text is compared instead of parsed values, because key order and spacing are part of what is
// checked. An empty query and a missing tag both become null.
TEST(SpliceSearchBody, KeysAscendCompactWithTheSeedAsText) {
  const std::string all = api::build_search_body({"", 1, std::nullopt});
  EXPECT_TRUE(all.starts_with(R"({"operationName":"SamplesSearch","query":")"));
  EXPECT_EQ(variables_of(all), R"({"limit":50,"query":null,"random_seed":"1","sort":"random","tags":null}})");
  // This seed is the largest 64-bit unsigned value. Sent as a JSON number it could lose digits in
  // a reader that uses doubles, so it travels as a string.
  EXPECT_EQ(variables_of(api::build_search_body({"kick", 18446744073709551615ULL, SpliceTag::Synths})),
            R"({"limit":50,"query":"kick","random_seed":"18446744073709551615","sort":"random",)"
            R"("tags":["d5b91338-6269-4dde-9448-e1dbc3cf1ac5"]}})");
  // Parsing the body back shows that the newlines in the query were escaped without loss.
  EXPECT_EQ(nlohmann::json::parse(all)["query"].get<std::string>(), api::SAMPLES_SEARCH_QUERY);
}

TEST(SpliceSearchBody, TheQueryDocumentIsExact) {
  // The size pins whitespace as well, so reindenting the query fails this test.
  EXPECT_EQ(api::SAMPLES_SEARCH_QUERY.size(), 920u);
  EXPECT_TRUE(api::SAMPLES_SEARCH_QUERY.starts_with("\nquery SamplesSearch("));
  EXPECT_TRUE(api::SAMPLES_SEARCH_QUERY.ends_with("  }\n}\n"));
}

// Takes the inside of the array, with commas already placed between items.
std::string reply_with(const std::string& items) {
  return R"({"data":{"assetsSearch":{"items":[)" + items + "]}}}";
}

TEST(SpliceSearchReply, FailuresGiveTheirTexts) {
  struct Case {
    std::string body;
    std::string error_prefix;
  };
  // An "errors" key counts even when its value is null, and it wins over "data". An items value
  // that is an object rather than an array is treated as missing. Only prefixes are compared, as
  // the JSON error goes on with the parser's own wording.
  const std::vector<Case> cases{
      {"not json", "Invalid JSON: "},
      {R"({"errors":null})", "GraphQL errors: null"},
      {R"({"errors":[{"message":"x"}],"data":{}})", R"(GraphQL errors: [{"message":"x"}])"},
      {R"({"data":null})", "Missing items in response"},
      {R"({"data":{"assetsSearch":{"items":{}}}})", "Missing items in response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto parsed = api::parse_search_reply(c.body, "https://web");
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().message().starts_with(c.error_prefix)) << parsed.error().message();
  }
}

// Seven items go in and four rows come out: an entry without files, a bare number and an entry
// with an empty url are dropped without failing the reply. In the first row the mp3 is chosen
// although the wav is listed before it.
TEST(SpliceSearchReply, RowsTakeTheirFieldsByTheReplyRules) {
  const std::string body = reply_with(
      R"({"uuid":"a b","name":"One","bpm":128,"key":"C","files":[{"url":"w","asset_file_type_slug":"wav"},)"
      R"({"url":"m","asset_file_type_slug":"mp3"}],"parents":{"items":[{"name":"P"}]}},)"
      R"({"name":"Two","bpm":120.0,"files":[{"url":"only-wav","asset_file_type_slug":"wav"}]},)"
      R"({"uuid":"3","bpm":-5,"files":[{"url":"untyped"}]},)"
      R"({"uuid":"4","bpm":65537,"files":[{"url":"o","asset_file_type_slug":"ogg"}]},)"
      R"({"uuid":"dropped","files":[]}, 7, {"uuid":"empty-url","files":[{"url":""}]})");
  const auto rows = api::parse_search_reply(body, "https://web");
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].preview_url, "m");
  EXPECT_EQ((*rows)[0].bpm, 128);
  EXPECT_EQ((*rows)[0].key, "C");
  EXPECT_EQ((*rows)[0].pack_name, "P");
  // The uuid is percent-encoded for the link, so its space becomes %20.
  EXPECT_EQ((*rows)[0].pack_url, "https://web/sounds/sample/a%20b");
  EXPECT_EQ((*rows)[1].preview_url, "only-wav");
  // 120.0 is written as a floating-point number and so gives no tempo, just as the negative value
  // does two rows on.
  EXPECT_EQ((*rows)[1].bpm, std::nullopt);
  EXPECT_EQ((*rows)[1].pack_name, "Unknown Pack");
  EXPECT_EQ((*rows)[1].uuid, "");
  EXPECT_EQ((*rows)[2].name, "Unknown");
  EXPECT_EQ((*rows)[2].bpm, std::nullopt);
  EXPECT_EQ((*rows)[2].preview_url, "untyped");
  // The tempo keeps only its low 16 bits: 65537 - 65536 = 1.
  EXPECT_EQ((*rows)[3].bpm, 1);
}

// A catalogue on 127.0.0.1 that answers every POST with `answer`.
struct Catalogue {
  // The answer is captured by value because the server calls the handler long after this
  // constructor has returned.
  explicit Catalogue(test_support::HttpAnswer answer)
      : server([answer](const test_support::HttpRequest&) { return answer; }) {}

  // The address comes from the running server, so the Catalogue has to outlive any service that
  // uses these settings.
  api::SearchSettings settings(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return {server.base_url() + "/graphql", "https://web", timeout, api::http_transport()};
  }

  test_support::FakeHttpServer server;
};

TEST(SpliceSearchService, AnswersEachSearchInOrderOverHttp) {
  Catalogue catalogue({200, reply_with(R"({"uuid":"u","name":"Kick","files":[{"url":"https://f/k.mp3"}]})"),
                       "application/json"});
  api::SpliceApiService service(catalogue.settings());
  service.submit({"kick", 7, SpliceTag::Drums});
  service.submit({"", 8, std::nullopt});
  for (int i = 0; i < 2; ++i) {
    // The wait is longer than the five-second transport timeout, so a stalled request would arrive
    // as an Error event rather than as no event.
    const auto event = service.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<api::event::Results>(*event));
    EXPECT_EQ(std::get<api::event::Results>(*event).samples.at(0).name, "Kick");
  }
  // Both replies are identical, so the events cannot show the order; the server's request log
  // does, and it is read only after both events have arrived.
  const auto requests = catalogue.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request.method, "POST");
  EXPECT_NE(requests[0].request.body.find(R"("query":"kick")"), std::string::npos);
  EXPECT_NE(requests[1].request.body.find(R"("random_seed":"8")"), std::string::npos);
}

TEST(SpliceSearchService, ServerErrorsCarryStatusReasonAndBody) {
  Catalogue catalogue({404, "not found", "text/plain"});
  const api::SpliceApiEvent event = api::run_search({}, catalogue.settings());
  ASSERT_TRUE(std::holds_alternative<api::event::Error>(event));
  EXPECT_EQ(std::get<api::event::Error>(event).message, "Server error 404 Not Found: not found");
}

// Of the 5000 bytes sent, 1024 are kept. The limit applies to the body alone, as the prefix comes
// on top of it.
TEST(SpliceSearchService, ErrorBodiesAreCutToOneKibibyte) {
  Catalogue catalogue({500, std::string(5000, 'x'), "text/plain"});
  const api::SpliceApiEvent event = api::run_search({}, catalogue.settings());
  const std::string prefix = "Server error 500 Internal Server Error: ";
  EXPECT_EQ(std::get<api::event::Error>(event).message, prefix + std::string(1024, 'x'));
}

TEST(SpliceSearchService, AHangingCatalogueTimesOutAndDestructionDoesNotWait) {
  Catalogue catalogue({200, "{}", "application/json"});
  catalogue.server.set_fault("/graphql", test_support::HttpFault::Hang);
  const api::SpliceApiEvent event = api::run_search({}, catalogue.settings(std::chrono::seconds(1)));
  ASSERT_TRUE(std::holds_alternative<api::event::Error>(event));
  EXPECT_TRUE(std::get<api::event::Error>(event).message.starts_with("Network error: "));

  const auto started = std::chrono::steady_clock::now();
  {
    api::SpliceApiService service(catalogue.settings(std::chrono::seconds(30)));
    service.submit({});
    // The count includes the request from run_search above, so 2 means that the service's own
    // request has reached the server and is hanging when the destructor runs.
    ASSERT_TRUE(catalogue.server.wait_for_requests(2, std::chrono::seconds(5)));
  }
  // The service's timeout is 30 seconds, so finishing within 5 shows that destruction did not wait
  // for the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The .invalid top-level domain is reserved and never resolves, so the lookup fails and is
// reported with the same prefix as a timeout.
TEST(SpliceSearchService, TheBuiltInCatalogueIsUnreachable) {
  api::SearchSettings settings{"https://catalogue.velko-zuzuzir.invalid/graphql", "https://web",
                               std::chrono::seconds(5), api::http_transport()};
  const api::SpliceApiEvent event = api::run_search({}, settings);
  ASSERT_TRUE(std::holds_alternative<api::event::Error>(event));
  EXPECT_TRUE(std::get<api::event::Error>(event).message.starts_with("Network error: "));
}

}  // namespace
