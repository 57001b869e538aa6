#include "sample_type/classifier.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace sample_type {
namespace {

constexpr int kMinimumScore = 4;
constexpr std::size_t kNamesTaken = 3;  // the file name, its folder and the folder above

// The names the guess reads, each followed by a space: the last three
// components of the path that are ordinary names and valid UTF-8.
std::string name_text(const std::filesystem::path& path) {
  std::vector<std::string_view> components;
  const std::string_view text = path.native();
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }

  std::string names;
  for (std::size_t taken = 0; taken < kNamesTaken && !components.empty(); ++taken) {
    const std::string_view name = components.back();
    components.pop_back();
    if (name != ".." && core::is_valid_utf8(name)) {
      names.append(name);
      names += ' ';
    }
  }
  return names;
}

// The runs of ASCII letters and digits, lowered, each once.
class Words {
 public:
  explicit Words(std::string_view text) {
    std::string word;
    for (const char c : text) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      if (letter || digit) {
        word += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      } else if (!word.empty()) {
        add(std::move(word));
        word.clear();
      }
    }
    if (!word.empty()) add(std::move(word));
  }

  bool has(std::string_view word) const { return std::ranges::find(words_, word) != words_.end(); }
  bool has_any(std::initializer_list<std::string_view> words) const {
    return std::ranges::any_of(words, [this](std::string_view w) { return has(w); });
  }

 private:
  void add(std::string word) {
    if (!has(word)) words_.push_back(std::move(word));
  }
  std::vector<std::string> words_;
};

int kick_score(const Words& w) {
  return (w.has("kick") ? 5 : 0) + (w.has_any({"bd", "bassdrum"}) || (w.has("bass") && w.has("drum")) ? 3 : 0);
}

int snare_score(const Words& w) {
  return (w.has("snare") ? 5 : 0) + (w.has("sd") ? 2 : 0) + (w.has_any({"rim", "clap"}) ? 1 : 0);
}

int hihat_score(const Words& w) {
  return (w.has("hihat") || (w.has("hi") && w.has("hat")) ? 5 : 0) + (w.has("hat") ? 2 : 0) + (w.has("hh") ? 1 : 0) +
         (w.has_any({"openhat", "openhihat", "ohh"}) ? 1 : 0) + (w.has_any({"closedhat", "chh"}) ? 1 : 0);
}

}  // namespace

types::SampleType guess_type_from_path(const std::filesystem::path& path) {
  const Words words(name_text(path));
  const int kick = kick_score(words);
  const int snare = snare_score(words);
  const int hihat = hihat_score(words);
  if (std::max({kick, snare, hihat}) < kMinimumScore) return types::SampleType::OneShot;
  if (hihat >= std::max(kick, snare)) return types::SampleType::Hihat;
  if (snare >= kick) return types::SampleType::Snare;
  return types::SampleType::Kick;
}

}  // namespace sample_type
