#include "core/path.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace core {
namespace {

constexpr char kSeparator = '/';

// The components of a path as text: "/" first for an absolute path, "." first
// for a path that starts with "./" (or is "."), then the names and ".."s.
// Empty components and "." after the start are dropped.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.starts_with(kSeparator)) {
    parts.push_back("/");
  } else if (text == "." || text.starts_with("./")) {
    parts.push_back(".");
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(kSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Whether normal_form(text) would give `text` itself: no empty component but
// the root of an absolute path (so no doubled or trailing separator) and no
// "." but a leading one. Jumps from separator to separator, as it runs for
// every lookup by path.
bool is_reduced(std::string_view text) {
  if (text.empty() || text == "/" || text == ".") return true;
  if (text.back() == kSeparator) return false;
  for (std::size_t slash = text.find(kSeparator); slash != std::string_view::npos;
       slash = text.find(kSeparator, slash + 1)) {
    // A separator is never last here, so a component follows it.
    const std::string_view after = text.substr(slash + 1);
    if (after[0] == kSeparator) return false;
    if (after[0] == '.' && (after.size() == 1 || after[1] == kSeparator)) return false;
  }
  return true;
}

std::string normal_form(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  for (const std::string_view part : components(text)) {
    if (!normal.empty() && normal != "/") normal += kSeparator;
    normal.append(part);
  }
  return normal;
}

// The final component when it is a name, as raw bytes.
std::optional<std::string_view> final_name(std::string_view text) {
  const std::vector<std::string_view> parts = components(text);
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

struct StemAndExtension {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// Splits a name at its last dot; a dot that starts the name does not count.
StemAndExtension split_at_last_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

PathKey::PathKey(const std::filesystem::path& path)
    : normal_(is_reduced(path.native()) ? path.native() : normal_form(path.native())) {}

PathKeyText::PathKeyText(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  if (is_reduced(text)) {
    borrowed_ = text;
  } else {
    reduced_ = normal_form(text);
  }
}

std::strong_ordering operator<=>(const PathKey& a, const PathKey& b) {
  // A separator sorts before every other byte, which makes the order of the
  // joined text the order of the components.
  const auto rank = [](char c) { return c == kSeparator ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare_three_way(
      a.normal_.begin(), a.normal_.end(), b.normal_.begin(), b.normal_.end(),
      [&](char x, char y) { return rank(x) <=> rank(y); });
}

std::string path_text(const std::filesystem::path& path) { return from_utf8_lossy(path.native()); }

std::optional<std::string> file_name(const std::filesystem::path& path) {
  const std::optional<std::string_view> name = final_name(path.native());
  if (!name) return std::nullopt;
  return from_utf8_lossy(*name);
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
  const std::optional<std::string_view> name = final_name(path.native());
  if (!name) return std::nullopt;
  return from_utf8_lossy(split_at_last_dot(*name).stem);
}

std::optional<std::string> extension(const std::filesystem::path& path) {
  const std::optional<std::string_view> name = final_name(path.native());
  if (!name) return std::nullopt;
  const std::optional<std::string_view> ext = split_at_last_dot(*name).extension;
  if (!ext) return std::nullopt;
  return from_utf8_lossy(*ext);
}

}  // namespace core
