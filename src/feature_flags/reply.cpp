/*
 * Turns a reply body into one flag map in two stages. json::from_text builds a FlagsResponse
 * through the read_json overloads, which are picked by their Tag argument, and parse_flags_reply
 * then folds that into a FlagsReply. Both forms of the flags are read before one is chosen, so a
 * "featureFlags" of the wrong type fails the reply even when "flags" has entries.
 */
#include "feature_flags/reply.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "json/json.hpp"

namespace feature_flags {
namespace {

struct FlagDetail {
  bool enabled = false;
  std::optional<std::string> variant;
};

// "featureFlags": values of any type; only booleans and strings count.
struct PlainFlags {
  FlagMap values;
};

struct FlagsResponse {
  PlainFlags feature_flags;
  std::map<std::string, FlagDetail> flags;
  bool errors_while_computing = false;
};

core::Result<FlagDetail> read_json(const json::Node& node, json::Tag<FlagDetail>) {
  FlagDetail detail;
  json::Record record(node, "struct FlagDetail");
  record.optional("enabled", detail.enabled).optional("variant", detail.variant);
  return record.finish(std::move(detail));
}

core::Result<PlainFlags> read_json(const json::Node& node, json::Tag<PlainFlags>) {
  if (!node.value().is_object()) return std::unexpected(node.invalid_type("a map"));
  PlainFlags plain;
  // A number, null, array or object is passed over without an error, so one odd flag does not cost
  // the others.
  for (const auto& item : node.value().items()) {
    const json::Value& value = item.value();
    if (value.is_boolean()) {
      plain.values.insert_or_assign(item.key(), value.get<bool>());
    } else if (value.is_string()) {
      plain.values.insert_or_assign(item.key(), value.get<std::string>());
    }
  }
  return plain;
}

core::Result<FlagsResponse> read_json(const json::Node& node, json::Tag<FlagsResponse>) {
  FlagsResponse response;
  json::Record record(node, "struct FlagsResponse");
  record.optional("featureFlags", response.feature_flags)
      .optional("flags", response.flags)
      .optional("errorsWhileComputingFlags", response.errors_while_computing);
  return record.finish(std::move(response));
}

}  // namespace

core::Result<FlagsReply> parse_flags_reply(std::string_view body) {
  core::Result<FlagsResponse> response = json::from_text<FlagsResponse>(body);
  if (!response) return std::unexpected(std::move(response).error());
  FlagsReply reply;
  reply.errors_while_computing = response->errors_while_computing;
  // A variant wins over `enabled`: {"enabled": false, "variant": "control"} stores "control",
  // while {"enabled": true, "variant": null} stores true.
  for (auto& [name, detail] : response->flags) {
    if (detail.variant) {
      reply.flags.insert_or_assign(name, std::move(*detail.variant));
    } else {
      reply.flags.insert_or_assign(name, detail.enabled);
    }
  }
  // Tests the result, not whether the member was there: an empty "flags" object falls back too,
  // but a single flag stored as false is an entry and prevents it.
  if (reply.flags.empty()) reply.flags = std::move(response->feature_flags.values);
  return reply;
}

}  // namespace feature_flags
