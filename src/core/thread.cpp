/*
 * Starts threads through a replaceable starter, wrapping the body so that the new thread first
 * names itself, then sets up an alternate signal stack, then runs the body. The form that returns
 * an error catches std::system_error; the fatal form calls it and panics on that error.
 */
#include "core/thread.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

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

AlternateSignalStack::AlternateSignalStack() {
  stack_t current{};
  // When the query fails or the thread already has a stack, memory_ stays null, which makes the
  // destructor do nothing.
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  auto memory = std::make_unique<std::byte[]>(kBytes);
  stack_t mine{};
  mine.ss_sp = memory.get();
  mine.ss_size = kBytes;
  if (::sigaltstack(&mine, nullptr) == 0) memory_ = std::move(memory);
}

AlternateSignalStack::~AlternateSignalStack() {
  if (!memory_) return;
  stack_t current{};
  // Another stack may have been set since, so only our own is switched off, and before memory_ is
  // freed.
  if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory_.get()) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

std::jthread start_system_thread(ThreadBody body) {
  return std::jthread([body = std::move(body)](std::stop_token stop) mutable { body(std::move(stop)); });
}

Result<std::jthread> try_spawn_thread(ThreadName name, ThreadBody body, const ThreadStarter& start) {
  try {
    return start([label = std::move(name.label), body = std::move(body)](std::stop_token stop) mutable {
      name_this_thread(label);
      const AlternateSignalStack signal_stack;
      body(std::move(stop));
    });
  } catch (const std::system_error& error) {
    // Only the label was moved into the lambda, so the role is still intact here.
    return fail(Error::from_os(fmt::format("Failed to spawn {} thread", name.role), error.code()));
  }
}

std::jthread spawn_thread(ThreadName name, ThreadBody body, const ThreadStarter& start) {
  Result<std::jthread> thread = try_spawn_thread(std::move(name), std::move(body), start);
  if (!thread) panic(thread.error().full_message());
  return std::move(*thread);
}

}  // namespace core
