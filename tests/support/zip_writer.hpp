#pragma once
// ZIP archives made in a test (and by velko-packs' fixture), byte by byte,
// so that a test can give an entry exactly the name, flags, mode and
// checksum that shows a fault: traversal and absolute names, links, code
// page 437 names, wrong checksums, encrypted entries, truncated files.
// Entries are stored (method 0) unless a compressor is chosen; deflate goes
// through libarchive's own writer, which is how real archives look.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_support {

struct ZipEntry {
  std::string name;  // the raw bytes of the name
  std::string data{};
  bool utf8_flag = false;
  // The Unix mode in the external attributes (0100644 a file, 040755 a
  // folder, 0120777 a link whose target is `data`); 0 writes none.
  std::uint32_t unix_mode = 0100644;
  // The stored checksum, when it should not be the data's own.
  std::optional<std::uint32_t> crc{};
  bool encrypted_flag = false;
  // A method number written as it is over the stored data (e.g. 9,
  // Deflate64, which no reader here has).
  std::uint16_t method = 0;
};

std::uint32_t crc32_of(std::string_view data);

// The archive's bytes.
std::string make_zip(std::span<const ZipEntry> entries);
void write_zip(const std::filesystem::path& path, std::span<const ZipEntry> entries);

// A deflate-compressed archive of plain files written by libarchive.
struct PlainFile {
  std::string name;
  std::string data;
};
void write_deflate_zip(const std::filesystem::path& path, std::span<const PlainFile> files);

}  // namespace test_support
