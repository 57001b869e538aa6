#pragma once
// Log records as an OTLP/HTTP JSON export request (ExportLogsServiceRequest):
// one resource with the given attributes and one scope, the program's, with
// one log record per record:
//   timeUnixNano    the record's time, as a decimal string
//   severityNumber  ERROR 17, WARN 13, INFO 9, DEBUG 5, TRACE 1
//   severityText    "ERROR", "WARN", ...
//   body            the message
//   attributes      "target", "code.filepath", "code.lineno"
// Pure.

#include <cstdint>
#include <span>
#include <string>

#include "logging/log.hpp"
#include "logging/otel_settings.hpp"

namespace logging::otel {

std::uint32_t severity_number(Level level);

std::string export_request_body(const KeyValues& resource, std::span<const Record> records);

}  // namespace logging::otel
