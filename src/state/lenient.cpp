#include "state/lenient.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/quoted.hpp"
#include "json/read.hpp"

namespace state {
namespace {

// The variant's name as the file holds it, when the value has an enum's shape.
std::optional<std::string_view> variant_name(const json::Node& node) {
  const json::Value& value = node.value();
  if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1) {
    return std::string_view(value.get_ref<const json::Value::object_t&>().front().first);
  }
  return std::nullopt;
}

// Escaped so that text from a file cannot break a log line; without quotes,
// which the notes' format supplies.
std::string shown(std::string_view text) {
  const std::string quoted = core::quoted(text);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

bool is_unknown_variant(const json::Node& node, std::span<const std::string_view> names) {
  const std::optional<std::string_view> name = variant_name(node);
  return name && std::ranges::find(names, *name) == names.end();
}

void note_unknown(ReadNotes& notes, const json::Node& node, std::string_view fallback) {
  notes.push_back(
      fmt::format("Unknown {} \"{}\", using {}", node.path(), shown(variant_name(node).value_or("")), fallback));
}

void note_dropped(ReadNotes& notes, const json::Node& node) {
  notes.push_back(fmt::format("Unknown {} \"{}\", dropped", node.path(), shown(variant_name(node).value_or(""))));
}

core::Result<float> read_finite_f32_or(const json::Node& node, float fallback) {
  core::Result<float> value = json::read<float>(node);
  if (!value) return value;
  return std::isfinite(*value) ? *value : fallback;
}

void log_notes(const logging::Logger& log, const ReadNotes& notes) {
  for (const std::string& note : notes) log.warn("{}", note);
}

}  // namespace state
