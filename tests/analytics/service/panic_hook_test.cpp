#include "analytics/service/panic_hook.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/panic.hpp"
#include "support/analytics_recorder.hpp"

namespace {

namespace service = analytics::service;

struct PayloadCase {
  std::string_view name;
  std::exception_ptr current;
  std::string_view message;
};

TEST(AnalyticsPanicHook, DescribesWhatEndedTheProcess) {
  // make_exception_ptr takes its argument by value, so the literal is stored as a const char* and
  // needs its own catch besides std::string and std::exception. An int matches none of them and
  // gets the same text as no exception at all.
  const std::vector<PayloadCase> cases = {
      {"no exception", nullptr, "Unknown panic"},
      {"standard exception", std::make_exception_ptr(std::runtime_error("disk on fire")), "disk on fire"},
      {"thrown std::string", std::make_exception_ptr(std::string("text payload")), "text payload"},
      {"thrown literal", std::make_exception_ptr("literal payload"), "literal payload"},
      {"thrown int", std::make_exception_ptr(42), "Unknown panic"},
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const service::PanicDescription description = service::describe_panic(std::nullopt, c.current);
    EXPECT_EQ(description.message, c.message);
    // An exception doesn't record where it was thrown, so without a pending panic the location is
    // this fixed placeholder.
    EXPECT_EQ(description.location, "<unknown>:0:0");
  }
}

TEST(AnalyticsPanicHook, APendingPanicWinsWithItsLocation) {
  const std::source_location here = std::source_location::current();
  // Both a panic and another exception are passed in, and the result must not contain anything
  // from the exception.
  const service::PanicDescription description = service::describe_panic(
      core::PanicInfo{"boom", here}, std::make_exception_ptr(std::runtime_error("other")));
  EXPECT_EQ(description.message, "boom");
  EXPECT_EQ(description.location, std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" +
                                      std::to_string(here.column()));
  // The path comes from the compiler, so this holds only if the build provides file names relative
  // to the project.
  EXPECT_TRUE(description.location.starts_with("tests/analytics/service/panic_hook_test.cpp:"))
      << "file names are relative to the project: " << description.location;
}

struct FrameCase {
  std::string_view name;
  service::StackFrame frame;
  std::string_view line;
};

// The file decides how a frame is shown. Under src/ the name gains the velko_sampler:: prefix, by
// which the exception parser recognises the program's own frames, and the location is added. Under
// tests/ only the location is added, and frames from elsewhere show just their name.
TEST(AnalyticsPanicHook, FormatsOneFrameALineMarkingTheProgramsOwn) {
  // Double quotes inside a name become single ones, because a reader of the trace takes the next
  // double quote as the end of the name: operator""_ms would otherwise be cut to operator.
  const std::vector<FrameCase> cases = {
      {"own source", {"app::run()", "src/app/run.cpp", 42}, "fn: \"velko_sampler::app::run()\" at src/app/run.cpp:42"},
      {"test source", {"helper()", "tests/x_test.cpp", 7}, "fn: \"helper()\" at tests/x_test.cpp:7"},
      {"system header", {"std::thread::_M_run()", "/usr/include/c++/12/bits/std_thread.h", 211},
       "fn: \"std::thread::_M_run()\""},
      {"library built elsewhere", {"start_thread", "./nptl/pthread_create.c", 442}, "fn: \"start_thread\""},
      {"no source", {"clone", "", 0}, "fn: \"clone\""},
      {"no name", {"", "", 0}, "fn: \"<unknown>\""},
      {"quote in the name", {"operator\"\"_ms(unsigned long long)", "", 0},
       "fn: \"operator''_ms(unsigned long long)\""},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const service::StackFrame frames[] = {c.frame};
    EXPECT_EQ(service::format_stack_trace(frames), c.line);
  }
  const service::StackFrame two[] = {{"a()", "", 0}, {"b()", "", 0}};
  // The newline stands between frames only, with none after the last.
  EXPECT_EQ(service::format_stack_trace(two), "fn: \"a()\"\nfn: \"b()\"");
}

// This needs a build in which stack frames can be resolved to function names and source files;
// without that information the first two searches find nothing.
TEST(AnalyticsPanicHook, TheCurrentStackNamesTheProgramsOwnFramesAndFiles) {
  const std::string trace = service::current_stack_trace();
  EXPECT_NE(trace.find("fn: \"velko_sampler::analytics::service::current_stack_trace"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" at src/analytics/service/panic_hook.cpp:"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(VELKO_SOURCE_DIR), std::string::npos) << "the build folder leaked into " << trace;
}

TEST(AnalyticsPanicHook, ThreadLabelsDifferBetweenThreads) {
  const std::string here = service::current_thread_label();
  std::string there;
  // The temporary thread is joined within the same statement, so its label is fully written before
  // it is read below.
  std::thread([&] { there = service::current_thread_label(); }).join();
  EXPECT_FALSE(here.empty());
  EXPECT_NE(here, there);
}

// The recorder is not passed to report_panic, so it has to exist before the call in order to
// receive the report.
TEST(AnalyticsPanicHook, ReportIsAPanicExceptionWithLocationAndThread) {
  test_support::AnalyticsRecorder recorder;
  service::report_panic({"boom", "src/x:3:5"}, "worker (7)", "fn: \"f\"");
  const std::vector<service::Exception> exceptions = recorder.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  const service::Exception& panic = exceptions[0];
  EXPECT_EQ(panic.exception_type, "Panic");
  EXPECT_EQ(panic.message, "Panic at src/x:3:5: boom");
  EXPECT_EQ(panic.backtrace, "fn: \"f\"");
  EXPECT_EQ(panic.properties.at("panic_location"), "src/x:3:5");
  EXPECT_EQ(panic.properties.at("panic_thread"), "worker (7)");
  EXPECT_EQ(panic.properties.at("user_id"), test_support::AnalyticsRecorder::kAnonymousId);
}

// The death tests' "previous handler": prints what the hook sent, then ends
// the process the way the default handler does.
test_support::AnalyticsRecorder* death_recorder = nullptr;

[[noreturn]] void print_reports_and_abort() {
  // Everything goes to stderr because that is the stream EXPECT_DEATH matches. This line is
  // printed before the reports so that the patterns can begin with it.
  std::fprintf(stderr, "previous handler ran\n");
  for (const service::AnalyticsMessage& message : death_recorder->take()) {
    std::fprintf(stderr, "%s\n", test_support::describe(message).c_str());
    if (const auto* exception = std::get_if<service::Exception>(&message)) {
      for (const auto& [key, value] : exception->properties) {
        std::fprintf(stderr, "%s=%s\n", key.c_str(), value.dump().c_str());
      }
      // The backtrace comes after the properties, and the pattern of the first death test relies
      // on that order.
      std::fprintf(stderr, "%s\n", exception->backtrace.value_or("no backtrace").c_str());
    }
  }
  // A terminate handler must not return, so the process has to end here.
  std::abort();
}

void panic_on_a_thread_with_the_hook(service::SleepFor sleep) {
  // The recorder is static because the handler runs on the panicking thread and reaches it through
  // a global pointer, as a terminate handler takes no arguments.
  static test_support::AnalyticsRecorder recorder;
  death_recorder = &recorder;
  // This must come before the first install, so that the hook finds print_reports_and_abort as the
  // handler to call after its report.
  std::set_terminate(&print_reports_and_abort);
  service::install_panic_hook(sleep);
  service::install_panic_hook(sleep);  // twice: still one report, no loop
  std::thread([] { core::panic("boom"); }).join();
}

TEST(AnalyticsPanicHookDeathTest, APanicOnAThreadIsReportedBeforeThePreviousHandler) {
  // In this style the child starts the test program afresh and runs only this test, instead of
  // continuing from a fork, which suits tests that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sleep returns at once, so waiting costs no time. In the pattern, .* has to run across line
  // ends, since other properties are printed between the message and panic_thread.
  EXPECT_DEATH(panic_on_a_thread_with_the_hook([](std::chrono::milliseconds) {}),
               "previous handler ran\n"
               "Exception Panic: Panic at tests/analytics/service/panic_hook_test.cpp:[0-9]+:[0-9]+: boom\n"
               ".*panic_thread=.*fn: \"");
}

TEST(AnalyticsPanicHookDeathTest, ATerminateWhileReportingGoesStraightToThePreviousHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The hook's own sleep calls terminate, so the handler is entered again in the middle of a
  // report. The pattern still expects the exception, which means that it must be sent before the
  // hook first sleeps.
  EXPECT_DEATH(panic_on_a_thread_with_the_hook([](std::chrono::milliseconds) { std::terminate(); }),
               "previous handler ran\nException Panic");
}

}  // namespace
