// velko-packs: the factory packs without the interface, for checks by hand,
// the benchmark and the end-to-end tests.
//
//   velko-packs index                 the storage server's offer, in its order:
//                                     "id<TAB>name<TAB>version<TAB>size"
//   velko-packs list                  the installed packs, in list order:
//                                     "name<TAB>folder<TAB>licence file or -"
//   velko-packs download [--low-speed-time S] ID...
//                                     downloads and installs, printing
//                                     "progress ID i/n BYTES/TOTAL P%" lines,
//                                     then "succeeded ID,..." and one
//                                     "failed ID MESSAGE" line per failure
//   velko-packs extract ZIP DEST NAME installs an archive as the folder DEST
//   velko-packs fixture DIR           writes DIR/factory-packs: packs.json and
//                                     the archives of seven test packs
//
// The server is VELKO_STORAGE_BASE_URL (or the built-in address); the packs
// folder is the program's own (under HOME). A failure prints
// "error MESSAGE" and exits 1.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/thread.hpp"
#include "packs/detect.hpp"
#include "packs/download/download.hpp"
#include "packs/download/extract.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
using packs::PackInfo;
using packs::download::DownloadOptions;

int usage() {
  // Goes to standard error, so a caller that parses standard output never reads the usage text as
  // a result line.
  std::fputs(
      "usage: velko-packs index | list | download [--low-speed-time S] ID... | extract ZIP DEST NAME | fixture DIR\n",
      stderr);
  // Status 2 sets a malformed command line apart from a command that ran and failed, which returns
  // 1.
  return 2;
}

// Prints to standard output, in the same stream as the results, so whoever reads those lines meets
// the failure in order. The return value is the exit status, which lets a command end with `return
// print_error(...)`.
int print_error(std::string_view message) {
  fmt::print("error {}\n", message);
  return 1;
}

int index_command(const DownloadOptions& options) {
  auto index = packs::download::fetch_index(options);
  if (!index) return print_error(index.error().message());
  for (const PackInfo& pack : index->packs) {
    // An offer without a size still fills its fourth column, with "-", so each row splits on tabs
    // into the same number of fields.
    fmt::print("{}\t{}\t{}\t{}\n", pack.id, pack.name, pack.version,
               pack.size ? std::to_string(*pack.size) : std::string("-"));
  }
  return 0;
}

int list_command() {
  auto found = packs::detect_packs();
  if (!found) return print_error(found.error().message());
  for (const packs::Pack& pack : *found) {
    fmt::print("{}\t{}\t{}\n", pack.manifest.name, pack.dir.string(),
               pack.license_file ? pack.license_file->string() : std::string("-"));
  }
  return 0;
}

// Splits the wanted ids into those the index offers and those it lacks, downloads the first group
// on a worker thread and prints its progress from this one. An unknown id does not stop the
// others: it is reported at the end and makes the exit status 1.
int download_command(const std::vector<std::string>& ids, const DownloadOptions& options) {
  auto index = packs::download::fetch_index(options);
  if (!index) return print_error(index.error().message());
  std::vector<PackInfo> chosen;
  // Parallel to `chosen`: entry k is the size of pack k, so the two must be filled together.
  std::vector<std::optional<std::uint32_t>> sizes;
  std::vector<std::string> unknown;
  for (const std::string& id : ids) {
    const auto found = std::ranges::find(index->packs, id, &PackInfo::id);
    if (found == index->packs.end()) {
      unknown.push_back(id);
      continue;
    }
    chosen.push_back(*found);
    sizes.push_back(packs::size_in_mib(found->size));
  }
  auto [progress_tx, progress_rx] = core::channel<packs::download::DownloadProgress>();
  auto [result_tx, result_rx] = core::channel<packs::download::DownloadResult>();
  // The sending ends move into the closure, leaving no usable sender in this function while the
  // loop below waits on the receiver. `chosen`, `sizes` and `options` are captured by reference,
  // so they must stay unchanged and alive until the join.
  std::jthread worker = core::spawn_thread("pack-download", [&, progress = std::move(progress_tx), result = std::move(result_tx)] {
    packs::download::download_selected_packs(progress, result, chosen, sizes, options);
  });
  // Holds only the percentage text last seen, despite its name. It starts empty, so the first
  // progress report is always printed.
  std::string last_line;
  while (auto progress = progress_rx.recv()) {
    // `pack_index` counts from 1: report 1 belongs to `chosen[0]`. An index outside the list makes
    // `at` throw instead of reading past the end.
    const std::string& id = chosen.at(progress->pack_index - 1).id;
    std::string line = fmt::format("progress {} {}/{} {}/{} {:.1f}%", id, progress->pack_index, progress->pack_count,
                                   progress->bytes_downloaded, progress->total_bytes, progress->percent);
    // One line per tenth of a percent is enough to watch.
    const std::string shown = line.substr(line.rfind(' '));
    if (shown != last_line) fmt::print("{}\n", line);
    last_line = shown;
  }
  // Joining first means the worker has finished, so a result it sent is already queued and the
  // non-blocking receive below is enough.
  worker.join();
  auto result = result_rx.try_recv();
  if (!result) return print_error("the download ended without a result");
  fmt::print("succeeded {}\n", fmt::join(result->succeeded, ","));
  for (const auto& [id, message] : result->failed) fmt::print("failed {} {}\n", id, message);
  for (const std::string& id : unknown) fmt::print("failed {} not in the index\n", id);
  std::fflush(stdout);
  return result->failed.empty() && unknown.empty() ? 0 : 1;
}

