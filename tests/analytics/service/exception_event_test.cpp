/*
 * Checks how a reported exception becomes the properties of an event. A backtrace text is first
 * parsed into frames, in either a compact form with fn: markers or a numbered form with location
 * lines. exception_properties then combines those frames, the cached context and the exception's
 * own properties. The frame tests flatten each frame to one line of text, and the fixture supplies
 * a context with known answers.
 */
#include "analytics/service/exception_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/fake_environment.hpp"
#include "analytics/target.hpp"
#include "platform/scripted_runner.hpp"

namespace {

namespace service = analytics::service;

// "function|in_app|filename|lineno" per frame, outermost first; file and
// line left empty when the frame has none.
std::vector<std::string> frames_of(std::string_view backtrace) {
  std::vector<std::string> lines;
  for (const json::Value& frame : service::extract_frames(backtrace)) {
    // These two fields are the same in every frame, so they are checked here and left out of the
    // returned line.
    EXPECT_EQ(frame.at("platform"), "custom");
    EXPECT_EQ(frame.at("lang"), "cpp");
    std::string line = frame.at("function").get<std::string>() + "|" + (frame.at("in_app").get<bool>() ? "app" : "lib");
    // A missing filename or lineno becomes an empty piece, so a frame without a location ends in
    // two bars, as in "f|lib||".
    line += "|" + frame.value("filename", std::string());
    line += "|" + (frame.contains("lineno") ? std::to_string(frame.at("lineno").get<std::uint32_t>()) : std::string());
    lines.push_back(line);
  }
  return lines;
}

TEST(AnalyticsExceptionFrames, BothTraceFormsAreRead) {
  struct Case {
    std::string_view name;
    std::string_view backtrace;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      {"the crash reporter's form, innermost first",
       "fn: \"velko_sampler::core::panic()\" at src/core/panic.cpp:10\n"
       "fn: \"std::terminate\" at ??:0\n"
       "fn: \"velko_sampler::app::run()\" at src/app/run.cpp:42\n",
       {"velko_sampler::app::run()|app||", "std::terminate|lib||", "velko_sampler::core::panic()|app||"}},
      {"compact markers anywhere, an unclosed one ends the scan",
       "x fn: \"a\" y fn: \"b\" fn: \"unclosed", {"b|lib||", "a|lib||"}},
      {"the numbered form with a location line",
       "   0: velko_sampler::run\n             at src/main.rs:12:5\n",
       {"velko_sampler::run|app|src/main.rs|12"}},
      {"a file that holds colons, CRLF line ends and a leading plus",
       "0: f\r\n at C:\\src\\x.cpp:+7:1\r\n1: velko_sampler::g\n", {"velko_sampler::g|app||", "f|lib|C:\\src\\x.cpp|7"}},
      {"a line piece that is no number sets nothing", "0: f\nat src/x:abc:5\n", {"f|lib||"}},
      {"two pieces only set nothing", "0: f\nat src/x:5\n", {"f|lib||"}},
      {"a location line not after a frame gives none", "at src/x:1:2\n0: f\n", {"f|lib||"}},
      {"unknown and empty names give no frame", "0: <unknown>\n1:    \n2: h\n", {"h|lib||"}},
      {"no digits before the colon, no frame", "x: f\n: g\n", {}},
      {"a name of exactly the prefix is not the program's", "0: velko_sampler::\n", {"velko_sampler::|app||"}},
      {"a shorter name is not the program's", "0: velko_sampler:\n", {"velko_sampler:|lib||"}},
      {"compact frames win over numbered ones", "0: numbered\nfn: \"compact\"\n", {"compact|lib||"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames_of(c.backtrace), c.frames);
  }
}

class AnalyticsExceptionEvent : public ::testing::Test {
 protected:
  // The runner comes before the cells because they hold a pointer to it and members are
  // initialised in this order.
  test_support::ScriptedRunner runner_ = test_support::ScriptedRunner::printing("com.apple.keylayout.DE\n");
  analytics::event::ContextCells cells_{analytics::event::DetectionSources{
      .environment = analytics_test::environment_of({{"TERM_PROGRAM", "tmux"}, {"HOME", "/h"}}),
      .executable_path = [] { return std::optional<std::string>("/bin/velko-sampler"); },
      .runner = &runner_,
  }};
};

// The type Panic is what makes the exception unhandled; the error in the next test goes through
// the same function and comes out as handled.
TEST_F(AnalyticsExceptionEvent, APanicIsUnhandledAndCarriesItsTrace) {
  const service::Exception panic{"Panic", "Panic at src/x:3:5: boom", "fn: \"velko_sampler::main\" at src/main.cpp:1",
                                 {{"user_id", "u-1"}, {"panic_thread", "main"}, {"os", "caller"}}};
  const analytics::event::Properties properties = service::exception_properties(panic, cells_);

  std::vector<std::string> keys;
  for (const auto& [key, value] : properties) keys.push_back(key);
  // The exception's fields come first, then the context, then what remains of the caller's
  // properties. The caller's os takes over the value but keeps the context's place, so only
  // panic_thread is appended. user_id is taken out, and app_type is not part of this context.
  EXPECT_EQ(keys, (std::vector<std::string>{"$exception_list", "$exception_type", "$exception_message",
                                            "$exception_stack_trace", "environment", "app_version", "os", "arch",
                                            "terminal_client", "keyboard_layout", "panic_thread"}));
  const nlohmann::json& exception = properties.at("$exception_list").at(0);
  EXPECT_EQ(exception.at("type"), "Panic");
  EXPECT_EQ(exception.at("value"), "Panic at src/x:3:5: boom");
  EXPECT_EQ(exception.at("mechanism"), (nlohmann::json{{"type", "generic"}, {"handled", false}, {"synthetic", false}}));
  EXPECT_EQ(exception.at("stacktrace").at("type"), "raw");
  // The trace holds a single frame, so index 0 is both the outermost and the innermost one.
  EXPECT_EQ(exception.at("stacktrace").at("frames").at(0).at("function"), "velko_sampler::main");
  // The message's own properties replace the context's.
  EXPECT_EQ(properties.at("os"), "caller");
  EXPECT_EQ(properties.at("terminal_client"), "tmux");
  EXPECT_EQ(properties.at("keyboard_layout"), cells_.keyboard_layout());
  EXPECT_FALSE(properties.contains("user_id"));
  EXPECT_FALSE(properties.contains("app_type"));
}

TEST_F(AnalyticsExceptionEvent, OtherErrorsAreHandledAndATraceWithoutFramesIsLeftOut) {
  // This trace has text but no marker and no numbered line, so parsing it gives no frames. The
  // structured stacktrace is then omitted altogether instead of being sent empty, while the raw
  // text is still passed on.
  const service::Exception error{"SettingsSaveError", "disk full", std::string("no frames here"), {{"user_id", "u"}}};
  const analytics::event::Properties properties = service::exception_properties(error, cells_);
  const nlohmann::json& exception = properties.at("$exception_list").at(0);
  EXPECT_EQ(exception.at("mechanism").at("handled"), true);
  EXPECT_FALSE(exception.contains("stacktrace"));
  EXPECT_EQ(properties.at("$exception_stack_trace"), "no frames here");
  EXPECT_EQ(properties.at("os"), analytics::kOsName);

  // Without any backtrace even the key for the raw text is absent, which differs from a key with
  // an empty or null value.
  const service::Exception bare{"XError", "x", std::nullopt, {{"user_id", "u"}}};
  EXPECT_FALSE(service::exception_properties(bare, cells_).contains("$exception_stack_trace"));
}

}  // namespace
