/*
 * Turns a batch of log records into the JSON body of one OTLP export request. The resource
 * attributes and the program's name and version are written once and shared by the batch, while
 * each record carries its own time, severity, message and source position. It keeps no state
 * between calls.
 */
#include "logging/otel_encode.hpp"

#include <chrono>

#include "core/version.hpp"
#include "json/document.hpp"

namespace logging::otel {
namespace {

json::Value string_attribute(std::string_view key, std::string_view value) {
  return json::Value{{"key", key}, {"value", {{"stringValue", value}}}};
}

// 64-bit integers travel as decimal strings in OTLP's JSON form.
json::Value int_attribute(std::string_view key, std::int64_t value) {
  return json::Value{{"key", key}, {"value", {{"intValue", std::to_string(value)}}}};
}

json::Value log_record(const Record& record) {
  // Nanoseconds since the epoch, sent as a decimal string like other 64-bit integers: 1.5 seconds
  // after the epoch becomes "1500000000".
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(record.time.time_since_epoch()).count();
  json::Value attributes = json::Value::array();
  attributes.push_back(string_attribute("target", record.target));
  attributes.push_back(string_attribute("code.filepath", record.location.file_name()));
  attributes.push_back(int_attribute("code.lineno", record.location.line()));
  return json::Value{
      {"timeUnixNano", std::to_string(nanos)},
      {"severityNumber", severity_number(record.level)},
      {"severityText", level_name(record.level)},
      {"body", {{"stringValue", record.message}}},
      {"attributes", std::move(attributes)},
  };
}

}  // namespace

// OTLP gives each severity name a band of four numbers, and these are the lowest of each band. The
// scale rises with severity, opposite to Level, so the enum value cannot be sent directly. A value
// outside the enum gives 0, OTLP's unspecified severity.
std::uint32_t severity_number(Level level) {
  switch (level) {
    case Level::Error: return 17;
    case Level::Warn: return 13;
    case Level::Info: return 9;
    case Level::Debug: return 5;
    case Level::Trace: return 1;
  }
  return 0;
}

std::string export_request_body(const KeyValues& resource, std::span<const Record> records) {
  // Starting from an explicit array keeps an empty resource or batch as [] in the output; a
  // default value would be null.
  json::Value attributes = json::Value::array();
  for (const auto& [key, value] : resource) attributes.push_back(string_attribute(key, value));
  json::Value log_records = json::Value::array();
  for (const Record& record : records) log_records.push_back(log_record(record));

  json::Value scope_logs = json::Value{
      {"scope", {{"name", core::kProgramName}, {"version", core::kVersion}}},
      {"logRecords", std::move(log_records)},
  };
  // The batch has one resource and one scope, yet both levels are lists in the format, hence the
  // single-element arrays.
  json::Value request = json::Value{
      {"resourceLogs", json::Value::array({json::Value{
                           {"resource", {{"attributes", std::move(attributes)}}},
                           {"scopeLogs", json::Value::array({std::move(scope_logs)})},
                       }})},
  };
  // A message may quote outside text that is not valid UTF-8: replaced, so
  // that one record cannot spoil the whole export.
  return request.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

}  // namespace logging::otel
