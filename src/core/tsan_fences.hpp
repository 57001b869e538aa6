#pragma once
// Force-included into every C++ file of the ThreadSanitizer tree only (see
// CMakeLists.txt, VELKO_TSAN); empty anywhere else.
//
// readerwriterqueue, the lock-free hand-off between the main thread and the
// audio thread, orders the elements it stores with standalone
// atomic_thread_fence calls. ThreadSanitizer does not model such fences, so
// without help it would report every element handed through a queue as a
// race. The queue announces its fences to the tool itself, but only where
// the compiler has __has_feature (clang); g++ 12 has not. These are the same
// announcements: each release fence is a happens-before edge on one shared
// address and each acquire fence takes it, which is what the fences
// guarantee for the queue's own elements.

#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_ANNOTATE_RELEASE)
namespace moodycamel {
inline int ae_tsan_global;
}
extern "C" void AnnotateHappensBefore(const char* file, int line, void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, void* address);
#define AE_TSAN_ANNOTATE_RELEASE() \
  AnnotateHappensBefore(__FILE__, __LINE__, static_cast<void*>(&::moodycamel::ae_tsan_global))
#define AE_TSAN_ANNOTATE_ACQUIRE() \
  AnnotateHappensAfter(__FILE__, __LINE__, static_cast<void*>(&::moodycamel::ae_tsan_global))
#endif
