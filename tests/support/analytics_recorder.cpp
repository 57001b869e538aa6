/*
 * Stands in for the receiving end of the analytics service and turns what arrives into values that
 * tests can compare. The constructor connects the service to a new queue and keeps its inbox;
 * take() empties that inbox, and the other readers filter or format what take() returns. Reading
 * therefore consumes: messages that one reader skips are gone for the next.
 */
#include "support/analytics_recorder.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <utility>
#include <variant>

#include "analytics/service/service.hpp"

namespace test_support {

namespace service = analytics::service;

namespace {

// Resets the service before connecting, then gives the outbox to the service and hands the inbox
// to the recorder.
service::Inbox connect_recorder(std::optional<std::string> anonymous_id) {
  service::testing::reset();
  auto [outbox, inbox] = service::message_queue();
  service::testing::connect(std::move(outbox), std::move(anonymous_id));
  return std::move(inbox);
}

}  // namespace

AnalyticsRecorder::AnalyticsRecorder(std::optional<std::string> anonymous_id)
    : receiver_(connect_recorder(std::move(anonymous_id))) {}

AnalyticsRecorder::~AnalyticsRecorder() { service::testing::reset(); }

// Never waits: the loop ends at the first try_recv() that yields nothing, so with no messages the
// result is empty.
std::vector<service::AnalyticsMessage> AnalyticsRecorder::take() {
  std::vector<service::AnalyticsMessage> messages;
  while (auto message = receiver_.try_recv()) messages.push_back(std::move(*message));
  return messages;
}

// Drops exceptions along with the other kinds, so a test that needs both kinds from one run should
// call take() once and sort the messages itself.
std::vector<analytics::event::AnalyticsEvent> AnalyticsRecorder::take_tracks() {
  std::vector<analytics::event::AnalyticsEvent> events;
  for (service::AnalyticsMessage& message : take()) {
    if (auto* track = std::get_if<service::Track>(&message)) events.push_back(std::move(track->event));
  }
  return events;
}

std::vector<std::string> AnalyticsRecorder::track_lines() {
  std::vector<std::string> lines;
  for (const auto& event : take_tracks()) {
    nlohmann::json props = nlohmann::json::object();
    for (const auto& [key, value] : event.properties()) {
      // An event whose only property is user_id leaves props empty and is listed by its name
      // alone. The json object sorts its keys, so a line does not depend on the order of
      // properties().
      if (key != "user_id") props[key] = value;
    }
    lines.push_back(props.empty() ? event.name() : fmt::format("{} {}", event.name(), props.dump()));
  }
  return lines;
}

std::vector<std::string> AnalyticsRecorder::track_names() {
  std::vector<std::string> names;
  for (const analytics::event::AnalyticsEvent& event : take_tracks()) names.push_back(event.name());
  return names;
}

std::vector<service::Exception> AnalyticsRecorder::take_exceptions() {
  std::vector<service::Exception> exceptions;
  for (service::AnalyticsMessage& message : take()) {
    if (auto* exception = std::get_if<service::Exception>(&message)) exceptions.push_back(std::move(*exception));
  }
  return exceptions;
}

// Each message type picks its branch at compile time. The last branch takes every type not named
// above it, so a type added to the variant needs its own branch here to be told apart from
// Shutdown.
std::string describe(const service::AnalyticsMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, service::Track>) {
          return fmt::format("Track {}", m.event.name());
        } else if constexpr (std::is_same_v<M, service::Identify>) {
          return fmt::format("Identify {} {}", m.user_id, m.email);
        } else if constexpr (std::is_same_v<M, service::SetUserProperty>) {
          return fmt::format("SetUserProperty {}", m.user_id);
        } else if constexpr (std::is_same_v<M, service::Alias>) {
          return fmt::format("Alias {} {}", m.anonymous_id, m.user_id);
        } else if constexpr (std::is_same_v<M, service::Exception>) {
          return fmt::format("Exception {}: {}", m.exception_type, m.message);
        } else {
          return "Shutdown";
        }
      },
      message);
}

}  // namespace test_support
