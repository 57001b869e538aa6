// Loaded with LD_PRELOAD by the end-to-end tests of the fatal paths: makes
// the Nth thread start of the process fail with EAGAIN, as when the system
// has no thread left to give. VELKO_FAIL_THREAD_START=N (counting from 1)
// picks the start; every other start goes through. When the Nth start has
// been refused and VELKO_FAIL_THREAD_START_MARK names a file, that file is
// created, so that the test can tell a run whose Nth start never came.
//
// Plain C without sanitizers: it sits in front of the sanitizer runtime's
// own pthread_create, which it calls for every start it lets through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static unsigned long starts_so_far;

static void mark_refused(void) {
  const char* mark = getenv("VELKO_FAIL_THREAD_START_MARK");
  if (mark == NULL) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  static create_fn real_create = NULL;
  create_fn real = __atomic_load_n(&real_create, __ATOMIC_ACQUIRE);
  if (real == NULL) {
    real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    __atomic_store_n(&real_create, real, __ATOMIC_RELEASE);
  }
  const unsigned long this_start = __atomic_add_fetch(&starts_so_far, 1, __ATOMIC_SEQ_CST);
  const char* refused = getenv("VELKO_FAIL_THREAD_START");
  if (refused != NULL && strtoul(refused, NULL, 10) == this_start) {
    mark_refused();
    return EAGAIN;
  }
  return real(thread, attributes, body, argument);
}
