/*
 * Looks for a tempo in a path's names in two passes. The first joins the lower-cased stem and two
 * folder names into one text and, from each "bpm", steps back over separators to a run of digits.
 * When that finds nothing, the second cuts the stem alone into pieces and takes the first short
 * one that is a number in a narrower range. Both passes skip numbers out of range and keep
 * looking.
 */
#include "audio/loop_detect/name_tempo.hpp"

#include <utf8proc.h>

#include <charconv>
#include <string_view>

#include "audio/loop_detect/path_names.hpp"
#include "core/utf8.hpp"

namespace audio::loop_detect {
namespace {

// Lower case, because the searched text has been through to_lower.
constexpr std::string_view kBpmWord = "bpm";

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t offset = 0;
  const auto length = static_cast<utf8proc_ssize_t>(text.size());
  while (offset < length) {
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t step = utf8proc_iterate(bytes + offset, length - offset, &code_point);
    if (step <= 0) break;  // the parts were checked to be valid UTF-8
    core::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(code_point)));
    offset += step;
  }
  return out;
}

bool is_separator(char c) { return c == ' ' || c == '-' || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole text must be digits: from_chars takes no '+', and "12a" stops before the end. Empty or
// overflowing input also gives nothing.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The first number of 40 to 250 that stands before an occurrence of "bpm".
std::optional<std::uint32_t> tempo_before_bpm(std::string_view text) {
  for (std::size_t at = text.find(kBpmWord); at != std::string_view::npos;
       at = text.find(kBpmWord, at + kBpmWord.size())) {
    if (at == 0) continue;
    std::size_t end = at;
    while (end > 0 && is_separator(text[end - 1])) --end;
    if (end == 0) continue;
    // Only the digits touching the separators count, so "120.5bpm" yields 5, which is out of
    // range, and the search moves to the next "bpm".
    std::size_t begin = end;
    while (begin > 0 && is_digit(text[begin - 1])) --begin;
    if (begin == end) continue;
    const std::optional<std::uint32_t> value = parse_u32(text.substr(begin, end - begin));
    if (value && *value >= 40 && *value <= 250) return value;
  }
  return std::nullopt;
}

// The first piece of the stem of two or three characters that reads as a
// number of 60 to 200 (digits after an optional leading '+').
std::optional<std::uint32_t> tempo_from_stem_pieces(std::string_view stem) {
  std::size_t begin = 0;
  while (begin <= stem.size()) {
    std::size_t end = stem.find_first_of(" -._", begin);
    if (end == std::string_view::npos) end = stem.size();
    std::string_view piece = stem.substr(begin, end - begin);
    // The length is taken in bytes before the '+' goes: "+90" gives 90, but "+120" has four and is
    // skipped.
    if (piece.size() == 2 || piece.size() == 3) {
      if (piece.front() == '+') piece.remove_prefix(1);
      const std::optional<std::uint32_t> value = parse_u32(piece);
      if (value && *value >= 60 && *value <= 200) return value;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string name_tempo_text(const std::filesystem::path& path) {
  std::string text;
  if (const auto file = utf8_name(path, 0)) text += to_lower(stem_of(*file)) + " ";
  if (const auto parent = utf8_name(path, 1)) text += to_lower(*parent) + " ";
  if (const auto grandparent = utf8_name(path, 2)) text += to_lower(*grandparent);
  return text;
}

std::optional<std::uint32_t> tempo_from_name(const std::filesystem::path& path) {
  // A folder's "bpm" outranks a bare number in the stem: "kick 128.wav" inside "120 BPM" gives
  // 120.
  if (const auto tempo = tempo_before_bpm(name_tempo_text(path))) return tempo;
  const auto file = utf8_name(path, 0);
  if (!file) return std::nullopt;
  return tempo_from_stem_pieces(to_lower(stem_of(*file)));
}

}  // namespace audio::loop_detect
