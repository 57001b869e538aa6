// A JACK client reaches the dummy-driver server that scripts/test-services
// starts (named by JACK_DEFAULT_SERVER).
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;

// Wakes the test once the server has run the client's process callback.
struct ProcessCycles {
  std::mutex mutex;
  std::condition_variable ran_changed;
  bool ran = false;

  // The flag is set under the mutex, so the waiting test cannot miss the wake-up between checking
  // it and going to sleep. Returning 0 reports success to JACK.
  static int on_process(jack_nframes_t, void* user) {
    auto* self = static_cast<ProcessCycles*>(user);
    std::lock_guard lock(self->mutex);
    self->ran = true;
    self->ran_changed.notify_all();
    return 0;
  }

  // Returns at once when a cycle ran before the wait began, and false when the limit passes
  // without one.
  bool wait_ran(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return ran_changed.wait_for(lock, limit, [this] { return ran; });
  }
};

TEST(ServicesJack, ClientConnectsToTheDummyServer) {
  VELKO_REQUIRE_TEST_SERVICES();
  jack_status_t status{};
  // JackNoStartServer makes the open fail when no server is running, instead of launching one.
  jack_client_t* client = jack_client_open("velko-tests", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr) << "jack_client_open failed, status 0x" << std::hex << status;
  EXPECT_EQ(jack_get_sample_rate(client), 48000u);

  ProcessCycles cycles;
  ASSERT_EQ(jack_set_process_callback(client, &ProcessCycles::on_process, &cycles), 0);
  ASSERT_EQ(jack_activate(client), 0);
  EXPECT_TRUE(cycles.wait_ran(10s)) << "the dummy driver ran no process cycle";
  // The client is stopped and closed while cycles still exists, because the callback holds a
  // pointer to it.
  EXPECT_EQ(jack_deactivate(client), 0);
  EXPECT_EQ(jack_client_close(client), 0);
}

}  // namespace
