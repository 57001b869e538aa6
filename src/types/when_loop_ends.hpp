#pragma once
// What a pad's sound does when the loop that started it begins a new cycle:
// it stops, or it plays on. Stored per file in the session as the string of
// the value's name ("Stop", "KeepPlaying"), so the names are a file-format
// contract: reading takes exactly those strings, case-sensitive, and any
// other string or JSON type rejects the whole document. A file without a
// value behaves as Stop. Pure; callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace json {
class Node;
class Writer;
template <typename T>
struct Tag;
}  // namespace json

namespace types {

enum class WhenLoopEnds : std::uint8_t { Stop = 0, KeepPlaying = 1 };

// Indexed by the value's number.
inline constexpr std::array<std::string_view, 2> kWhenLoopEndsNames = {"Stop", "KeepPlaying"};

// "Stop" or "KeepPlaying".
std::string_view name(WhenLoopEnds value);

// The inverse of name: exactly those two texts, case-sensitive.
std::optional<WhenLoopEnds> when_loop_ends_from_name(std::string_view text);

// The JSON codec (see json/read.hpp, json/write.hpp): the name as a string.
core::Result<WhenLoopEnds> read_json(const json::Node& node, json::Tag<WhenLoopEnds>);
void write_json(json::Writer& out, WhenLoopEnds value);

}  // namespace types
