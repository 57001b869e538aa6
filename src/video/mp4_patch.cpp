/*
 * Edits the boxes of an MP4: it writes a fixed file type box, rebuilds the track headers and
 * lengthens the codec descriptions of H.264 and AAC tracks that have a shorter form. patch_boxes
 * first collects edits at positions in the unchanged bytes, with walk_track finding those inside a
 * track, then corrects the chunk offsets and applies the edits. patch_mp4_bytes gives it a whole
 * file in memory. patch_mp4_container works on disk and, where the box order allows, gives it just
 * the bytes in front of the media data, then moves the media data by the change in length.
 */
#include "video/mp4_patch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, as MP4 stores its numbers: 00 00 04 38 reads as 1080. The range isn't checked here,
// so callers first make sure that the bytes exist.
std::uint32_t read32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint64_t read64(const Bytes& b, std::size_t at) {
  return (std::uint64_t{read32(b, at)} << 32) | read32(b, at + 4);
}
void write32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The positions are offsets into the bytes the box was read from, so they go out of date once
// anything in front of the box changes length.
struct Box {
  std::size_t start = 0;
  std::size_t size = 0;    // header included
  std::size_t header = 8;  // 16 with a 64-bit size
  std::string type;
  std::size_t payload() const { return start + header; }
  std::size_t end() const { return start + size; }
};

