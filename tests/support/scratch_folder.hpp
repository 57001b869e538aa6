#pragma once
// A fresh folder of the test's own under the temporary folder, named from a
// prefix and made unique by the system, removed with everything in it when
// the ScratchFolder goes. Tests running side by side never share one.

#include <filesystem>
#include <string_view>

namespace test_support {

class ScratchFolder {
 public:
  // Fails the current test when the folder cannot be made.
  explicit ScratchFolder(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
