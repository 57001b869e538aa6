#pragma once
// How the analytics worker turns an Exception message into the service's
// "$exception" event: the exception object with its mechanism and, when the
// backtrace yields frames, its stack trace; the context of the installation;
// and the message's own properties.
//
// Pure apart from the context cells, which the first exception of a run may
// fill. Worker thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/event/context.hpp"
#include "analytics/event/properties.hpp"
#include "analytics/service/message.hpp"
#include "json/document.hpp"

namespace analytics::service {

// The frames' language tag.
inline constexpr std::string_view kFrameLanguage = "cpp";

// The stack frames of a backtrace text, outermost call first. Two forms are
// read: the compact one the crash reporter writes (`fn: "name"` anywhere in
// the text, no file or line), and, when the text holds none of those, the
// numbered one ("0: name" lines, each optionally followed by an
// "at file:line:column" line). A frame is the program's own ("in_app") when
// its function lies under "velko_sampler::".
std::vector<json::Value> extract_frames(std::string_view backtrace);

// The properties of the "$exception" event for `exception`, in order:
// "$exception_list", "$exception_type", "$exception_message",
// "$exception_stack_trace" (with a backtrace), the context from `cells`
// ("app_type" is not among them), then the message's own properties but
// "user_id", which replace same-named ones.
event::Properties exception_properties(const Exception& exception, event::ContextCells& cells);

}  // namespace analytics::service
