#include "core/thread.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>

#include "core/panic.hpp"

namespace core {
namespace {

// Linux keeps 15 bytes and a terminator; longer names are refused outright.
constexpr std::size_t kSystemNameBytes = 15;

}  // namespace

void name_this_thread(const std::string& label) {
  const std::string cut = label.substr(0, kSystemNameBytes);
#ifdef __APPLE__
  ::pthread_setname_np(cut.c_str());
#else
  ::pthread_setname_np(::pthread_self(), cut.c_str());
#endif
}

std::jthread start_system_thread(ThreadBody body) {
  return std::jthread([body = std::move(body)](std::stop_token stop) mutable { body(std::move(stop)); });
}

std::jthread spawn_thread(ThreadName name, ThreadBody body, const ThreadStarter& start) {
  try {
    return start([label = std::move(name.label), body = std::move(body)](std::stop_token stop) mutable {
      name_this_thread(label);
      body(std::move(stop));
    });
  } catch (const std::system_error& error) {
    core::panic(fmt::format("Failed to spawn {} thread: {}", name.role, error.what()));
  }
}

}  // namespace core
