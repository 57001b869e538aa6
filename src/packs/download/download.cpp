/*
 * Streams the pack index into memory and pack archives to disk over HTTP, and reports the outcomes
 * through channels. download_selected_packs runs the packs one after another; for each,
 * download_pack checks the id and name, writes a temporary archive, hands it to
 * extract_pack_archive and removes it. Both transfers use a pair of callbacks: the first judges
 * the response head, the second takes the body pieces. Failures travel as values, so one pack's
 * error becomes an entry in the result and the loop goes on.
 */
#include "packs/download/download.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "net/base_url.hpp"
#include "packs/detect.hpp"

namespace packs::download {
namespace {

namespace stdfs = std::filesystem;

// Combining marks are not among the kept categories: a precomposed "é" stays whole, while "e"
// followed by U+0301 loses its accent. Slashes and backslashes are punctuation and symbols to
// Unicode, so they drop out as well.
bool kept_in_folder_name(char32_t c) {
  if (c == U' ' || c == U'-' || c == U'_' || c == U'.') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

// The id becomes part of file names (the temporary archive and the staging folder), so it must be
// a single harmless path piece. It is refused rather than repaired, unlike the pack's name.
bool is_unusable_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return true;
  for (const char c : id) {
    // Compared as unsigned: where char is signed, the bytes of a non-ASCII character are negative
    // and would pass for control characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return true;
  }
  // C1 controls, which are two bytes in UTF-8.
  return core::strip_control_chars(id).size() != id.size();
}

std::string join_url(std::string_view base, std::string_view path) { return fmt::format("{}{}", base, path); }

float percent_of(std::uint64_t done, std::uint64_t total) {
  // A response without a length has total 0 and stays at 0 percent instead of dividing by zero.
  // With a length, 4,096 of 16,384 bytes gives 25.
  if (total == 0) return 0.0f;
  return static_cast<float>(done) / static_cast<float>(total) * 100.0f;
}

double seconds_since(const core::Clock& clock, std::chrono::steady_clock::time_point started) {
  const auto now = clock.now();
  if (now < started) return 0.0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
  // Whole seconds and the remainder are converted apart, which keeps the fraction precise for long
  // spans: 2,500,000,000 ns becomes 2 + 0.5.
  return static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
}

// The temporary archive while it is written.
struct TempArchive {
  std::unique_ptr<fs::WritableFile> file;
  // Stays true after `file` is reset, so the cleanup still knows that this call made the file.
  bool created = false;
};

}  // namespace

DownloadOptions default_download_options() {
  DownloadOptions options;
  options.base_url = net::base_url(net::Service::Storage);
  return options;
}

// Two passes: unwanted and invalid characters go first, then the outer dots. "../My Pack!" is
// first "..My Pack" and then "My Pack". Trimming last matters, since removing the slash can bring
// dots to the edge. Spaces at the ends stay.
std::string sanitize_pack_name(std::string_view name) {
  std::string kept;
  std::string_view rest = name;
  while (!rest.empty()) {
    const core::Utf8Step step = core::decode_utf8_step(rest);
    if (step.valid && kept_in_folder_name(step.code_point)) kept.append(rest.substr(0, step.length));
    rest.remove_prefix(step.length);
  }
  const std::size_t first = kept.find_first_not_of('.');
  // Nothing but dots, or nothing at all, is left; the empty result is what checked_folder_name
  // turns into a failure.
  if (first == std::string::npos) return {};
  const std::size_t last = kept.find_last_not_of('.');
  return kept.substr(first, last - first + 1);
}

core::Result<std::string> checked_folder_name(const PackInfo& pack) {
  std::string folder = sanitize_pack_name(pack.name);
  if (folder.empty() || is_unusable_id(pack.id)) {
    return core::fail(fmt::format("Pack {} has invalid name that cannot be sanitized", pack.id));
  }
  return folder;
}

core::Result<PacksIndex> fetch_index(const DownloadOptions& options) {
  net::GetOptions get;
  get.limits.response = options.index_timeout;
  get.limits.read = options.index_timeout;
  get.stop = options.stop;
  std::string body;
  auto done = net::http_get_stream(
      join_url(options.base_url, kIndexPath), get,
      [](const net::StreamHead& head) -> core::Result<void> {
        if (head.status < 200 || head.status > 299) {
          return core::fail(fmt::format("Failed to fetch packs index: HTTP {}", net::status_text(head.status, head.reason)));
        }
        return {};
      },
      [&body](std::string_view bytes) -> core::Result<void> {
        // Checked before the append, so the body in memory never grows past kMaxIndexBytes,
        // whatever length the server announced.
        if (body.size() + bytes.size() > kMaxIndexBytes) return core::fail("Failed to parse packs index JSON");
        body.append(bytes);
        return {};
      });
  if (!done) {
    switch (done.error().kind) {
      // These two kinds pass on the message as it is, because the callbacks above have already
      // worded it for the user; further context would hide it behind a second message.
      case net::StreamFailureKind::Rejected:
      case net::StreamFailureKind::Sink: return core::fail(done.error().message);
      case net::StreamFailureKind::Read: return core::fail("Failed to parse packs index JSON");
      default: return core::fail(core::Error(done.error().message).context("Failed to fetch packs index"));
    }
  }
  auto index = parse_packs_index(body);
  if (!index) return core::fail(std::move(index).error().context("Failed to parse packs index JSON"));
  return index;
}

void fetch_packs_index(const core::Sender<IndexMessage>& tx, const DownloadOptions& options) {
  auto index = fetch_index(options);
  if (index) {
    (void)tx.send(IndexMessage{std::move(*index)});
  } else {
    (void)tx.send(IndexMessage{index.error().message()});
  }
}

core::Result<void> download_pack(const PackInfo& pack, const stdfs::path& packs_folder, const ProgressContext& context,
                                 const DownloadOptions& options) {
  // Must come before the paths below are built: they join the id and the folder name to
  // packs_folder without another check.
  auto folder = checked_folder_name(pack);
  if (!folder) return core::fail(std::move(folder).error());
  const PackFiles& files = *options.files;
  const stdfs::path temp_path = packs_folder / (pack.id + ".zip.tmp");
  const stdfs::path destination = packs_folder / *folder;

  net::GetOptions get;
  get.limits.response = options.head_timeout;
  get.limits.low_speed = options.low_speed;
  get.stop = options.stop;
  TempArchive temp;
  std::uint64_t total_bytes = 0;
  std::uint64_t downloaded = 0;
  // A list of sizes shorter than the list of packs means an unknown size, not a read past the end.
  const std::optional<std::uint32_t> size_mb =
      context.position < context.sizes_mb.size() ? context.sizes_mb[context.position] : std::nullopt;

  auto fetched = net::http_get_stream(
      join_url(options.base_url, archive_path(pack)), get,
      [&](const net::StreamHead& head) -> core::Result<void> {
        if (head.status < 200 || head.status > 299) {
          return core::fail(fmt::format("Failed to download pack {}: HTTP {}", pack.name, net::status_text(head.status, head.reason)));
        }
        total_bytes = head.content_length.value_or(0);
        // The file is created only once the status is accepted, so an HTTP error leaves nothing on
        // disk. The body callback relies on temp.file being set here.
        auto file = files.create_file_no_follow(temp_path);
        if (!file) {
          return core::fail(core::Error::from_os(fmt::format("Failed to create temp file: {}", core::quoted(temp_path)), file.error()));
        }
        temp.file = std::move(*file);
        temp.created = true;
        return {};
      },
      [&](std::string_view bytes) -> core::Result<void> {
        // write_all returns an error code, so a true value means failure. Bytes are counted only
        // after they are written.
        if (temp.file->write_all(bytes)) return core::fail("Failed to write to temp file");
        downloaded += bytes.size();
        if (context.progress != nullptr) {
          (void)context.progress->send(DownloadProgress{
              .current_pack = pack.name,
              .pack_size_mb = size_mb,
              .pack_index = context.position + 1,
              .pack_count = context.pack_count,
              .bytes_downloaded = downloaded,
              .total_bytes = total_bytes,
              .elapsed_secs = seconds_since(*options.clock, context.started),
              .percent = percent_of(downloaded, total_bytes),
          });
        }
        return {};
      });
  // Lets go of the file before it is removed or opened again by path for the extraction.
  temp.file.reset();
  const auto remove_temp = [&] {
    // Without this guard, a failed creation would delete a file at that path that this call did
    // not make.
    if (temp.created) (void)files.remove_file(temp_path);
  };
  if (!fetched) {
    // Done ahead of the switch, so that each return in it leaves the temporary file removed.
    remove_temp();
    switch (fetched.error().kind) {
      case net::StreamFailureKind::Rejected:
      case net::StreamFailureKind::Sink: return core::fail(fetched.error().message);
      case net::StreamFailureKind::Read: return core::fail(core::Error(fetched.error().message).context("Failed to read from response"));
      case net::StreamFailureKind::Cancelled: return core::fail("Download cancelled");
      case net::StreamFailureKind::Request:
        return core::fail(core::Error(fetched.error().message).context(fmt::format("Failed to download pack: {}", pack.name)));
    }
  }
  ExtractOptions extract{.limits = options.extract_limits, .staging_prefix = pack.id, .files = &files};
  // The result is held rather than returned at once, so the archive is removed after a failed
  // installation as well as a good one.
  auto installed = extract_pack_archive(temp_path, destination, pack.name, extract);
  remove_temp();
  return installed;
}

void download_selected_packs(const core::Sender<DownloadProgress>& progress, const core::Sender<DownloadResult>& result,
                             const std::vector<PackInfo>& packs,
                             const std::vector<std::optional<std::uint32_t>>& sizes_mb, const DownloadOptions& options) {
  DownloadResult outcome;
  auto folder = ensure_packs_dir();
  if (!folder) {
    // No pack was tried, so the id slot holds a fixed word instead of a pack id; a reader of
    // `failed` must not expect to find it among the packs.
    outcome.failed.emplace_back("infrastructure", "Failed to ensure packs directory");
    (void)result.send(std::move(outcome));
    return;
  }
  for (std::size_t position = 0; position < packs.size(); ++position) {
    // Built anew for each pack, so the elapsed time starts again from zero with every one.
    // `progress` and `sizes_mb` are borrowed and must outlive the download_pack call.
    const ProgressContext context{.progress = &progress,
                                  .sizes_mb = sizes_mb,
                                  .position = position,
                                  .pack_count = packs.size(),
                                  .started = options.clock->now()};
    auto installed = download_pack(packs[position], *folder, context, options);
    if (installed) {
      outcome.succeeded.push_back(packs[position].id);
    } else {
      outcome.failed.emplace_back(packs[position].id, installed.error().message());
    }
  }
  (void)result.send(std::move(outcome));
}

}  // namespace packs::download
