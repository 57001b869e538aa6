/*
 * Builds the property list of an exception event from a failure message and the installation's
 * context. The backtrace text is first searched for compact frames, then, if there are none, read
 * line by line as numbered frames; both paths build their JSON through frame(), and the list is
 * reversed at the end. Text that fits neither form yields no frames rather than an error, so a
 * report still goes out with its type and message.
 */
#include "analytics/service/exception_event.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <utility>

#include "analytics/target.hpp"
#include "core/version.hpp"

namespace analytics::service {
namespace {

constexpr std::string_view kCompactMarker = "fn: \"";
constexpr std::string_view kOwnPrefix = "velko_sampler::";

json::Value frame(std::string function) {
  // Worked out before function is moved into the object below.
  const bool in_app = function.size() >= 15 && function.starts_with(kOwnPrefix);
  json::Value object = json::Value::object();
  object["platform"] = "custom";
  object["lang"] = kFrameLanguage;
  object["function"] = std::move(function);
  object["in_app"] = in_app;
  return object;
}

// Scans the whole text without regard to lines, so several frames may share one. A name runs to
// the next double quote; a marker without a closing quote ends the scan and keeps the frames found
// so far.
std::vector<json::Value> compact_frames(std::string_view text) {
  std::vector<json::Value> frames;
  std::size_t from = 0;
  while (true) {
    const std::size_t marker = text.find(kCompactMarker, from);
    if (marker == std::string_view::npos) break;
    const std::size_t name_start = marker + kCompactMarker.size();
    const std::size_t closing = text.find('"', name_start);
    if (closing == std::string_view::npos) break;
    frames.push_back(frame(std::string(text.substr(name_start, closing - name_start))));
    from = closing + 1;
  }
  return frames;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A decimal line number; a leading "+" is allowed, as the number parsers
// the format was written for allow it (std::from_chars does not).
std::optional<std::uint32_t> parse_line_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked after the plus sign is gone, so "+42" passes while "+" and "++42" do not.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses trailing characters ("42x") and numbers beyond 32 bits (4294967296).
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "at file:line:column" after a frame line: the file may hold ":" itself.
void apply_location(std::string_view rest, json::Value& target) {
  const std::size_t column_colon = rest.rfind(':');
  if (column_colon == std::string_view::npos) return;
  // Searching from the right keeps colons in the file name: "C:/a.cpp:42:7" splits into
  // "C:/a.cpp", 42 and 7. With a single colon there is no second one to find, and the frame stays
  // without a location.
  const std::size_t line_colon = rest.rfind(':', column_colon == 0 ? 0 : column_colon - 1);
  if (line_colon == std::string_view::npos || line_colon >= column_colon) return;
  const std::optional<std::uint32_t> line = parse_line_number(rest.substr(line_colon + 1, column_colon - line_colon - 1));
  if (!line) return;
  target["filename"] = std::string(rest.substr(0, line_colon));
  target["lineno"] = *line;
}

// "12: name" gives the trimmed name; none for other lines.
std::optional<std::string_view> numbered_frame_name(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  // For "12: name" digits is 2, the separator fills positions 2 and 3, and the name starts at 4.
  if (digits == 0 || line.substr(digits, 2) != ": ") return std::nullopt;
  return trim(line.substr(digits + 2));
}

// previous_was_frame is true only on the line right after an accepted frame, which is the one
// place where an "at" line counts. It also guarantees that frames is not empty when frames.back()
// is used.
std::vector<json::Value> numbered_frames(std::string_view text) {
  std::vector<json::Value> frames;
  bool previous_was_frame = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);

    if (previous_was_frame && line.size() >= 3 && line.starts_with("at ")) {
      apply_location(line.substr(3), frames.back());
      previous_was_frame = false;
      continue;
    }
    previous_was_frame = false;
    const std::optional<std::string_view> name = numbered_frame_name(line);
    // A skipped frame leaves previous_was_frame false, so its "at" line is not pinned on the frame
    // before it.
    if (!name || name->empty() || *name == "<unknown>") continue;
    frames.push_back(frame(std::string(*name)));
    previous_was_frame = true;
  }
  return frames;
}

}  // namespace

std::vector<json::Value> extract_frames(std::string_view backtrace) {
  std::vector<json::Value> frames = compact_frames(backtrace);
  // The two forms are never mixed: a single compact frame is enough to leave numbered lines
  // unread.
  if (frames.empty()) frames = numbered_frames(backtrace);
  // The traces list the failing frame first; the service wants it last.
  std::reverse(frames.begin(), frames.end());
  return frames;
}

event::Properties exception_properties(const Exception& exception, event::ContextCells& cells) {
  json::Value object = json::Value::object();
  object["type"] = exception.exception_type;
  object["value"] = exception.message;
  // Only the type "Panic", which the terminate handler sends, counts as unhandled.
  object["mechanism"] = json::Value{{"type", "generic"}, {"handled", exception.exception_type != "Panic"}, {"synthetic", false}};
  if (exception.backtrace) {
    std::vector<json::Value> frames = extract_frames(*exception.backtrace);
    if (!frames.empty()) object["stacktrace"] = json::Value{{"type", "raw"}, {"frames", std::move(frames)}};
  }

  event::Properties properties;
  properties["$exception_list"] = nlohmann::json::array({nlohmann::json(object)});
  properties["$exception_type"] = exception.exception_type;
  properties["$exception_message"] = exception.message;
  // The raw text is sent even when no frame could be read from it.
  if (exception.backtrace) properties["$exception_stack_trace"] = *exception.backtrace;
  properties["environment"] = "production";
  properties["app_version"] = std::string(core::kVersion);
  properties["os"] = std::string(kOsName);
  properties["arch"] = std::string(kArchName);
  properties["terminal_client"] = cells.terminal_client();
  if (const std::optional<std::string>& version = cells.terminal_version()) properties["terminal_version"] = *version;
  // May block on an outside program if no one has asked for the layout yet.
  properties["keyboard_layout"] = cells.keyboard_layout();
  for (const auto& [key, value] : exception.properties) {
    // Written last, so a message property named "os" replaces the value set above but keeps its
    // position.
    if (key != "user_id") properties[key] = value;
  }
  return properties;
}

}  // namespace analytics::service
