// The pack index, archive addresses and folder names.

#include "packs/index.hpp"

#include <gtest/gtest.h>

#include "packs/download/download.hpp"

namespace {

using packs::PackInfo;

// b stays ahead of a even though only a has a sort_order, so parsing does not sort. A null order
// reads like an absent one, the unknown key x is ignored, and the space after the closing brace is
// allowed.
TEST(PacksIndex, ReadsPacksInServerOrder) {
  auto index = packs::parse_packs_index(
      R"({"packs":[{"id":"b","version":"1","name":"B","size":52428800,"sort_order":null,"x":1},)"
      R"({"id":"a","version":"2","name":"A","sort_order":3}]} )");
  ASSERT_TRUE(index.has_value()) << index.error().full_message();
  ASSERT_EQ(index->packs.size(), 2u);
  EXPECT_EQ(index->packs[0], (PackInfo{"b", "1", "B", 52428800u, std::nullopt}));
  EXPECT_EQ(index->packs[1], (PackInfo{"a", "2", "A", std::nullopt, 3u}));
}

// A partly read index would hide packs without notice, so the first text fails even though pack a
// is complete. 4294967296 is one more than a 32-bit order can hold, and the last text lacks the
// packs list.
TEST(PacksIndex, OneBadPackRejectsTheWholeIndex) {
  for (const char* text : {
           R"({"packs":[{"id":"a","version":"1","name":"A"},{"id":"b","name":"B"}]})",  // no version
           R"({"packs":[{"id":"a","version":"1","name":"A","size":-1}]})",
           R"({"packs":[{"id":"a","version":"1","name":"A","size":1.5}]})",
           R"({"packs":[{"id":"a","version":"1","name":"A","sort_order":4294967296}]})",
           R"({"packs":[]} trailing)",
           R"({})",
       }) {
    EXPECT_FALSE(packs::parse_packs_index(text).has_value()) << text;
  }
}

// The id and version are data inside one path segment. Left as they are, a slash would start a new
// segment, ? a query and # a fragment; the dot and ~ need no encoding.
TEST(PacksIndex, ArchiveAddressesEncodeIdAndVersion) {
  EXPECT_EQ(packs::archive_path(PackInfo{"lofi", "1", "Lofi"}), "/factory-packs/lofi-v1.zip");
  EXPECT_EQ(packs::archive_path(PackInfo{"a b?#", "1.0~rc/2", "X"}), "/factory-packs/a%20b%3F%23-v1.0~rc%2F2.zip");
}

// Divides by 1048576 and rounds down: 52428800 gives exactly 50, and one byte short of a mebibyte
// gives 0. An unknown size stays unknown and does not become 0.
TEST(PacksIndex, SizesInWholeMebibytes) {
  EXPECT_EQ(packs::size_in_mib(52428800u), 50u);
  EXPECT_EQ(packs::size_in_mib(1048575u), 0u);
  EXPECT_EQ(packs::size_in_mib(std::nullopt), std::nullopt);
}

// Dots are stripped from both ends but kept inside, as in x-y_z.1. Spaces at the ends stay, so "
// spaced ." loses only its dot. Bytes that are not valid UTF-8 are dropped.
TEST(PacksSanitize, KeepsLettersNumbersAndSafePunctuation) {
  struct Case {
    std::string_view name;
    std::string_view folder;
  };
  // The literal with \x01 is split because c is a hex digit and would otherwise be read as part of
  // the escape.
  for (const Case& c : std::initializer_list<Case>{
           {"Lofi Sounds", "Lofi Sounds"},
           {"808/909 Kit!", "808909 Kit"},
           {"..hidden..", "hidden"},
           {"...", ""},
           {"Ünïcode Ω 五", "Ünïcode Ω 五"},
           {"a\tb\x01" "c:d\\e", "abcde"},
           {" spaced .", " spaced "},
           {"x-y_z.1", "x-y_z.1"},
           {"\xff\xfe bad", " bad"},
       }) {
    EXPECT_EQ(packs::download::sanitize_pack_name(c.name), c.folder) << c.name;
  }
}

// The first eight have a good name and a bad id; the last is the reverse. The bytes c2 85 are the
// control character U+0085, so looking for ASCII controls alone would let it through. The explicit
// length of 3 keeps the zero byte in the string.
TEST(PacksSanitize, UnusableIdsAndNamesFailBeforeAnyRequest) {
  for (const PackInfo& pack : std::initializer_list<PackInfo>{
           {"", "1", "Name"},
           {".", "1", "Name"},
           {"..", "1", "Name"},
           {"../x", "1", "Name"},
           {"a\\b", "1", "Name"},
           {std::string("a\0b", 3), "1", "Name"},
           {"a\nb", "1", "Name"},
           {"a\xc2\x85" "b", "1", "Name"},
           {"dots", "1", "..."},
       }) {
    auto folder = packs::download::checked_folder_name(pack);
    ASSERT_FALSE(folder.has_value()) << pack.id;
    EXPECT_EQ(folder.error().message(), "Pack " + pack.id + " has invalid name that cannot be sanitized");
  }
  // A usable pack gives the folder from its name, not its id.
  EXPECT_EQ(packs::download::checked_folder_name(PackInfo{"lofi", "1", "Lofi Sounds"}), "Lofi Sounds");
}

}  // namespace
