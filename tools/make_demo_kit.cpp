// make_demo_kit OUT_DIR: writes the demo kit of synthesised drum sounds and
// loops into OUT_DIR (created with its parents when missing), one line per
// file written. Exit status 0 on success, 1 with a message on failure.

#include <fmt/format.h>

#include <cstdio>

#include "demo_kit/kit.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: make_demo_kit OUT_DIR\n");
    return 1;
  }
  const auto written = demo_kit::write_kit(argv[1], [](const demo_kit::WrittenFile& file) {
    fmt::print("Wrote {} ({}, {:.3f} s)\n", file.path.string(),
               file.channels == 1 ? "mono" : "stereo", file.seconds);
    std::fflush(stdout);
  });
  if (!written) {
    fmt::print(stderr, "Error: {}\n", written.error().report());
    return 1;
  }
  return 0;
}
