#pragma once
// The pack licence dialog's record ("/pack-license"): the pack's name, the
// licence text in lines, the scroll position, and the two figures the
// drawing stores each frame for the keys (the text area's height and the
// number of wrapped lines). Plain values; main thread.

#include <cstddef>
#include <string>
#include <vector>

namespace app {

struct PackLicenseState {
  std::string pack_name;
  std::vector<std::string> lines;
  std::size_t scroll = 0;
  std::size_t view_height = 19;  // until the first frame is drawn
  std::size_t line_count = 0;    // the number of lines until then
};

}  // namespace app
