/*
 * Accepts POSTs with a fixed empty JSON answer and turns the recorded requests back into events,
 * names and log messages. The server keeps the raw requests; the reading methods parse them anew
 * through bodies() on each call, so a result covers only what had arrived by then.
 */
#include "support/fake_collector.hpp"

#include <chrono>
#include <cstdio>

namespace test_support {

HttpHandler collector() {
  return [](const HttpRequest& request) -> HttpAnswer {
    if (request.method != "POST") return HttpAnswer{.status = 405, .body = "POST only", .content_type = "text/plain"};
    return HttpAnswer{.status = 200, .body = "{}", .content_type = "application/json"};
  };
}

HttpHandler collector_mode() {
  // Wall-clock time, since a client in another process cannot share this one's steady clock.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "collector started at %.3f\n", now);
  std::fflush(stderr);
  return collector();
}

std::vector<nlohmann::json> FakeCollector::bodies(std::string_view path) const {
  std::vector<nlohmann::json> out;
  for (const LoggedRequest& logged : server_.requests()) {
    if (logged.request.path != path) continue;
    // With exceptions off, a body that is not JSON becomes a discarded value and keeps its place
    // in the list.
    out.push_back(nlohmann::json::parse(logged.request.body, nullptr, /*allow_exceptions=*/false));
  }
  return out;
}

std::vector<nlohmann::json> FakeCollector::events() const {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& body : bodies(kCapturePath)) {
    if (body.is_array()) {
      // A batch is flattened: the bodies [a,b] and c give a, b, c.
      out.insert(out.end(), body.begin(), body.end());
    } else {
      out.push_back(body);
    }
  }
  return out;
}

std::vector<std::string> FakeCollector::capture_lines() const {
  std::vector<std::string> lines;
  for (const nlohmann::json& body : bodies(kCapturePath)) {
    if (!body.is_array()) {
      lines.push_back(body.value("event", std::string("?")));
      continue;
    }
    std::string line = "[";
    // The line has only its bracket before the first name, so that one gets no comma: "[", "[a",
    // "[a,b".
    for (const nlohmann::json& event : body) line += (line.size() > 1 ? "," : "") + event.value("event", std::string("?"));
    lines.push_back(line + "]");
  }
  return lines;
}

std::vector<std::string> FakeCollector::log_messages(std::string_view path) const {
  std::vector<std::string> messages;
  for (const nlohmann::json& body : bodies(path)) {
    // Skips bodies that did not parse as well as arrays.
    if (!body.is_object()) continue;
    // A level that is missing counts as an empty array and adds no messages.
    for (const nlohmann::json& resource : body.value("resourceLogs", nlohmann::json::array())) {
      for (const nlohmann::json& scope : resource.value("scopeLogs", nlohmann::json::array())) {
        for (const nlohmann::json& record : scope.value("logRecords", nlohmann::json::array())) {
          messages.push_back(record["body"].value("stringValue", std::string()));
        }
      }
    }
  }
  return messages;
}

}  // namespace test_support
