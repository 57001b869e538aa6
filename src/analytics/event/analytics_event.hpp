#pragma once
// AnalyticsEvent: the one record through which every part of the program
// reports a usage event, a name and a bag of named JSON properties. Callers
// build it in one chain and hand it to the analytics service:
//
//   analytics::service::track(analytics::event::AnalyticsEvent("bounce_started")
//                                 .prop("with_video", true)
//                                 .prop("scenes", std::uint64_t{3})
//                                 .with_context());
//
// Each builder step consumes the event and returns it (call it on a
// temporary, or std::move a named event), so a chain copies only the new keys
// and values. A step that sets a key already present replaces its value in
// place: the key keeps the position it was first set at.
//
// Property values: booleans, unsigned integers (unsigned numbers), floating
// values (numbers; NaN and infinities become null), texts (strings), and the
// channel index under "channel". Signed integers are refused at compile time:
// an event never carries a negative count.
//
// A plain value: build it on any thread, move it to another.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "analytics/event/properties.hpp"

namespace analytics::event {

class ContextCells;

class AnalyticsEvent {
 public:
  // An event with a copy of `name` and no properties.
  explicit AnalyticsEvent(std::string_view name);

  // The text overloads are spelled out so that a string literal is stored as
  // a string (not converted to bool).
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, bool value) &&;
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, const char* value) &&;
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, std::string&& value) &&;
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, std::string_view value) &&;

  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, T value) && {
    return std::move(*this).set(key, nlohmann::json(static_cast<std::uint64_t>(value)));
  }

  // Finite values as numbers, NaN and infinities as null.
  template <std::floating_point T>
  [[nodiscard]] AnalyticsEvent prop(std::string_view key, T value) && {
    return std::move(*this).set_float(key, static_cast<double>(value));
  }

  template <std::signed_integral T>
    requires(!std::same_as<T, bool>)
  AnalyticsEvent prop(std::string_view key, T value) && = delete;

  // The pad channel, 0 to 9 in practice, under the key "channel".
  [[nodiscard]] AnalyticsEvent channel(std::uint8_t index) &&;

  // Adds the installation's context ("app_version", "environment", "os",
  // "arch", "app_type", "terminal_client", "terminal_version" when the
  // terminal reports one, "keyboard_layout"), replacing properties of the same
  // keys set before; keys set afterwards are the caller's. The first call of
  // the run fills the process's context cells (see context.hpp).
  [[nodiscard]] AnalyticsEvent with_context() &&;
  // The same from the given cells.
  [[nodiscard]] AnalyticsEvent with_context(ContextCells& cells) &&;

  const std::string& name() const { return name_; }
  const Properties& properties() const { return properties_; }
  Properties& properties() { return properties_; }

 private:
  AnalyticsEvent set(std::string_view key, nlohmann::json value) &&;
  AnalyticsEvent set_float(std::string_view key, double value) &&;

  std::string name_;
  Properties properties_;
};

}  // namespace analytics::event
