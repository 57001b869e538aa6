#include "update/version.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

namespace update {
namespace {

// The numbers that make up a version; pieces that do not read are dropped.
std::vector<std::uint32_t> version_numbers(std::string_view version) {
  std::vector<std::uint32_t> numbers;
  std::string_view rest = normalized_version(version);
  while (true) {
    const std::size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    piece = piece.substr(0, piece.find('-'));
    // from_chars reads no sign, so the one allowed "+" goes first.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (!piece.empty() && error == std::errc{} && end == piece.data() + piece.size()) numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return numbers;
}

bool is_version_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
         c == '-';
}

}  // namespace

std::string_view normalized_version(std::string_view version) {
  const std::size_t first = version.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : version.substr(first);
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const std::vector<std::uint32_t> ours = version_numbers(current);
  const std::vector<std::uint32_t> theirs = version_numbers(candidate);
  // Lexicographic order: the first difference decides, else the longer list.
  return theirs > ours;
}

bool is_update(std::string_view latest) { return latest != kCurrentVersion && is_newer_version(latest, kCurrentVersion); }

bool is_valid_release_version(std::string_view version) {
  if (version.empty()) return false;
  for (const char c : version) {
    if (!is_version_character(c)) return false;
  }
  // The leading "v"s may be taken by the prefix, all but one of them when
  // nothing else follows.
  const std::size_t leading_v = version.size() - normalized_version(version).size();
  return version.size() - leading_v <= 64;
}

}  // namespace update
