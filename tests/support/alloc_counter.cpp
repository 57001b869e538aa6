/*
 * Puts the binary's global operator new and delete on top of malloc and free, and counts calls on
 * a thread that has an armed AllocationCounter. The new forms go through allocate() or
 * allocate_aligned(), the delete forms through release(). Those helpers find the counter through
 * two thread-local pointers, which the constructor aims at the object's own count_ and frees_ and
 * disarm() clears.
 */
#include "support/alloc_counter.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The counter armed on this thread, if any. Trivial type: reading it never
// allocates.
thread_local std::size_t* armed_counter = nullptr;
// Points at frees_ of the armed counter; set and cleared together with armed_counter.
thread_local std::size_t* armed_frees = nullptr;

// Runs once per request, before memory is sought, so a request that fails or is retried still
// counts as one.
void note_allocation() noexcept {
  if (armed_counter != nullptr) ++*armed_counter;
}

// One function serves plain and aligned memory, since free() also accepts what posix_memalign
// returned.
void release(void* p) noexcept {
  if (p != nullptr && armed_frees != nullptr) ++*armed_frees;
  std::free(p);
}

void* allocate(std::size_t size) {
  note_allocation();
  // Standard operator new behaviour: call the new-handler and retry until memory is found, no
  // handler is installed, or the handler itself throws.
  for (;;) {
    // malloc(0) may return null, which would look like exhaustion here, so a zero size asks for
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  note_allocation();
  // posix_memalign refuses alignments below the size of a pointer: where that is 8, a request for
  // 4 is raised to 8.
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, align, size == 0 ? 1 : size) == 0) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Turns whatever allocate_fn throws, including an exception from a new-handler, into null;
// escaping a noexcept function would end the program.
template <typename Allocate>
void* allocate_nothrow(Allocate allocate_fn) noexcept {
  try {
    return allocate_fn();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace test_support {

AllocationCounter::AllocationCounter() noexcept {
  armed_counter = &count_;
  armed_frees = &frees_;
}

// The thread-local pointers must not outlive the members they point to, or the next allocation
// would write into a dead object.
AllocationCounter::~AllocationCounter() { disarm(); }

std::size_t AllocationCounter::disarm() noexcept {
  if (armed_) {
    armed_ = false;
    // Clears a pointer only if it still refers to this object, so disarming an older counter
    // leaves one armed later on the thread in place.
    if (armed_counter == &count_) armed_counter = nullptr;
    if (armed_frees == &frees_) armed_frees = nullptr;
  }
  return count_;
}

}  // namespace test_support

// Replacements of every global allocation function, so that allocation and
// release always pair malloc with free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow([size] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow([size] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_nothrow([=] { return allocate_aligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_nothrow([=] { return allocate_aligned(size, alignment); });
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
