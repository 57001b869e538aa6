#pragma once
// What the browser overlay's list panel reads from an online source. Main
// thread.

#include <string>

namespace browser::traits {

class BrowseSource {
 public:
  virtual ~BrowseSource() = default;
  // The list panel's title.
  virtual std::string title() const = 0;
};

}  // namespace browser::traits
