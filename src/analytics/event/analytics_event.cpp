/*
 * Builds an event's property bag step by step. The value overloads convert their argument to JSON
 * and pass it to set, while the context step writes its group of keys straight into the bag. Each
 * step moves the event into its return value, so the object it was called on must not be used as
 * the event afterwards.
 */
#include "analytics/event/analytics_event.hpp"

#include <cmath>

#include "analytics/event/context.hpp"
#include "analytics/target.hpp"
#include "core/version.hpp"

namespace analytics::event {

AnalyticsEvent::AnalyticsEvent(std::string_view name) : name_(name) {}

AnalyticsEvent AnalyticsEvent::prop(std::string_view key, bool value) && {
  return std::move(*this).set(key, nlohmann::json(value));
}

AnalyticsEvent AnalyticsEvent::prop(std::string_view key, const char* value) && {
  // The pointer must not be null, since a std::string is built from it.
  return std::move(*this).set(key, nlohmann::json(std::string(value)));
}

AnalyticsEvent AnalyticsEvent::prop(std::string_view key, std::string&& value) && {
  return std::move(*this).set(key, nlohmann::json(std::move(value)));
}

AnalyticsEvent AnalyticsEvent::prop(std::string_view key, std::string_view value) && {
  return std::move(*this).set(key, nlohmann::json(std::string(value)));
}

AnalyticsEvent AnalyticsEvent::channel(std::uint8_t index) && {
  // Widened so that the channel is stored as an unsigned number like the other integer properties.
  return std::move(*this).set("channel", nlohmann::json(static_cast<std::uint64_t>(index)));
}

AnalyticsEvent AnalyticsEvent::with_context() && { return std::move(*this).with_context(process_context()); }

AnalyticsEvent AnalyticsEvent::with_context(ContextCells& cells) && {
  properties_["app_version"] = std::string(core::kVersion);
  properties_["environment"] = "production";
  // The build's own system and processor: a Linux build never claims macOS.
  properties_["os"] = std::string(kOsName);
  properties_["arch"] = std::string(kArchName);
  properties_["app_type"] = cells.app_type();
  properties_["terminal_client"] = cells.terminal_client();
  // Without a version the key is not written, so a value set earlier under it remains.
  if (const std::optional<std::string>& version = cells.terminal_version()) {
    properties_["terminal_version"] = *version;
  }
  properties_["keyboard_layout"] = cells.keyboard_layout();
  return std::move(*this);
}

AnalyticsEvent AnalyticsEvent::set(std::string_view key, nlohmann::json value) && {
  properties_[std::string(key)] = std::move(value);
  return std::move(*this);
}

AnalyticsEvent AnalyticsEvent::set_float(std::string_view key, double value) && {
  // JSON has no NaN or infinity; choosing null here makes the stored property null already, not
  // just its printed form.
  return std::move(*this).set(key, std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr));
}

}  // namespace analytics::event
