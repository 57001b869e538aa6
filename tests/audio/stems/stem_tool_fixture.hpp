#pragma once
// What the stem tests share: the fake stem tool (velko-fake-demucs, built
// beside the tests), putting it at the tool's place in a temporary home,
// packing it into a bundle, and reading what it recorded.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/stems/demucs.hpp"
#include "platform/folders.hpp"
#include "support/tar_writer.hpp"
#include "support/temp_home.hpp"

namespace stem_test {

namespace stdfs = std::filesystem;

inline stdfs::path fake_tool() { return stdfs::path(VELKO_BUILD_DIR) / "velko-fake-demucs"; }

inline stdfs::path cache() { return platform::cache_dir().value(); }

inline stdfs::path tool_folder() { return audio::stems::demucs::executable_path(cache()).parent_path(); }

// Installs the fake tool where detection looks, in `mode`.
inline void install_fake_tool(const std::string& mode = "ok") {
  stdfs::create_directories(tool_folder());
  stdfs::copy_file(fake_tool(), tool_folder() / "demucs", stdfs::copy_options::overwrite_existing);
  test_support::write_file(tool_folder() / "mode", mode);
}

inline void set_mode(const std::string& mode) { test_support::write_file(tool_folder() / "mode", mode); }

// A record the fake tool wrote beside itself, without its final line break.
inline std::string record(const std::string& name) {
  std::string text = test_support::read_file(tool_folder() / name).value_or("");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline std::vector<int> recorded_pids() {
  std::vector<int> pids;
  std::istringstream lines(record("pids"));
  for (int pid = 0; lines >> pid;) pids.push_back(pid);
  return pids;
}

// The bundle as the storage server offers it: demucs/demucs, and the mode
// file when one is given.
inline std::string bundle(std::optional<std::string> mode = std::nullopt) {
  using test_support::TarEntry;
  std::vector<TarEntry> entries{{"demucs", TarEntry::Kind::Folder, "", 0755},
                                test_support::file_entry_from("demucs/demucs", fake_tool().string())};
  if (mode) entries.push_back(TarEntry{"demucs/mode", TarEntry::Kind::File, *mode, 0644});
  return test_support::tar_gz(entries);
}

}  // namespace stem_test
