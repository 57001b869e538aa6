// The ThreadSanitizer tree's settings for the test binary, read by the tool
// before main: the suppressions of tests/tsan.supp (where the tool cannot see
// a real ordering) and, at exit, a failing status for any report, so a race
// fails the test that ran into it. Absent from every other build.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
  return "suppressions=" VELKO_SOURCE_DIR "/tests/tsan.supp:exitcode=66:second_deadlock_stack=1:history_size=4";
}
#endif
