// The test program's entry.
#include <gmock/gmock.h>

#include "support/test_services.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // Before any test (and any thread) runs, so setting the environment is safe.
  test_services::load_environment();
  return RUN_ALL_TESTS();
}