int extract_command(const stdfs::path& zip, const stdfs::path& destination, const std::string& name) {
  std::error_code error;
  // Creates the parent only; DEST itself is left to the extraction. A bare DEST such as "kit" has
  // an empty parent path, and the error_code overload reports trouble with it through `error`
  // rather than by throwing a filesystem error.
  stdfs::create_directories(destination.parent_path(), error);
  packs::download::ExtractOptions options;
  options.staging_prefix = destination.filename().string();
  auto installed = packs::download::extract_pack_archive(zip, destination, name, options);
  if (!installed) return print_error(installed.error().message());
  fmt::print("installed {}\n", destination.string());
  return 0;
}

// --- The fixture ---

// A short 16-bit mono WAV of a decaying tone, so the packs hold real audio.
std::string tone_wav(double frequency, int frames) {
  std::string data;
  for (int i = 0; i < frames; ++i) {
    const double decay = 1.0 - static_cast<double>(i) / frames;
    const auto sample = static_cast<std::int16_t>(12000.0 * decay * ((i * static_cast<int>(frequency) / 22050) % 2 ? 1 : -1));
    // Low byte first, as WAV requires: the opening sample -12000 is 0xD120 and is stored as 20 D1.
    data.push_back(static_cast<char>(sample & 0xff));
    data.push_back(static_cast<char>((sample >> 8) & 0xff));
  }
  std::string out = "RIFF";
  // Writes little-endian whatever the host's byte order: 44100 is 0xAC44 and becomes 44 AC 00 00.
  auto put32 = [&out](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  auto put16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. With 8000 frames the data is 16000 bytes and this field 16036.
  put32(36 + static_cast<std::uint32_t>(data.size()));
  out += "WAVEfmt ";
  // The format chunk is 16 bytes: PCM, one channel, 44100 frames per second, 88200 bytes per
  // second (44100 * 2), 2 bytes per frame, 16 bits per sample. The rate, byte rate and frame size
  // must change together.
  put32(16);
  put16(1);
  put16(1);
  put32(44100);
  put32(88200);
  put16(2);
  put16(16);
  out += "data";
  put32(static_cast<std::uint32_t>(data.size()));
  return out + data;
}

constexpr std::string_view kLofiLicense =
    "# Lofi Sounds Licence\n"
    "\n"
    "You may use these sounds in your own music, **royalty free**, commercial releases included.\n"
    "\n"
    "## You may not\n"
    "\n"
    "- resell or share the sounds as they are, alone or in another sample pack;\n"
    "- claim the sounds as your own work.\n";

// Takes the error_code overload so that an absent file gives `fallback` instead of an exception.
std::uint64_t file_size_or(const stdfs::path& path, std::uint64_t fallback) {
  std::error_code error;
  const auto size = stdfs::file_size(path, error);
  return error ? fallback : size;
}

// Writes the archives first and packs.json last, because each row takes its size from the file on
// disk. Existing files of the same names are replaced, so the command can be repeated on one
// folder.
int fixture_command(const stdfs::path& root) {
  using test_support::ZipEntry;
  const stdfs::path folder = root / "factory-packs";
  std::error_code error;
  stdfs::create_directories(folder, error);
  if (error) return print_error(fmt::format("cannot create {}: {}", folder.string(), error.message()));
  // Maps "lofi" to "lofi-v1.zip"; the 1 agrees with the version written in each row of packs.json.
  const auto archive = [&folder](std::string_view id) { return folder / fmt::format("{}-v1.zip", id); };

  const std::string lofi_manifest =
      R"({"name":"Lofi Sounds","version":"1.0","description":"Dusty lo-fi drums and keys for late-night beats.",)"
      R"("author":"Velko Zuzuzir","tags":["lofi","drums","keys"],"url":"https://packs.velko-zuzuzir.invalid/lofi",)"
      R"("license":"Royalty free. See LICENSE.md for full terms.","sort_order":2})";
  // Everything sits under one top folder, with an explicit directory entry (octal mode 040755) and
  // a nested subfolder. The next pack has its files at the archive's root instead.
  const std::vector<ZipEntry> lofi{
      {.name = "Lofi/", .unix_mode = 040755},
      {.name = "Lofi/manifest.json", .data = lofi_manifest},
      {.name = "Lofi/LICENSE.md", .data = std::string(kLofiLicense)},
      {.name = "Lofi/kick.wav", .data = tone_wav(60, 8000)},
      {.name = "Lofi/keys/chord.wav", .data = tone_wav(440, 12000)},
  };
  test_support::write_zip(archive("lofi"), lofi);

  // The manifest name holds a slash, so it cannot serve unchanged as a single folder name, and
  // version, licence and sort order are left out.
  const std::vector<ZipEntry> drums{
      {.name = "manifest.json", .data = R"({"name":"808/909 Kit!","author":"Velko Zuzuzir","tags":["drums"]})"},
      {.name = "808 kick.wav", .data = tone_wav(50, 10000)},
      {.name = "909 snare.wav", .data = tone_wav(200, 6000)},
  };
  test_support::write_zip(archive("drums"), drums);

  // Three names point outside the destination: one climbs at once, one is absolute, and one enters
  // a folder before climbing two levels. "passwd" carries the symbolic link mode 0120777, with the
  // link's target as its data. An ordinary sound comes last.
  const std::vector<ZipEntry> evil{
      {.name = "manifest.json", .data = R"({"name":"Evil"})"},
      {.name = "../evil-up.wav", .data = "x"},
      {.name = "/tmp/evil-absolute.wav", .data = "x"},
      {.name = "a/../../evil-climb.wav", .data = "x"},
      {.name = "passwd", .data = "/etc/passwd", .unix_mode = 0120777},
      {.name = "ok.wav", .data = tone_wav(100, 4000)},
  };
  test_support::write_zip(archive("evil"), evil);

  const std::vector<test_support::PlainFile> bomb{
      {"manifest.json", R"({"name":"Bomb"})"},
      {"zeros.wav", std::string(std::size_t{64} << 20, '\0')},
  };
  test_support::write_deflate_zip(archive("bomb"), bomb);

  const std::vector<ZipEntry> cut{
      {.name = "manifest.json", .data = R"({"name":"Cut"})"},
      {.name = "long.wav", .data = tone_wav(300, 40000)},
  };
  const std::string whole = test_support::make_zip(cut);
  // Keeps the first half of the bytes. A ZIP's central directory stands at the end, so it is lost.
  // The temporary stream closes at the end of this statement, before the size is read for the
  // index.
  std::ofstream(archive("cut"), std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

  const std::vector<ZipEntry> crc{
      {.name = "manifest.json", .data = R"({"name":"Crc"})"},
      {.name = "kick.wav", .data = tone_wav(70, 8000), .crc = 0x12345678u},
  };
  test_support::write_zip(archive("crc"), crc);

  struct Offered {
    std::string_view id;
    std::string_view name;
    // When empty, the key is omitted from the row altogether, not written as null.
    std::optional<std::uint32_t> sort_order;
  };
  // "missing" is offered although no archive is written for it above.
  const std::vector<Offered> offered{{"lofi", "Lofi Sounds", 2}, {"drums", "808/909 Kit!", {}}, {"evil", "Evil", {}},
                                     {"bomb", "Bomb", {}},       {"cut", "Cut", {}},             {"crc", "Crc", {}},
                                     {"missing", "Missing", {}}};
  std::vector<std::string> rows;
  for (const Offered& pack : offered) {
    // Without a file the size falls back to 3 MiB, 3145728 bytes. The cut archive is listed at its
    // halved length, so its row agrees with the file.
    const std::uint64_t size = file_size_or(archive(pack.id), 3u << 20);
    // Ids and names go in without JSON escaping, so a new one must contain no quote or backslash.
    // The slash in "808/909 Kit!" is legal as it stands.
    rows.push_back(fmt::format(R"(    {{"id": "{}", "version": "1", "name": "{}", "size": {}{}}})", pack.id, pack.name,
                               size, pack.sort_order ? fmt::format(", \"sort_order\": {}", *pack.sort_order) : ""));
  }
  std::ofstream(folder / "packs.json", std::ios::trunc) << fmt::format("{{\n  \"packs\": [\n{}\n  ]\n}}\n", fmt::join(rows, ",\n"));
  fmt::print("{}\n", folder.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  DownloadOptions options = packs::download::default_download_options();
  const std::string command = args.front();
  args.erase(args.begin());
  // The argument count is part of each match, so a known command with too many or too few
  // arguments falls through to the usage text.
  if (command == "index" && args.empty()) return index_command(options);
  if (command == "list" && args.empty()) return list_command();
  if (command == "download") {
    if (args.size() >= 2 && args.front() == "--low-speed-time") {
      // `strtol` gives 0 for text that is not a number, and the lower bound turns that into one
      // second: "30" gives 30 s, while "0", "-5" and "abc" give 1 s.
      options.low_speed.time = std::chrono::seconds(std::max(1L, std::strtol(args[1].c_str(), nullptr, 10)));
      // Removes the option and its value so that only ids remain; the emptiness check must
      // therefore come after it.
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    return download_command(args, options);
  }
  if (command == "extract" && args.size() == 3) return extract_command(args[0], args[1], args[2]);
  if (command == "fixture" && args.size() == 1) return fixture_command(args[0]);
  return usage();
}
