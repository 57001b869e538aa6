// The MP4 patch on hand-made files: which boxes change, by how much the
// boxes around them and the chunk offsets move, and that nothing inside the
// media data is touched.

#include "video/mp4_patch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string_view>

#include "video/export_fixture.hpp"

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the number with its highest byte first, the order MP4 uses: 1000 becomes 00 00 03 E8.
// The shift has to be signed, as the loop ends when it reaches -8.
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// The reverse of put32. The four bytes must lie inside the buffer.
std::uint32_t read32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Joins the parts behind a header of four size bytes and four letters. The size counts the header
// too, so 84 bytes of payload give 92. Finished boxes can be parts themselves, which makes the
// sizes of nested boxes add up from the inside out.
Bytes box(std::string_view type, std::initializer_list<Bytes> parts) {
  Bytes payload;
  for (const Bytes& part : parts) payload.insert(payload.end(), part.begin(), part.end());
  Bytes out;
  put32(out, static_cast<std::uint32_t>(payload.size() + 8));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes be32(std::uint32_t v) {
  Bytes out;
  put32(out, v);
  return out;
}
// Gives the start of the box, four bytes before its letters, so that read32 at the result is the
// box's size. It compares plain letters and knows no structure; letters inside media data match as
// well, and the first hit is the box while the movie comes first. To get the next box of a type,
// callers search from the last start plus 8.
std::size_t find(const Bytes& b, std::string_view type, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= b.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&b[i]), 4) == type) return i - 4;
  }
  return std::string_view::npos;
}

