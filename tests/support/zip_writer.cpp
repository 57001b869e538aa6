/*
 * Produces ZIP archives in two ways. make_zip() lays out the records by hand, gathering the
 * central directory in a second string while the local headers and data are written, then
 * appending it and the end record; write_zip() puts those bytes in a file. write_deflate_zip()
 * leaves both layout and compression to libarchive.
 */
#include "support/zip_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

// ZIP numbers are little-endian, so the low byte goes first: put32 of 0x04034b50 writes 50 4b 03
// 04, which begins with "PK".
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// Fixed stamps make equal entries give equal bytes on every run.
constexpr std::uint32_t kDosTime = (12u << 11) | (30u << 5);              // 12:30:00
constexpr std::uint32_t kDosDate = ((2024u - 1980u) << 9) | (1u << 5) | 1u;  // 2024-01-01

}  // namespace

// The usual reflected CRC-32, one table step per byte, with the register inverted before and
// after; "123456789" gives 0xCBF43926.
std::uint32_t crc32_of(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xffffffffu;
  for (const char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

std::string make_zip(std::span<const ZipEntry> entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& entry : entries) {
    // Taken before the local header is written, because the central record must point at that
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = entry.crc.value_or(crc32_of(entry.data));
    const std::uint32_t flags = (entry.utf8_flag ? 0x0800u : 0u) | (entry.encrypted_flag ? 0x0001u : 0u);
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    const auto name_length = static_cast<std::uint32_t>(entry.name.size());
    // Local header.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, entry.method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    // Compressed and plain size are equal because the data is stored as it is, even when
    // entry.method names a compressor.
    put32(out, size);
    put32(out, size);
    put16(out, name_length);
    put16(out, 0);
    out += entry.name;
    out += entry.data;
    // Central directory record; "made by" Unix so that the mode counts.
    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20u);
    put16(central, 20);
    put16(central, flags);
    put16(central, entry.method);
    put16(central, kDosTime);
    put16(central, kDosDate);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, name_length);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode fills the upper half of the external attributes: 0100644 is 0x81A4 and becomes
    // 0x81A40000.
    put32(central, entry.unix_mode << 16);
    put32(central, offset);
    central += entry.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entry counts are 16-bit and sizes and offsets 32-bit here, so an archive must stay below
  // 65,536 entries and 4 GiB.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

void write_zip(const std::filesystem::path& path, std::span<const ZipEntry> entries) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << make_zip(entries);
}

void write_deflate_zip(const std::filesystem::path& path, std::span<const PlainFile> files) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  // The option is addressed to the zip format, so that format must be set first.
  archive_write_set_options(writer, "zip:compression=deflate");
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot write " + path.string());
  }
  for (const PlainFile& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(file.data.size()));
    archive_write_header(writer, entry);
    std::size_t at = 0;
    while (at < file.data.size()) {
      // Data goes over in pieces of at most 1 MiB: 2.5 MiB takes three calls, an empty file none.
      const std::size_t piece = std::min<std::size_t>(file.data.size() - at, 1 << 20);
      archive_write_data(writer, file.data.data() + at, piece);
      at += piece;
    }
    archive_entry_free(entry);
  }
  // Closing writes the central directory, so it must come after the last entry and before the
  // free.
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace test_support
