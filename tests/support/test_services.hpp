#pragma once
// The audio and MIDI servers that scripts/test-services starts for the tests
// (PulseAudio with a null sink, JACK with its dummy driver). The script writes
// the environment that reaches them (XDG_RUNTIME_DIR, PULSE_SERVER,
// JACK_DEFAULT_SERVER, ...) as KEY=VALUE lines into a file; CTest names that
// file in VELKO_TEST_SERVICES_ENV, and the test main loads it into the
// environment before any test runs.
//
// A test that needs the servers starts with VELKO_REQUIRE_TEST_SERVICES():
// run through CTest without the servers it fails and says how to start them;
// run by hand (no VELKO_TEST_SERVICES_ENV) it is skipped with a message.
//
// load_environment() runs once on the main thread before the tests; the other
// functions only read what it found.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace test_services {

inline constexpr std::string_view kEnvFileVariable = "VELKO_TEST_SERVICES_ENV";

enum class Availability {
  Ready,         // the file was read and its variables are set
  Missing,       // a file is named but cannot be used: the servers are not running
  NotRequested,  // no file is named: the tests were started by hand
};

struct State {
  Availability availability = Availability::NotRequested;
  // Why the servers are not available, for the test's message.
  std::string detail;
};

// Parses the file's text: KEY=VALUE lines; blank lines and lines starting with
// '#' are ignored. Fails on a line without '=' or with an invalid name.
core::Result<std::vector<std::pair<std::string, std::string>>> parse_env_file(
    std::string_view text);

// Reads the file named by VELKO_TEST_SERVICES_ENV (when set) and sets each of
// its variables, replacing values already present. Remembers the outcome.
void load_environment();

const State& state();
inline bool available() { return state().availability == Availability::Ready; }

}  // namespace test_services

// Fails or skips the current test, as described above, unless the servers are
// available. Use at the top of a TEST body.
#define VELKO_REQUIRE_TEST_SERVICES()                                                          \
  do {                                                                                         \
    const ::test_services::State& velko_services_state = ::test_services::state();             \
    if (velko_services_state.availability == ::test_services::Availability::Missing) {         \
      FAIL() << "The test services are not available: " << velko_services_state.detail;        \
    }                                                                                          \
    if (velko_services_state.availability == ::test_services::Availability::NotRequested) {    \
      GTEST_SKIP() << "The test services were not requested: " << velko_services_state.detail; \
    }                                                                                          \
  } while (false)
