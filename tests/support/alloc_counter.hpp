#pragma once
// Counting allocator hook for tests that must prove a code path allocates
// nothing (the audio render path). Linking alloc_counter.cpp replaces the
// global operator new and delete of the binary with versions that forward to
// malloc/free (which AddressSanitizer intercepts, so its checks keep
// working) and count allocations made on a thread while an
// AllocationCounter is armed on it. Unarmed threads pay one thread-local
// read per allocation.
//
//   AllocationCounter counter;           // armed on this thread
//   for (...) chain->next();
//   EXPECT_EQ(counter.disarm(), 0u);     // stop counting, then check
//   EXPECT_EQ(counter.frees(), 0u);      // releases seen while armed
//
// Counts only the calling thread's allocations, so background threads of
// other code cannot disturb a measurement.

#include <cstddef>

namespace test_support {

class AllocationCounter {
 public:
  // Arms counting on the calling thread. Counters do not nest.
  AllocationCounter() noexcept;
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Stops counting and returns the allocations seen while armed.
  std::size_t disarm() noexcept;
  std::size_t count() const noexcept { return count_; }
  // Releases of memory (operator delete of a non-null pointer) seen while
  // armed: freeing on the render thread is as bad as allocating there.
  std::size_t frees() const noexcept { return frees_; }

 private:
  std::size_t count_ = 0;
  std::size_t frees_ = 0;
  bool armed_ = true;
};

}  // namespace test_support
