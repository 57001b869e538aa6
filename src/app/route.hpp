#pragma once
// Which screen the interface shows, optionally with one modal dialog over
// it: a small path-like value that every key handler dispatches on and that
// drawing reads to choose the body and the dialog. Each route has a text
// form, its path ("/pads/0", "/loops/3/editor", "/confirm"), used in the
// router's log lines and wherever a route is shown as text. Indices in paths
// are the slot numbers 0 to 9, not the key labels.
//
// A plain value, cloned freely (the route handler receives a copy of the
// current route); only a Trim route owns heap memory. Main thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace app {

// The kinds of modal dialog, in their fixed order (one byte each).
enum class ModalRoute : std::uint8_t {
  Confirm,
  Login,
  Search,
  Settings,
  Stars,
  Packs,
  SourceSelection,
  Quantize,
  Help,
  DemucsInstall,
  AnalyzeAll,
  Bounce,
  Record,
  SpliceBrowse,
  Swap,
  CopyLoop,
  CopyScene,
  PackLicense,
  EditBindings,
  ProfilePicker,
  ProjectSave,
  ProjectLoad,
};
static_assert(sizeof(ModalRoute) == 1);

// "/confirm", "/login", ... "/project-load".
std::string_view modal_path(ModalRoute kind);

// The panel of the pads screen.
enum class PadView : std::uint8_t { Root, Chop, Browser, Details };
// The panel of the loops and scenes screens.
enum class SlotView : std::uint8_t { Root, Editor, Browser, Details };

class Route {
 public:
  struct Flatten {
    friend bool operator==(const Flatten&, const Flatten&) = default;
  };
  struct Modal {
    ModalRoute kind = ModalRoute::Confirm;
    friend bool operator==(const Modal&, const Modal&) = default;
  };
  // The trim view of a file. Two trim routes are the same route when their
  // paths are equal component by component (core::same_path).
  struct Trim {
    std::filesystem::path file;
    friend bool operator==(const Trim& a, const Trim& b);
  };
  struct Channel {
    std::uint8_t index = 0;
    bool chop = false;
    friend bool operator==(const Channel&, const Channel&) = default;
  };
  struct Pads {
    std::uint8_t index = 0;
    PadView view = PadView::Root;
    friend bool operator==(const Pads&, const Pads&) = default;
  };
  struct Loops {
    std::uint8_t index = 0;
    SlotView view = SlotView::Root;
    friend bool operator==(const Loops&, const Loops&) = default;
  };
  struct Scenes {
    std::uint8_t index = 0;
    SlotView view = SlotView::Root;
    friend bool operator==(const Scenes&, const Scenes&) = default;
  };

  using Variant = std::variant<Flatten, Modal, Trim, Channel, Pads, Loops, Scenes>;

  // The pads screen of pad 0, root view: the route at start-up.
  Route() : value_(Pads{}) {}
  // Each variant converts to a route: navigate(Route::Pads{3, PadView::Chop}).
  template <typename V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, Route>)
  Route(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT(google-explicit-constructor)

  static Route modal(ModalRoute kind) { return Route(Modal{kind}); }

  const Variant& value() const { return value_; }
  template <typename V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }
  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  bool is_modal(ModalRoute kind) const {
    const Modal* m = get_if<Modal>();
    return m != nullptr && m->kind == kind;
  }

  // The text form. A trim route's path is shown as text, with bytes that are
  // not valid UTF-8 replaced by U+FFFD.
  std::string path() const;

  // Same variant and equal payloads (trim paths by components).
  friend bool operator==(const Route&, const Route&) = default;

 private:
  Variant value_;
};

}  // namespace app

template <>
struct fmt::formatter<app::Route> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const app::Route& route, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(route.path(), ctx);
  }
};