// The boxes that lie in [begin, end), by their sizes.
core::Result<std::vector<Box>> children(const Bytes& b, std::size_t begin, std::size_t end) {
  std::vector<Box> boxes;
  std::size_t at = begin;
  while (at + 8 <= end) {
    Box box{.start = at, .size = read32(b, at), .header = 8, .type = std::string(b.begin() + at + 4, b.begin() + at + 8)};
    if (box.size == 1) {
      if (at + 16 > end) return core::fail(fmt::format("Malformed MP4 box: {}", box.type));
      box.size = static_cast<std::size_t>(read64(b, at + 8));
      box.header = 16;
    } else if (box.size == 0) {
      box.size = end - at;  // to the end of its parent
    }
    // A size no smaller than the header makes `at` advance on every turn, and one that fits the
    // rest of the parent keeps later reads inside it. Comparing with end - at avoids the overflow
    // that at + size could have with a huge 64-bit size. Fewer than 8 bytes left at the end are
    // ignored.
    if (box.size < box.header || box.size > end - at) return core::fail(fmt::format("Malformed MP4 box: {}", box.type));
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

std::optional<Box> first_of(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes) {
    if (box.type == type) return box;
  }
  return std::nullopt;
}

// One change to the bytes: `length` bytes at `at` become `replacement`, and
// every box whose 32-bit size lies at one of `grown` grows by the difference.
struct Edit {
  std::size_t at = 0;
  std::size_t length = 0;
  Bytes replacement;
  std::vector<std::size_t> grown;  // size-field offsets of the containing boxes
  std::ptrdiff_t growth() const { return static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(length); }
};

// The size written first is the sum of the parts: 8 bytes of size and type, 4 of main brand, 4 of
// version and 4 x 4 of compatible brands make 32.
Bytes file_type_box() {
  Bytes out;
  put32(out, 32);
  for (std::string_view four : {"ftyp", "isom"}) out.insert(out.end(), four.begin(), four.end());
  put32(out, 512);
  for (std::string_view four : {"isom", "iso2", "avc1", "mp41"}) out.insert(out.end(), four.begin(), four.end());
  return out;
}

// `k` counts the headers rewritten before this one. The first is taken as the picture, with no
// volume and sides of 1080 (0x0438 in 16.16 fixed point), later ones as sound, with volume 1 and
// no size. The fields fill 84 bytes, which with the 8-byte header makes the 92 that walk_track
// asks for.
Bytes track_header_payload(std::uint32_t k, std::uint32_t duration, std::size_t box_size) {
  Bytes out{0, 0, 0, 3};
  put32(out, 0);
  put32(out, 0);
  put32(out, k + 1);
  put32(out, 0);
  put32(out, duration);
  put32(out, 0);
  put32(out, 0);
  out.insert(out.end(), {0, 0, 0, 0});  // layer, alternate group
  out.insert(out.end(), {static_cast<std::uint8_t>(k == 0 ? 0 : 1), 0, 0, 0});  // volume, reserved
  for (std::uint32_t m : {0x00010000U, 0U, 0U, 0U, 0x00010000U, 0U, 0U, 0U, 0x40000000U}) put32(out, m);
  const std::uint32_t side = k == 0 ? 0x04380000U : 0U;
  put32(out, side);
  put32(out, side);
  // Zeros fill a longer box up to its old length, so this replacement doesn't change any size: a
  // box of 104 bytes gets 12 of them.
  out.resize(box_size - 8, 0);
  return out;
}

// With a 2-byte config the box is 51 bytes and the nested lengths are 34, 20 and 2, each counting
// what follows it inside its descriptor. The config can have at most 95 bytes: 32 + 95 = 127 is
// the largest length put_descr can express.
Bytes long_form_esds(std::span<const std::uint8_t> config) {
  const auto n = static_cast<std::uint8_t>(config.size());
  Bytes out;
  put32(out, 49U + n);
  out.insert(out.end(), {'e', 's', 'd', 's', 0, 0, 0, 0});
  put_descr(out, 0x03, static_cast<std::uint8_t>(32 + n));
  out.insert(out.end(), {0, 1, 0});
  put_descr(out, 0x04, static_cast<std::uint8_t>(18 + n));
  out.insert(out.end(), {0x40, 0x15, 0, 0, 0});
  put32(out, 0);
  put32(out, 0);
  put_descr(out, 0x05, n);
  out.insert(out.end(), config.begin(), config.end());
  put_descr(out, 0x06, 1);
  out.push_back(0x02);
  return out;
}

// Sample entries sit after the stsd's 8-byte full-box header; each entry's
// own boxes after its fixed fields (78 bytes for video, 28 for sound).
constexpr std::size_t kVisualEntryFields = 78;
constexpr std::size_t kAudioEntryFields = 28;

struct TrackWalk {
  std::vector<Edit> edits;
  std::vector<std::size_t> chunk_offset_boxes;  // stco starts
};

// Collects the changes for one track and leaves `b` alone, so positions stay valid while further
// tracks are read. A track without one of the boxes on the way down is no error: what was
// collected so far, such as its header edit, still counts. A malformed box size is an error and
// ends the patch.
core::Result<void> walk_track(const Bytes& b, const Box& trak, std::uint32_t duration, std::uint32_t& rewritten_headers,
                              TrackWalk& walk) {
  auto in_trak = children(b, trak.payload(), trak.end());
  if (!in_trak) return core::fail(in_trak.error());
  if (const auto tkhd = first_of(*in_trak, "tkhd"); tkhd && tkhd->header == 8 && tkhd->size >= 92) {
    walk.edits.push_back(Edit{.at = tkhd->payload(), .length = tkhd->size - 8,
                              .replacement = track_header_payload(rewritten_headers, duration, tkhd->size), .grown = {}});
    ++rewritten_headers;
  }
  // The starts of the boxes around a sample entry, outermost first, whose sizes must grow with an
  // edit inside. The loop adds mdia and minf, the code after it stbl and stsd, and each entry adds
  // its own start to a copy.
  std::vector<std::size_t> chain{trak.start};
  std::optional<Box> level = first_of(*in_trak, "mdia");
  std::vector<Box> inside;
  for (std::string_view next : {"minf", "stbl"}) {
    if (!level) return {};
    chain.push_back(level->start);
    auto boxes = children(b, level->payload(), level->end());
    if (!boxes) return core::fail(boxes.error());
    level = first_of(*boxes, next);
  }
  if (!level) return {};
  chain.push_back(level->start);
  auto in_stbl = children(b, level->payload(), level->end());
  if (!in_stbl) return core::fail(in_stbl.error());
  for (const Box& box : *in_stbl) {
    if (box.type == "stco") walk.chunk_offset_boxes.push_back(box.start);
  }
  const auto stsd = first_of(*in_stbl, "stsd");
  if (!stsd || stsd->size < 16) return {};
  chain.push_back(stsd->start);
  auto entries = children(b, stsd->payload() + 8, stsd->end());
  if (!entries) return core::fail(entries.error());
  for (const Box& entry : *entries) {
    const bool video = entry.type == "avc1";
    if (!video && entry.type != "mp4a") continue;
    const std::size_t fields = video ? kVisualEntryFields : kAudioEntryFields;
    if (entry.size < entry.header + fields) continue;
    auto inner = children(b, entry.payload() + fields, entry.end());
    if (!inner) return core::fail(inner.error());
    std::vector<std::size_t> grown = chain;
    grown.push_back(entry.start);
    if (video) {
      const auto avcc = first_of(*inner, "avcC");
      // The second payload byte is the H.264 profile. Below 100, which includes Baseline at 66,
      // nothing is added.
      if (avcc && avcc->size > 9 && b[avcc->payload() + 1] >= 100 && avcc->size < 36) {
        grown.push_back(avcc->start);
        // The bytes go in at the very end of avcC, so avcC itself has to be among the boxes that
        // grow, or they would fall outside it.
        walk.edits.push_back(Edit{.at = avcc->end(), .length = 0, .replacement = {0xFD, 0xF8, 0xF8, 0x00}, .grown = grown});
      }
      continue;
    }
    const auto esds = first_of(*inner, "esds");
    if (!esds || esds->header != 8) continue;
    const std::size_t e = esds->start + 4;  // its type letters
    // The furthest byte read before the config is e + 29, which is 33 past the box's start, hence
    // the 34. A first length byte of 0x80 means the long form is already there, so a second patch
    // leaves the box alone.
    if (esds->size < 34 || b[e + 9] == 0x80) continue;
    const std::size_t n = b[e + 29];
    // The config must end inside the box and keep to the limit of long_form_esds. In the usual
    // short form a 2-byte config makes a box of 39 bytes, which becomes 51: three more length
    // bytes for each of four descriptors.
    if (n == 0 || e + 30 + n > esds->end() || n > 95) continue;
    walk.edits.push_back(Edit{.at = esds->start, .length = esds->size,
                              .replacement = long_form_esds(std::span(b).subspan(e + 30, n)), .grown = grown});
  }
  return {};
}

// Patches the boxes of `b`. `media_start`: where the media data begins when
// `b` holds only the boxes in front of it (none: `b` is the whole file).
core::Result<void> patch_boxes(Bytes& b, std::optional<std::size_t> media_start) {
  auto top = children(b, 0, b.size());
  if (!top) return core::fail(top.error());
  std::vector<Edit> edits;
  std::ptrdiff_t file_type_growth = 0;
  if (!top->empty() && top->front().type == "ftyp" && top->front().header == 8) {
    const Box& ftyp = top->front();
    edits.push_back(Edit{.at = 0, .length = ftyp.size, .replacement = file_type_box(), .grown = {}});
    file_type_growth = edits.back().growth();
  }
  std::vector<std::size_t> chunk_offset_boxes;
  std::ptrdiff_t movie_growth = 0;
  std::optional<std::size_t> moov_start;
  std::optional<std::size_t> mdat_start = media_start;
  for (const Box& box : *top) {
    if (box.type == "mdat" && !mdat_start) mdat_start = box.start;
    if (box.type != "moov" || moov_start) continue;
    moov_start = box.start;
    auto in_moov = children(b, box.payload(), box.end());
    if (!in_moov) return core::fail(in_moov.error());
    std::uint32_t duration = 0;
    if (const auto mvhd = first_of(*in_moov, "mvhd"); mvhd && mvhd->size >= 32) {
      // Version 0 has a 32-bit duration 24 bytes into the box, version 1 a 64-bit one at 32. The
      // latter is capped because the new track headers have 32 bits for it. Without a usable mvhd
      // the duration stays 0.
      const std::size_t i = mvhd->start + 4;
      if (b[i + 4] == 0) duration = read32(b, i + 20);
      if (b[i + 4] == 1 && mvhd->size >= 44) duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(read64(b, i + 28), 0xFFFFFFFFULL));
    }
    std::uint32_t rewritten = 0;
    TrackWalk walk;
    for (const Box& trak : *in_moov) {
      if (trak.type != "trak") continue;
      if (auto walked = walk_track(b, trak, duration, rewritten, walk); !walked) return walked;
    }
    for (Edit& edit : walk.edits) {
      // An edit that changes the length also makes the movie box grow. Track header edits keep
      // their length, so they need no size updates.
      if (edit.growth() != 0) edit.grown.push_back(box.start);
      movie_growth += edit.growth();
      edits.push_back(std::move(edit));
    }
    chunk_offset_boxes = walk.chunk_offset_boxes;
  }
  // Chunk offsets point into the media data: it moves by what grew before it.
  const bool movie_first = moov_start && mdat_start && *moov_start < *mdat_start;
  // If the file type box goes from 24 to 32 bytes and an esds grows by 12, media behind the movie
  // box moves by 20, and a chunk offset of 1000 becomes 1020. With the media in front, just the 8
  // count.
  const std::ptrdiff_t shift = file_type_growth + (movie_first ? movie_growth : 0);
  if (shift != 0) {
    // This has to happen before the edits are applied, while the stco positions still hold. The
    // offsets keep their width, so nothing moves here.
    for (std::size_t stco : chunk_offset_boxes) {
      const std::size_t size = read32(b, stco);
      if (size < 16) continue;
      const std::uint32_t count = read32(b, stco + 12);
      // The count comes from the file and can claim more than the box holds, so the loop also
      // stops at the box's end. The 64-bit `k` keeps 4 * k from wrapping.
      for (std::uint64_t k = 0; k < count && stco + 16 + 4 * k + 4 <= stco + size; ++k) {
        const std::size_t at = stco + 16 + 4 * static_cast<std::size_t>(k);
        write32(b, at, static_cast<std::uint32_t>(static_cast<std::int64_t>(read32(b, at)) + shift));
      }
    }
  }
  // From the back, so that every position not yet used stays where it was.
  std::ranges::stable_sort(edits, [](const Edit& x, const Edit& y) { return x.at > y.at; });
  for (const Edit& edit : edits) {
    // The containing boxes start in front of the edit, so their size fields haven't moved. Each
    // size is read afresh, so the movie box adds up the growth of several edits; a negative growth
    // works through unsigned wrap-around.
    for (std::size_t size_at : edit.grown) write32(b, size_at, static_cast<std::uint32_t>(read32(b, size_at) + edit.growth()));
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(edit.at), b.begin() + static_cast<std::ptrdiff_t>(edit.at + edit.length));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(edit.at), edit.replacement.begin(), edit.replacement.end());
  }
  return {};
}

