// The test program's entry.
#include <gmock/gmock.h>

#include "core/float_env.hpp"
#include "support/test_services.hpp"

int main(int argc, char** argv) {
  core::restore_ieee_denormals();
  ::testing::InitGoogleMock(&argc, argv);
  // Before any test (and any thread) runs, so setting the environment is safe.
  test_services::load_environment();
  return RUN_ALL_TESTS();
}
