// The test program's entry.
#include <gmock/gmock.h>

#include "core/float_env.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

int main(int argc, char** argv) {
  core::restore_ieee_denormals();
  ::testing::InitGoogleMock(&argc, argv);
  // Before any test (and any thread) runs, so setting the environment is safe.
  test_services::load_environment();
  // Whatever a test saves without a home of its own (settings, onboarding
  // progress, session, caches) lands in this process's empty folder, never in
  // the real home, and never carries over into the next test. A test's own
  // TempHome takes over for its span and hands this one back. A local, so a
  // death test's forked child that calls exit() leaves it in place.
  const test_support::TempHome process_home;
  return RUN_ALL_TESTS();
}
