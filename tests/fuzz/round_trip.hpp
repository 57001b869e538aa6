#pragma once
// The round-trip property of a record reader and its writer: a text the
// reader accepts is written back to a text that it accepts again, and that
// written text is a fixed point: reading and writing it once more gives it
// byte for byte. (The first record may differ from the second where the
// reader fills in what a text left out, such as a list shorter than ten
// slots; what the program writes, it reads back exactly.)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "round trip: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// `read(text)` and `write(record)` return core::Result values.
template <typename Read, typename Write>
void check_round_trip(std::string_view text, const Read& read, const Write& write) {
  auto first = read(text);
  if (!first) return;
  auto written = write(*first);
  if (!written) fail("an accepted record could not be written", written.error().full_message());
  auto second = read(*written);
  if (!second) fail("the written text is refused", second.error().full_message());
  auto rewritten = write(*second);
  if (!rewritten) fail("a record read from written text could not be written", rewritten.error().full_message());
  if (*rewritten != *written) fail("the written text does not read back as itself", *written);
}

}  // namespace fuzz
