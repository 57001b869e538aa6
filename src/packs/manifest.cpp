/*
 * Reads a pack manifest in two separate steps: read_manifest_text loads the bytes under a size
 * limit, and parse_manifest turns text into a PackManifest. The caller joins the two.
 */
#include "packs/manifest.hpp"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace packs {

core::Result<PackManifest> read_json(const json::Node& node, json::Tag<PackManifest>) {
  PackManifest manifest;
  // Read through an optional so that null is accepted; it then becomes an empty list, and users of
  // the manifest need no separate absent case.
  std::optional<std::vector<std::string>> tags;
  json::Record record(node, "struct PackManifest");
  record.required("name", manifest.name)
      .required("version", manifest.version)
      .required("description", manifest.description)
      .required("author", manifest.author)
      .required("tags", tags)
      .required("license", manifest.license)
      .required("url", manifest.url)
      .required("sort_order", manifest.sort_order)
      .required("urls", manifest.urls);
  manifest.tags = std::move(tags).value_or(std::vector<std::string>{});
  return record.finish(std::move(manifest));
}

core::Result<PackManifest> parse_manifest(std::string_view text) { return json::from_text<PackManifest>(text); }

core::Result<std::string> read_manifest_text(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return core::fail(core::Error::os(error));
  // Checked before the buffer is allocated, so a huge file costs no memory. Exactly 1,048,576
  // bytes still pass.
  if (size > kMaxManifestBytes) return core::fail(fmt::format("manifest larger than {} bytes", kMaxManifestBytes));
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::fail("cannot open the file");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that grew since its size was taken is read only that far; one
  // that shrank is short here and fails to parse.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A short read sets only the end and fail bits, so a shrunken file gets past this test; bad()
  // reports a real read error.
  if (in.bad()) return core::fail("cannot read the file");
  return text;
}

}  // namespace packs