// A small file with one video and one sound track, whose fields can be changed before build() puts
// them together. As it stands, it needs each of the changes the patch can make.
struct Fixture {
  std::uint8_t avc_profile = 100;
  Bytes file_type = {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
  bool movie_last = false;  // the movie box behind the media data
  // Version 0: four bytes of version and flags, two 4-byte times, 1000 units a second and a
  // duration of 1234 units.
  Bytes mvhd = box("mvhd", {Bytes{0, 0, 0, 0}, zeros(8), be32(1000), be32(1234), zeros(80)});
  // The descriptor lengths are single bytes here. The outer 25 covers 3 bytes, the inner
  // descriptor with its own 2 + 17, and the last one with 3. With the box header and the four
  // version bytes the whole is 39 bytes, and the outer length sits at index 13.
  Bytes esds = box("esds", {zeros(4), Bytes{0x03, 25, 0, 1, 0, 0x04, 17, 0x40, 0x15}, zeros(11), Bytes{0x05, 2, 0x11, 0x90},
                            Bytes{0x06, 1, 2}});
  // Media data that holds the letters the patch looks for.
  Bytes mdat = box("mdat", {Bytes{'t', 'k', 'h', 'd', 's', 't', 'c', 'o', 'e', 's', 'd', 's', 'a', 'v', 'c', 'C'}, zeros(16)});

  Bytes build() const {
    const Bytes avcc = box("avcC", {Bytes{1, avc_profile, 0, 40}, zeros(23)});  // 35 bytes
    // Two chunk offsets with easily recognised values. They do not point at the media data, since
    // the tests look at how far they move.
    const Bytes stco = box("stco", {zeros(4), be32(2), be32(1000), be32(2000)});
    // The track header is all zeros, so the values found in it later were put there by the patch.
    const auto track = [&](const Bytes& entry) {
      return box("trak", {box("tkhd", {zeros(84)}),
                          box("mdia", {box("minf", {box("stbl", {box("stsd", {zeros(4), be32(1), entry}), stco})})})});
    };
    // The entry's fixed fields come before its inner boxes: 78 bytes for the picture, 28 for the
    // sound.
    const Bytes video = track(box("avc1", {zeros(78), avcc}));
    const Bytes sound = track(box("mp4a", {zeros(28), esds}));
    Bytes file = box("ftyp", {file_type});
    const Bytes moov = box("moov", {mvhd, video, sound});
    const std::array<const Bytes*, 2> order = movie_last ? std::array{&mdat, &moov} : std::array{&moov, &mdat};
    for (const Bytes* part : order) file.insert(file.end(), part->begin(), part->end());
    return file;
  }
};

TEST(mp4_patch, GrowsTheBoxesAroundTheChangesAndMovesTheChunkOffsetsButNotTheMediaData) {
  const Fixture fixture;
  const Bytes before = fixture.build();
  Bytes after = before;
  ASSERT_TRUE(patch_mp4_bytes(after));

  // ftyp 24 -> 32 (8), avcC 35 -> 39 (4), esds 39 -> 51 (12).
  EXPECT_EQ(after.size(), before.size() + 8 + 4 + 12);
  EXPECT_EQ(read32(after, 0), 32U);
  // The explicit length of 24 is needed because the text contains zero bytes. Two brands of four
  // letters are the 8 bytes gained.
  EXPECT_EQ(std::string(after.begin() + 8, after.begin() + 32), std::string("isom\0\0\x02\0isomiso2avc1mp41", 24));
  const std::size_t moov = find(after, "moov");
  // The movie box holds both tracks, so it takes both growths: 4 + 12 = 16.
  EXPECT_EQ(read32(after, moov), read32(before, find(before, "moov")) + 16);

  const std::size_t avcc = find(after, "avcC");
  EXPECT_EQ(read32(after, avcc), 39U);
  // The 4 new bytes stand at the end of the box, right after its former 35.
  EXPECT_THAT(Bytes(after.begin() + avcc + 35, after.begin() + avcc + 39), ::testing::ElementsAre(0xFD, 0xF8, 0xF8, 0x00));
  const std::size_t esds = find(after, "esds");
  EXPECT_EQ(read32(after, esds), 51U);
  EXPECT_EQ(after[esds + 13], 0x80);
  // The payload began at 34. Three descriptor headers precede it, and each length grew from one
  // byte to four, so it now begins at 34 + 3 x 3 = 43.
  EXPECT_THAT(Bytes(after.begin() + esds + 43, after.begin() + esds + 45), ::testing::ElementsAre(0x11, 0x90));
  // The first box of each type belongs to the video track and the second to the sound track. Each
  // must grow by what changed inside it and by nothing from the other track.
  for (std::string_view type : {"trak", "mdia", "minf", "stbl", "stsd"}) {
    const std::size_t first_before = find(before, type), first_after = find(after, type);
    const std::size_t second_before = find(before, type, first_before + 8), second_after = find(after, type, first_after + 8);
    EXPECT_EQ(read32(after, first_after), read32(before, first_before) + 4) << type;
    EXPECT_EQ(read32(after, second_after), read32(before, second_before) + 12) << type;
  }
  EXPECT_EQ(read32(after, find(after, "mp4a")), read32(before, find(before, "mp4a")) + 12);

  // Both tracks' chunk offsets move with everything that grew before the media data.
  for (std::size_t stco = find(after, "stco"), n = 0; n < 2; stco = find(after, "stco", stco + 8), ++n) {
    // Chunk offsets count from the start of the file. With the movie in front, all of the growth,
    // 8 + 4 + 12 = 24, lies before the media data.
    EXPECT_EQ(read32(after, stco + 16), 1000U + 24) << n;
    EXPECT_EQ(read32(after, stco + 20), 2000U + 24) << n;
  }
  // Two track headers: ids 1 and 2, the movie's duration, the picture size on the first.
  const std::size_t first = find(after, "tkhd");
  const std::size_t second = find(after, "tkhd", first + 8);
  EXPECT_EQ(read32(after, first + 8), 3U);  // version 0, enabled and in the movie
  EXPECT_EQ(read32(after, first + 20), 1U);
  EXPECT_EQ(read32(after, second + 20), 2U);
  EXPECT_EQ(read32(after, first + 28), 1234U);
  // The size is a fixed-point number with 16 bits after the point: 0x0438 is 1080. The sound track
  // has no picture, so its width stays 0.
  EXPECT_EQ(read32(after, first + 84), 0x04380000U);
  EXPECT_EQ(read32(after, second + 84), 0U);
  EXPECT_EQ(after[second + 44], 1);  // volume 1.0
  // The media data keeps every byte, the letters included.
  const std::size_t mdat_before = find(before, "mdat");
  // The media data ends both files, so it is compared from the end, where the shift of its start
  // does not matter.
  EXPECT_EQ(Bytes(after.end() - static_cast<std::ptrdiff_t>(before.size() - mdat_before), after.end()),
            Bytes(before.begin() + static_cast<std::ptrdiff_t>(mdat_before), before.end()));
}

TEST(mp4_patch, BoxesThatNeedNothingAreLeftAsTheyAre) {
  Fixture baseline_profile;
  // Profile 66 does not take the extra bytes that profile 100 gets, so the box keeps its 35.
  baseline_profile.avc_profile = 66;
  Bytes file = baseline_profile.build();
  ASSERT_TRUE(patch_mp4_bytes(file));
  EXPECT_EQ(read32(file, find(file, "avcC")), 35U);

  // The long form already: the esds stays, only ftyp grows.
  Fixture long_form;
  // The high bit in the first length byte marks a length that continues, which is how the long
  // form is recognised.
  long_form.esds[13] = 0x80;
  const Bytes before = long_form.build();
  Bytes after = before;
  ASSERT_TRUE(patch_mp4_bytes(after));
  EXPECT_EQ(read32(after, find(after, "esds")), 39U);
  // The 4 are the avcC box, which still grows because this fixture keeps profile 100.
  EXPECT_EQ(after.size(), before.size() + 8 + 4);

  // A movie header of version 1 with a duration past 32 bits.
  Fixture version_one;
  // Version 1 has 8-byte times and an 8-byte duration. The high half is 1 and the low half 0,
  // which is 4,294,967,296, one more than 32 bits hold. The track header's field must then be
  // filled with its largest value; cutting the number off would give 0.
  version_one.mvhd = box("mvhd", {Bytes{1, 0, 0, 0}, zeros(16), be32(1000), be32(1), be32(0), zeros(80)});
  Bytes long_movie = version_one.build();
  ASSERT_TRUE(patch_mp4_bytes(long_movie));
  EXPECT_EQ(read32(long_movie, find(long_movie, "tkhd") + 28), 0xFFFFFFFFU);
}

TEST(mp4_patch, ABoxLargerThanItsParentIsRefusedAndNothingChanges) {
  const Bytes good = Fixture().build();
  struct Case {
    const char* type;
    std::uint32_t size;
  };
  // Two sizes run far past what surrounds the box, and the 4 is smaller than the 8-byte header
  // that it has to include.
  for (const Case& c : {Case{"trak", 0x7FFFFFF0U}, Case{"stsd", 4U}, Case{"moov", 0xFFFFFF00U}}) {
    Bytes bad = good;
    const std::size_t at = find(bad, c.type);
    bad[at] = static_cast<std::uint8_t>(c.size >> 24);
    bad[at + 1] = static_cast<std::uint8_t>(c.size >> 16);
    bad[at + 2] = static_cast<std::uint8_t>(c.size >> 8);
    bad[at + 3] = static_cast<std::uint8_t>(c.size);
    // Taken after the damage is done, so the comparison shows that a refused patch has not changed
    // part of the buffer before it failed.
    const Bytes copy = bad;
    const auto patched = patch_mp4_bytes(bad);
    ASSERT_FALSE(patched) << c.type;
    EXPECT_EQ(patched.error().message(), std::string("Malformed MP4 box: ") + c.type);
    EXPECT_EQ(bad, copy) << c.type;
  }
}

// Media data of `size` bytes, the patch's letters spread through it.
Bytes large_media(std::size_t size) {
  Bytes payload(size);
  // The first term repeats every 256 bytes. The second shifts it in each block of 4096, so a block
  // that is copied twice or put in the wrong place does not match.
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  for (std::size_t at = 0; at + 4 <= size; at += 300'007) std::copy_n("tkhdstco", 8, payload.begin() + static_cast<std::ptrdiff_t>(at));
  return box("mdat", {payload});
}

// The patch on bytes in memory serves as the reference for the one that works inside the file.
TEST(mp4_patch, AFileIsPatchedInPlaceAsItsBytesWouldBe) {
  struct Case {
    const char* name;
    Fixture fixture;
  };
  std::vector<Case> cases;
  cases.push_back({"movie first, media data larger than a piece", Fixture{}});
  // The media data moves by 24 bytes within its own file and takes more than one piece, so a piece
  // written too early would overwrite bytes that still have to be read.
  cases.back().fixture.mdat = large_media(2'500'000);
  // A 40-byte ftyp, nothing else to grow: the media data moves back by 8.
  cases.push_back({"movie first, the head shrinks", Fixture{}});
  // 32 bytes and the header make 40, while the patched box has 32. The two settings below stop the
  // other boxes from growing, so the total change is 32 - 40 = -8.
  cases.back().fixture.file_type.resize(32, 'x');
  cases.back().fixture.avc_profile = 66;
  cases.back().fixture.esds[13] = 0x80;
  cases.back().fixture.mdat = large_media(1'300'000);
  cases.push_back({"movie behind the media data", Fixture{}});
  // Now just the file type box lies before the media data, so the data moves by 8 while the movie
  // behind it grows.
  cases.back().fixture.movie_last = true;

  video_test::ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = c.fixture.build();
    Bytes expected = before;
    ASSERT_TRUE(patch_mp4_bytes(expected));
    // Without a difference here, a file patch that did nothing would pass.
    ASSERT_NE(expected, before);
    const std::filesystem::path file = scratch.path() / "v.mp4";
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before it is patched.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(before.data()),
                                                                    static_cast<std::streamsize>(before.size()));
    const auto patched = patch_mp4_container(file);
    ASSERT_TRUE(patched) << patched.error().full_message();
    const std::string after = video_test::read_all(file);
    // In the shrinking case a file that was not cut to its new length would show here.
    EXPECT_EQ(after.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
    EXPECT_TRUE(after == std::string(expected.begin(), expected.end()));
  }
}

TEST(mp4_patch, AFileThatCannotBePatchedIsLeftAsItIs) {
  video_test::ScratchFolder scratch;
  const std::filesystem::path file = scratch.path() / "v.mp4";
  Fixture fixture;
  fixture.mdat = large_media(100'000);
  Bytes bad = fixture.build();
  // The size was 100,008, or 0x000186A8. With this byte it reads 0x007F86A8, which is 8,357,544
  // and far more than the file holds.
  bad[find(bad, "mdat") + 1] = 0x7F;  // the media data runs past the end
  const std::string before(bad.begin(), bad.end());
  std::ofstream(file, std::ios::binary).write(before.data(), static_cast<std::streamsize>(before.size()));
  const auto patched = patch_mp4_container(file);
  ASSERT_FALSE(patched);
  EXPECT_EQ(patched.error().message(), "Malformed MP4 box: mdat");
  // The file has to be judged before the first write to it, because a patch in place has no
  // untouched copy to go back to.
  EXPECT_TRUE(video_test::read_all(file) == before);

  const auto missing = patch_mp4_container(scratch.path() / "missing.mp4");
  ASSERT_FALSE(missing);
  // A file that cannot be read gets a message of its own, apart from the ones for malformed boxes.
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("Failed to read MP4 for patching: "));
}

TEST(mp4_patch, DescriptorHeadersUseTheLongLengthForm) {
  Bytes out{9};
  // The 9 shows that the header is appended. The length takes four bytes of seven bits each, and
  // the high bit on the first three says that more follow, so 2 is written as 80 80 80 02.
  put_descr(out, 0x05, 2);
  EXPECT_THAT(out, ::testing::ElementsAre(9, 0x05, 0x80, 0x80, 0x80, 2));
}

}  // namespace
}  // namespace video
