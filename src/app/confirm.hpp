#pragma once
// The confirm dialog's records: the texts it shows (ConfirmModal) and the
// action that confirming runs (PendingAction), with the one builder of the
// texts of every confirm dialog, so that no opener types them again. The
// key handlers open the dialog and run the action; drawing reads the texts.
// Plain values; main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace app {

struct ConfirmModal {
  std::string title;
  std::string message;
  std::string confirm_label;
  std::string cancel_label;
  // The confirm button is selected. False when the dialog opens, so the
  // cancel button is selected first.
  bool confirm_selected = false;

  friend bool operator==(const ConfirmModal&, const ConfirmModal&) = default;
};

class PendingAction {
 public:
  // Resets a channel strip to its defaults and empties its pad.
  struct ResetChannel {
    std::size_t channel = 0;
    friend bool operator==(const ResetChannel&, const ResetChannel&) = default;
  };
  // Cuts a loop slot's loop in half (after saving it for undo).
  struct ShortenLoop {
    std::size_t slot = 0;
    friend bool operator==(const ShortenLoop&, const ShortenLoop&) = default;
  };
  struct ClearLoop {
    std::size_t slot = 0;
    friend bool operator==(const ClearLoop&, const ClearLoop&) = default;
  };
  // Removes one pad's events from a loop slot, or every event without a pad.
  struct ClearTracks {
    std::size_t slot = 0;
    std::optional<std::size_t> pad;
    friend bool operator==(const ClearTracks&, const ClearTracks&) = default;
  };
  struct ClearScene {
    std::size_t scene = 0;
    friend bool operator==(const ClearScene&, const ClearScene&) = default;
  };
  struct CancelBounce {
    friend bool operator==(const CancelBounce&, const CancelBounce&) = default;
  };
  struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
  };
  struct FactoryReset {
    friend bool operator==(const FactoryReset&, const FactoryReset&) = default;
  };
  struct NewProject {
    friend bool operator==(const NewProject&, const NewProject&) = default;
  };
  struct LoadProject {
    std::string path;  // the project file
    friend bool operator==(const LoadProject&, const LoadProject&) = default;
  };
  struct OverwriteProject {
    std::string name;
    friend bool operator==(const OverwriteProject&, const OverwriteProject&) = default;
  };

  using Variant = std::variant<ResetChannel, ShortenLoop, ClearLoop, ClearTracks, ClearScene, CancelBounce, Quit,
                               FactoryReset, NewProject, LoadProject, OverwriteProject>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, PendingAction>)
  PendingAction(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT(google-explicit-constructor)

  const Variant& value() const { return value_; }
  template <typename V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }

  // The variant's name ("ResetChannel", "Quit", ...).
  std::string_view name() const;
  // The variant's name with its payload, as developer output shows it:
  // "ClearTracks { slot: 2, pad: Some(5) }", "Quit".
  std::string debug_text() const;

  friend bool operator==(const PendingAction&, const PendingAction&) = default;

 private:
  Variant value_;
};

// Where a confirm dialog is opened from, and what its texts name besides the
// action's own payload.
struct ConfirmOpener {
  enum class Screen : std::uint8_t {
    Other,
    // The channel-detail dialog: its channel reset is worded as clearing the
    // track.
    ChannelDetail,
  };
  Screen screen = Screen::Other;
  // The open project's name, for the discard questions of NewProject and
  // LoadProject ("Untitled" when none).
  std::optional<std::string> project_name;
};

// The dialog's texts for `action` opened from `opener`, with the cancel
// button selected. Slots, pads, channels and scenes are named by their
// labels ("1" to "9", "0" for the tenth).
ConfirmModal confirm_texts(const PendingAction& action, const ConfirmOpener& opener);

}  // namespace app
