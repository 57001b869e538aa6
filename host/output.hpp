#pragma once
// The host's messages on its standard output: one line each, flushed at once,
// so that whoever reads the output sees every line as it happens.

#include <cstdio>
#include <string_view>

namespace host_shell {

inline void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace host_shell
