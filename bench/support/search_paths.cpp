/*
 * Builds a repeatable list of made-up sample paths by drawing words and numbers from fixed tables.
 * One seeded generator serves the whole list: for each path it settles the kind of sound word,
 * then the folder depth, the folders and the file name. Every draw advances that generator, so
 * adding, dropping or moving one changes everything generated after it.
 */
#include "search_paths.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

#include <fmt/format.h>

namespace bench_support {
namespace {

constexpr std::uint64_t kSeed = 0x5EA4C4;

// The stated size must match the number of words: with too few, the remaining entries would be
// empty views that pick could return. Adding or reordering words changes the generated paths too.
constexpr std::array<std::string_view, 32> kFolders{
    "Drums",      "Kicks",         "Snares",       "Hi Hats",     "Drum Loops",   "Percussion",   "One Shots",
    "Bass Loops", "Synth Shots",   "FX",           "Vocal Chops", "Claps",        "Toms",         "Cymbals",
    "808 Kit",    "Breakbeats",    "Textures",     "Sample Packs", "Vintage Drums", "House Grooves", "Techno",
    "Trap Kit",   "Ambient Pads",  "Foley",        "Keys",        "Grooves",      "Top Loops",    "Fills",
    "Risers",     "Drum Machines", "Lo-Fi Sketches", "Field Recordings"};

constexpr std::array<std::string_view, 40> kSounds{
    "kick",  "snare", "hat",   "clap",   "loop",   "perc",  "tom",   "ride",  "crash", "shaker",
    "rim",   "bass",  "stab",  "chord",  "pad",    "vox",   "hit",   "riser", "sweep", "noise",
    "drums", "groove", "fill", "break",  "conga",  "bongo", "snap",  "cowbell", "tamb", "808",
    "sub",   "pluck", "lead",  "arp",    "impact", "whoosh", "chant", "bell",  "keys",  "guitar"};

constexpr std::array<std::string_view, 24> kQualities{
    "punchy", "dry",    "wet",    "hard",  "soft",   "analog", "dirty", "deep",
    "tight",  "warm",   "bright", "dark",  "short",  "long",   "crisp", "fat",
    "lofi",   "vinyl",  "tape",   "clean", "heavy",  "airy",   "room",  "open"};

// Accented Latin words whose letters decompose canonically, and CJK words.
constexpr std::array<std::string_view, 16> kForeign{
    "café",  "señal",  "über",   "résumé", "niño", "crème", "façade", "déjà",
    "ドラム", "キック", "ループ", "鼓",     "低音", "打击乐", "音色",   "ベース"};

constexpr std::array<std::string_view, 3> kExtensions{"wav", "aif", "aiff"};

class Picker {
 public:
  explicit Picker(std::uint64_t seed) : engine_(seed) {}
  // 0 … n-1; the modulo bias is irrelevant for word choice.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  // An empty array would make below take a remainder by zero.
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& words) {
    return words[below(N)];
  }

 private:
  // The standard fixes this engine's output for a given seed but not the algorithms of its
  // distributions, hence the plain remainder in below.
  std::mt19937_64 engine_;
};

// A foreign name replaces only the main sound word; the qualities, and the second sound of the
// default layout, stay ASCII.
std::string file_name(Picker& picker, bool foreign) {
  const std::string_view sound = foreign ? picker.pick(kForeign) : picker.pick(kSounds);
  const std::string_view extension = picker.pick(kExtensions);
  switch (picker.below(4)) {
    case 0: return fmt::format("{}_{}_{:02}.{}", picker.pick(kQualities), sound, picker.below(100), extension);
    case 1:
      return fmt::format("{} {} {} {:02}.{}", sound, picker.pick(kQualities), picker.pick(kQualities),
                         picker.below(100), extension);
    // The tempo runs from 70 to 169: a draw of 50 gives "kick_120bpm_dry.wav".
    case 2: return fmt::format("{}_{}bpm_{}.{}", sound, 70 + picker.below(100), picker.pick(kQualities), extension);
    default:
      return fmt::format("{}{:03}_{}_{}.{}", sound, picker.below(1000), picker.pick(kSounds), picker.pick(kQualities),
                         extension);
  }
}

}  // namespace

// A shorter list is a prefix of a longer one, since count only ends the loop. Nothing removes
// duplicates.
std::vector<std::string> generate_search_paths(std::size_t count) {
  Picker picker(kSeed);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const bool foreign = picker.below(20) == 0;
    const std::size_t depth = 1 + picker.below(4);
    std::string path;
    // Folders are drawn independently, so one can repeat within a path, as in "Drums/Drums/".
    for (std::size_t d = 0; d < depth; ++d) {
      path.append(picker.pick(kFolders));
      path.push_back('/');
    }
    path.append(file_name(picker, foreign));
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace bench_support
