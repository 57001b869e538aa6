/*
 * Turns routes into their path text and defines when two trim routes are equal. Route::path visits
 * the stored variant and joins a fixed prefix, the index and a view suffix; modal names and
 * suffixes come from tables indexed by the enum values, so table order and enum order must change
 * together.
 */
#include "app/route.hpp"

#include <array>

#include "core/path.hpp"

namespace app {
namespace {

// Must follow the order of ModalRoute. An entry too many fails to compile, but one too few leaves
// an empty path at the end.
constexpr std::array<std::string_view, 22> kModalPaths{
    "/confirm",       "/login",       "/search",      "/settings",       "/stars",         "/packs",
    "/source-selection", "/quantize", "/help",        "/demucs-install", "/analyze-all",   "/bounce",
    "/record",        "/splice-browse", "/swap",      "/copy-loop",      "/copy-scene",    "/pack-license",
    "/edit-bindings", "/profile-picker", "/project-save", "/project-load",
};

// In the order of PadView; the root view adds nothing to the path.
constexpr std::array<std::string_view, 4> kPadViewSuffixes{"", "/chop", "/browser", "/details"};
constexpr std::array<std::string_view, 4> kSlotViewSuffixes{"", "/editor", "/browser", "/details"};

template <std::size_t N>
std::string_view suffix(const std::array<std::string_view, N>& suffixes, std::uint8_t view) {
  // A view past the table gets an empty suffix and so prints like the root view.
  return view < N ? suffixes[view] : std::string_view();
}

}  // namespace

std::string_view modal_path(ModalRoute kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kModalPaths.size() ? kModalPaths[index] : std::string_view("/modal");
}

// Route's defaulted comparison reaches this through the variant, so it also decides whether
// Location::navigate sees a change.
bool operator==(const Route::Trim& a, const Route::Trim& b) { return core::same_path(a.file, b.file); }

std::string Route::path() const {
  struct Printer {
    std::string operator()(const Flatten&) const { return "/flatten"; }
    std::string operator()(const Modal& m) const { return std::string(modal_path(m.kind)); }
    std::string operator()(const Trim& t) const { return fmt::format("/trim/{}", core::path_text(t.file)); }
    std::string operator()(const Channel& c) const {
      // fmt prints the byte-sized index as a number: index 2 with chop gives "/channel/2/chop".
      return fmt::format("/channel/{}{}", c.index, c.chop ? "/chop" : "");
    }
    std::string operator()(const Pads& p) const {
      return fmt::format("/pads/{}{}", p.index, suffix(kPadViewSuffixes, static_cast<std::uint8_t>(p.view)));
    }
    std::string operator()(const Loops& l) const {
      return fmt::format("/loops/{}{}", l.index, suffix(kSlotViewSuffixes, static_cast<std::uint8_t>(l.view)));
    }
    std::string operator()(const Scenes& s) const {
      return fmt::format("/scenes/{}{}", s.index, suffix(kSlotViewSuffixes, static_cast<std::uint8_t>(s.view)));
    }
  };
  // Printer needs an overload for each alternative; a new one without it does not compile.
  return std::visit(Printer{}, value_);
}

}  // namespace app