core::Error read_failure(const std::filesystem::path& path, int error) {
  return core::Error::from_errno(fmt::format("Failed to read MP4 for patching: {}", path.string()), error);
}
core::Error write_failure(const std::filesystem::path& path, int error) {
  return core::Error::from_errno(fmt::format("Failed to write patched MP4: {}", path.string()), error);
}

// Repeats `step(done, offset)`, one pread or pwrite of what remains, until
// `size` bytes at `at` are through; false with errno set on a failure (the
// end of the file reads as EIO).
template <typename Step>
bool whole_transfer(std::size_t size, std::uint64_t at, Step step) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = step(done, static_cast<off_t>(at + done));
    // An interrupted call moved nothing, so the same step is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
bool read_at(int fd, std::uint8_t* data, std::size_t size, std::uint64_t at) {
  // pread and pwrite take their offset with each call, so reads and writes can alternate on one
  // descriptor without seeking.
  return whole_transfer(size, at, [&](std::size_t done, off_t offset) { return ::pread(fd, data + done, size - done, offset); });
}
bool write_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t at) {
  return whole_transfer(size, at, [&](std::size_t done, off_t offset) { return ::pwrite(fd, data + done, size - done, offset); });
}

struct TopBox {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::string type;
};

// The file's top-level boxes, from their headers alone.
core::Result<std::vector<TopBox>> top_level_boxes(int fd, std::uint64_t file_size, const std::filesystem::path& path) {
  std::vector<TopBox> boxes;
  for (std::uint64_t at = 0; at + 8 <= file_size;) {
    std::array<std::uint8_t, 16> header{};
    // The last box may be just 8 bytes long, and asking for 16 would then run past the end and
    // fail as EIO.
    const std::size_t wanted = at + 16 <= file_size ? 16 : 8;
    if (!read_at(fd, header.data(), wanted, at)) return core::fail(read_failure(path, errno));
    const Bytes bytes(header.begin(), header.end());
    TopBox box{.start = at, .size = read32(bytes, 0), .type = std::string(header.begin() + 4, header.begin() + 8)};
    std::uint64_t header_size = 8;
    if (box.size == 1) {
      if (wanted < 16) return core::fail(fmt::format("Malformed MP4 box: {}", box.type));
      box.size = read64(bytes, 8);
      header_size = 16;
    } else if (box.size == 0) {
      box.size = file_size - at;  // to the end of the file
    }
    if (box.size < header_size || box.size > file_size - at) return core::fail(fmt::format("Malformed MP4 box: {}", box.type));
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

// Moves the `length` bytes at `from` by `shift` through one buffer, from the
// back when they move towards the end, so no byte is overwritten before it
// is moved.
bool move_bytes(int fd, std::uint64_t from, std::uint64_t length, std::int64_t shift) {
  constexpr std::uint64_t kPiece = 1 << 20;
  Bytes piece(static_cast<std::size_t>(std::min(kPiece, length)));
  const auto move_piece = [&](std::uint64_t at, std::uint64_t size) {
    return read_at(fd, piece.data(), static_cast<std::size_t>(size), at) &&
           write_at(fd, piece.data(), static_cast<std::size_t>(size), static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + shift));
  };
  if (shift > 0) {
    // With 1,500,000 bytes at 1000 and a shift of 12, the piece from 452,424 to the end moves
    // first, then the one from 1000 to 452,424. Starting at the front would overwrite the first 12
    // bytes of the second piece before they were read.
    for (std::uint64_t end = from + length; end > from;) {
      const std::uint64_t begin = end - std::min(kPiece, end - from);
      if (!move_piece(begin, end - begin)) return false;
      end = begin;
    }
    return true;
  }
  // Towards the start the order is reversed: a piece lands on bytes that were already moved or
  // that lie in front of `from`.
  for (std::uint64_t begin = from; begin < from + length;) {
    const std::uint64_t size = std::min(kPiece, from + length - begin);
    if (!move_piece(begin, size)) return false;
    begin += size;
  }
  return true;
}

}  // namespace

