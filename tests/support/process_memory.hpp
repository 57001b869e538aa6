#pragma once
// The memory of a process under test, as the kernel counts it.

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>

namespace test_support {

// The high-water mark of the process's resident memory in KiB (VmHWM in
// /proc/PID/status); none once the process is gone or has released its
// memory on the way out.
inline std::optional<long> peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace test_support
