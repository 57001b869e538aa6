/*
 * Walks the input one decoding step at a time, so that well-formed characters and stray bytes can
 * be escaped differently, and wraps the result in double quotes. Both public overloads share that
 * loop.
 */
#include "core/quoted.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace core {
namespace {

void append_escaped_char(std::string& out, char32_t c, std::string_view encoded) {
  switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (is_control_char(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  out.append(encoded);
}

std::string quote_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8_step(bytes);
    if (step.valid) {
      append_escaped_char(out, step.code_point, bytes.substr(0, step.length));
    } else {
      for (const char byte : bytes.substr(0, step.length)) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(byte));
      }
    }
    // The loop ends only if each step has a length of at least 1 while bytes remain.
    bytes.remove_prefix(step.length);
  }
  out += '"';
  return out;
}

}  // namespace

std::string quoted(std::string_view text) { return quote_bytes(text); }

std::string quoted(const std::filesystem::path& path) { return quote_bytes(path.native()); }

}  // namespace core
