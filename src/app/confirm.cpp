/*
 * Puts a pending action into words: the dialog texts for the user, and a name and a payload dump
 * for developer output. Each of the three public functions visits the action's variant with a
 * local struct that has one overload per alternative and no catch-all, so a new alternative does
 * not compile until all three handle it. The action and the opener are only read, and each call
 * builds its result afresh.
 */
#include "app/confirm.hpp"

#include <fmt/format.h>

#include "core/quoted.hpp"
#include "labels/labels.hpp"

namespace app {
namespace {

using labels::slot_label;

// All four parameters are strings, so the compiler does not notice two of them swapped: keep the
// order title, message, confirm label, cancel label. The trailing false is confirm_selected.
ConfirmModal texts(std::string title, std::string message, std::string confirm, std::string cancel) {
  return ConfirmModal{std::move(title), std::move(message), std::move(confirm), std::move(cancel), false};
}

// Shared by NewProject and LoadProject so that both ask the same question. Only an unset name
// becomes Untitled; a name that is set but empty shows as a pair of empty quotes.
std::string discard_question(const ConfirmOpener& opener) {
  return fmt::format("Discard unsaved changes to \"{}\"?", opener.project_name.value_or("Untitled"));
}

}  // namespace

// The views point at string literals, so they outlive the action they were taken from.
std::string_view PendingAction::name() const {
  struct Namer {
    std::string_view operator()(const ResetChannel&) const { return "ResetChannel"; }
    std::string_view operator()(const ShortenLoop&) const { return "ShortenLoop"; }
    std::string_view operator()(const ClearLoop&) const { return "ClearLoop"; }
    std::string_view operator()(const ClearTracks&) const { return "ClearTracks"; }
    std::string_view operator()(const ClearScene&) const { return "ClearScene"; }
    std::string_view operator()(const CancelBounce&) const { return "CancelBounce"; }
    std::string_view operator()(const Quit&) const { return "Quit"; }
    std::string_view operator()(const FactoryReset&) const { return "FactoryReset"; }
    std::string_view operator()(const NewProject&) const { return "NewProject"; }
    std::string_view operator()(const LoadProject&) const { return "LoadProject"; }
    std::string_view operator()(const OverwriteProject&) const { return "OverwriteProject"; }
  };
  return std::visit(Namer{}, value_);
}

// Indices are printed as stored, counted from zero, while the dialog shows labels: ClearLoop with
// slot 2 prints ClearLoop(2) here and reads "Loop 3" in its dialog.
std::string PendingAction::debug_text() const {
  struct Printer {
    std::string operator()(const ResetChannel& a) const { return fmt::format("ResetChannel({})", a.channel); }
    std::string operator()(const ShortenLoop& a) const { return fmt::format("ShortenLoop({})", a.slot); }
    std::string operator()(const ClearLoop& a) const { return fmt::format("ClearLoop({})", a.slot); }
    std::string operator()(const ClearTracks& a) const {
      // Doubled braces are fmt's escape for one literal brace; single ones would be parsed as a
      // placeholder.
      return fmt::format("ClearTracks {{ slot: {}, pad: {} }}", a.slot, core::debug_option(a.pad));
    }
    std::string operator()(const ClearScene& a) const { return fmt::format("ClearScene({})", a.scene); }
    std::string operator()(const CancelBounce&) const { return "CancelBounce"; }
    std::string operator()(const Quit&) const { return "Quit"; }
    std::string operator()(const FactoryReset&) const { return "FactoryReset"; }
    std::string operator()(const NewProject&) const { return "NewProject"; }
    std::string operator()(const LoadProject& a) const { return fmt::format("LoadProject({})", core::quoted(a.path)); }
    std::string operator()(const OverwriteProject& a) const {
      return fmt::format("OverwriteProject({})", core::quoted(a.name));
    }
  };
  return std::visit(Printer{}, value_);
}

// The opener affects three actions: ResetChannel looks at its screen, NewProject and LoadProject
// at its project name. The others are worded from their own payload or with fixed text.
ConfirmModal confirm_texts(const PendingAction& action, const ConfirmOpener& opener) {
  using A = PendingAction;
  // std::visit hands over the alternative alone, so the opener travels as a member. A reference is
  // enough because the Builder lives no longer than the visit.
  struct Builder {
    const ConfirmOpener& opener;

    ConfirmModal operator()(const A::ResetChannel& a) const {
      // One action, two wordings: channel 0 is "Track 1" in the channel-detail dialog, while any
      // other screen asks "Reset channel 1 to defaults?".
      if (opener.screen == ConfirmOpener::Screen::ChannelDetail) {
        return texts(
            "Clear Track",
            fmt::format("This will remove the sample and reset all settings for Track {}. This cannot be undone.",
                        slot_label(a.channel)),
            "Clear Track", "Keep");
      }
      return texts("Reset Channel", fmt::format("Reset channel {} to defaults?", slot_label(a.channel)), "Reset",
                   "Cancel");
    }
    ConfirmModal operator()(const A::ShortenLoop&) const {
      return texts("Shorten Loop", "Cut loop in half?", "Shorten", "Cancel");
    }
    ConfirmModal operator()(const A::ClearLoop& a) const {
      return texts("Clear Loop", fmt::format("Clear all events from Loop {}?", slot_label(a.slot)), "Clear", "Cancel");
    }
    ConfirmModal operator()(const A::ClearTracks& a) const {
      // Tests whether a pad is present, not its value: pad 0 is a real pad, and with slot 2 it
      // asks "Clear Track 1 from loop 3?". Past this branch a.pad can be dereferenced.
      if (!a.pad) {
        return texts("Clear Loop", fmt::format("Clear ALL events from loop {}?", slot_label(a.slot)), "Clear",
                     "Cancel");
      }
      return texts("Clear Track", fmt::format("Clear Track {} from loop {}?", slot_label(*a.pad), slot_label(a.slot)),
                   "Clear", "Cancel");
    }
    ConfirmModal operator()(const A::ClearScene& a) const {
      return texts("Clear Scene", fmt::format("Clear scene {}?", slot_label(a.scene)), "Clear", "Cancel");
    }
    ConfirmModal operator()(const A::CancelBounce&) const {
      // Confirming is what cancels here, so the dismissing button says Continue; with the usual
      // Cancel label the two buttons would be hard to tell apart.
      return texts("Cancel Bounce", "Stop the current bounce operation?", "Cancel Bounce", "Continue");
    }
    ConfirmModal operator()(const A::Quit&) const {
      return texts("Quit", "Are you sure you want to quit?", "Quit", "Back");
    }
    ConfirmModal operator()(const A::FactoryReset&) const {
      return texts("Factory Reset", "Reset all settings and data? This cannot be undone.", "Reset", "Cancel");
    }
    ConfirmModal operator()(const A::NewProject&) const {
      return texts("New Project", discard_question(opener), "Discard", "Cancel");
    }
    ConfirmModal operator()(const A::LoadProject&) const {
      return texts("Load Project", discard_question(opener), "Discard", "Cancel");
    }
    ConfirmModal operator()(const A::OverwriteProject& a) const {
      // The quoted name is the action's own, not the opener's project_name.
      return texts("Overwrite Project", fmt::format("A project named \"{}\" already exists. Overwrite it?", a.name),
                   "Overwrite", "Cancel");
    }
  };
  return std::visit(Builder{opener}, action.value());
}

}  // namespace app