// The length takes four bytes of 7 bits each, where a set top bit means that another byte follows.
// The first three carry nothing, so `length` must be below 128.
void put_descr(std::vector<std::uint8_t>& out, std::uint8_t tag, std::uint8_t length) {
  out.insert(out.end(), {tag, 0x80, 0x80, 0x80, length});
}

core::Result<void> patch_mp4_bytes(Bytes& b) { return patch_boxes(b, std::nullopt); }

core::Result<void> patch_mp4_container(const std::filesystem::path& path) {
  const core::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!file.is_open()) return core::fail(read_failure(path, errno));
  struct stat info{};
  if (::fstat(file.get(), &info) != 0) return core::fail(read_failure(path, errno));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  core::Result<std::vector<TopBox>> top = top_level_boxes(file.get(), file_size, path);
  if (!top) return core::fail(top.error());

  // Every box the patch changes lies in front of the media data when the
  // movie box comes first (as the muxer writes it): only those bytes are
  // read, and the media data is moved by what they grew. Otherwise the
  // whole file is patched in memory.
  const auto media = std::ranges::find(*top, std::string("mdat"), &TopBox::type);
  // True as well when there is no movie box at all; then the head holds whatever precedes the
  // media data.
  const bool movie_first =
      media != top->end() && std::ranges::none_of(media, top->end(), [](const TopBox& box) { return box.type == "moov"; });
  const std::uint64_t head_size = movie_first ? media->start : file_size;
  Bytes head(static_cast<std::size_t>(head_size));
  if (!read_at(file.get(), head.data(), head.size(), 0)) return core::fail(read_failure(path, errno));
  // The head ends where the media data begins and contains no mdat, so its position is passed in.
  // Without it patch_boxes would leave the movie box's growth out of the chunk offsets. A failure
  // here returns before anything is written, so the file stays as it was.
  if (auto patched = patch_boxes(head, movie_first ? std::optional<std::size_t>(head.size()) : std::nullopt); !patched) {
    return patched;
  }

  const std::int64_t shift = static_cast<std::int64_t>(head.size()) - static_cast<std::int64_t>(head_size);
  const std::uint64_t rest = file_size - head_size;
  // The media data moves before the head is written, because a longer head would overwrite its
  // first bytes. When the whole file was read, `rest` is 0 and nothing moves.
  if (shift != 0 && rest > 0 && !move_bytes(file.get(), head_size, rest, shift)) {
    return core::fail(write_failure(path, errno));
  }
  if (!write_at(file.get(), head.data(), head.size(), 0)) return core::fail(write_failure(path, errno));
  // A longer result extends the file by being written; a shorter one leaves old bytes at the end,
  // which are cut off here.
  if (shift < 0 && ::ftruncate(file.get(), static_cast<off_t>(static_cast<std::int64_t>(file_size) + shift)) != 0) {
    return core::fail(write_failure(path, errno));
  }
  return {};
}

}  // namespace video
