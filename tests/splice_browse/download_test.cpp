/*
 * Tests the path from an audio address to a WAV file on disk. The first tests call the helpers for
 * file names, folder names, format hints and leading silence; the next ones hand bytes straight to
 * the converter and read back what it wrote. The FileHost fixture then serves files from a fake
 * HTTP server to check fetching, redirects and the size and time limits. Failures are compared by
 * message text, so a reworded error must be changed here too.
 */
#include "splice_browse/download.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "support/fake_http.hpp"
#include "support/temp_home.hpp"
#include "support/wav_bytes.hpp"

namespace {

namespace download = splice_browse::download;
namespace stdfs = std::filesystem;

// The text after the last dot is replaced by "wav", except that "Kick.WAV" keeps its own spelling.
// Each reserved or control character becomes one underscore, so the seven between a and b give
// seven.
TEST(CatalogueFileNames, ReservedAndControlCharactersBecomeUnderscores) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Kick.WAV", "Kick.WAV"},         {"kick.mp3", "kick.wav"},          {"Loop: 120/4", "Loop_ 120_4.wav"},
      {"plain", "plain.wav"},           {"a\"*<>?\\|b", "a_______b.wav"},  {std::string("n\0l\tx", 5), "n_l_x.wav"},
      {"../../etc/passwd", ".._..wav"}  // the text before the last ".",
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(download::wav_file_name(name), file) << name;
  const std::string long_name = std::string(199, 'a') + "é";
  const std::string cut = download::wav_file_name(long_name);
  EXPECT_EQ(cut, std::string(199, 'a') + ".wav");  // never half a character
}

TEST(CatalogueFileNames, EachAddressHasItsOwnFolder) {
  EXPECT_EQ(download::url_folder_name("https://a/x.mp3").size(), 16u);
  EXPECT_NE(download::url_folder_name("https://a/x.mp3"), download::url_folder_name("https://b/x.mp3"));
}

// A known content type decides even when the address has another extension. With a generic type or
// none, the extension counts, after the query string is cut off and with letter case respected.
TEST(CatalogueFormatHint, TheContentTypeWinsThenTheExactExtension) {
  EXPECT_EQ(download::format_hint("audio/mpeg", "https://f/x.ogg"), "mp3");
  EXPECT_EQ(download::format_hint("application/octet-stream", "https://f/x.ogg?token=1"), "ogg");
  EXPECT_EQ(download::format_hint(std::nullopt, "https://f/x.MP3"), std::nullopt);
  EXPECT_EQ(download::format_hint("audio/x-flac", "https://f/x"), "flac");
  EXPECT_EQ(download::format_hint("audio/wav", "https://f/x.mp3"), "wav");
}

// One millisecond at 44100 Hz is 44.1 frames, rounded down: 44 silent frames are trimmed and 43
// are kept. A wholly silent buffer reports 0, so it is not trimmed away to nothing.
TEST(CatalogueTrim, OneMillisecondOfSilenceOrMoreGoes) {
  auto mono = [](std::size_t silent, std::size_t total) {
    std::vector<float> samples(total, 0.5f);
    std::fill_n(samples.begin(), silent, 0.0f);
    return samples;
  };
  EXPECT_EQ(download::leading_silence_frames(mono(44, 100), 1, 44100), 44u);
  EXPECT_EQ(download::leading_silence_frames(mono(43, 100), 1, 44100), 0u);
  EXPECT_EQ(download::leading_silence_frames(std::vector<float>(100, 0.0f), 1, 44100), 0u);
  std::vector<float> stereo(100, 0.0f);
  stereo[0] = 0.001f;  // the first frame has one audible channel
  EXPECT_EQ(download::leading_silence_frames(stereo, 2, 44100), 0u);
  std::vector<float> with_nan = mono(50, 100);
  // The NaN counts as silence, so the silent run still has 50 frames; taken as sound it would end
  // the run at 0.
  with_nan[0] = std::nanf("");
  EXPECT_EQ(download::leading_silence_frames(with_nan, 1, 44100), 50u);
}

std::string wav_bytes(const std::vector<float>& samples, std::uint16_t channels) {
  return test_support::wav_file_bytes(samples, channels, 44100);
}

// A 44-byte header and 100 samples of two bytes make 244 bytes. The size at offset 4 leaves out
// the first eight bytes (236), and the one at offset 40 counts only sample data (200). Samples
// beyond full scale must not make the conversion fail.
TEST(CatalogueConversion, AHundredMonoSamplesGiveTwoHundredFortyFourBytes) {
  test_support::TempHome home;
  std::vector<float> samples(100, 0.25f);
  samples[1] = 1.5f;
  samples[2] = -1.5f;
  const std::string source = wav_bytes(samples, 1);
  const auto path = download::convert_to_wav({source.begin(), source.end()}, home.path() / "out", "tone");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->filename(), "tone.wav");
  std::ifstream in(*path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 244u);
  // WAV stores the lowest byte first. The cast through unsigned char matters because plain char
  // may be signed, and a byte such as 236 would then set all the higher bits.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(u32(4), 236u);
  EXPECT_EQ(u32(40), 200u);
  for (const auto& entry : stdfs::directory_iterator(home.path() / "out")) {
    EXPECT_EQ(entry.path().filename(), "tone.wav");  // no temporary file is left
  }
}

TEST(CatalogueConversion, UndecodableBytesFailAndLeaveNothing) {
  test_support::TempHome home;
  const std::string junk = "definitely not audio";
  const auto path = download::convert_to_wav({junk.begin(), junk.end()}, home.path() / "out", "x");
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().message().starts_with("Failed to decode audio: ")) << path.error().message();
  // is_empty throws for a missing folder, so the output folder must exist even after a failed
  // conversion.
  EXPECT_TRUE(stdfs::is_empty(home.path() / "out"));
}

// The handler reads tone through this, so tone is declared before server: it is built first and
// outlives the server.
struct FileHost : ::testing::Test {
  test_support::TempHome home;
  std::string tone = wav_bytes(std::vector<float>(4410 * 2, 0.5f), 2);
  test_support::FakeHttpServer server{[this](const test_support::HttpRequest& request) -> test_support::HttpAnswer {
    if (request.path == "/missing.wav") return {404, "gone", "text/plain"};
    if (request.path == "/big.wav") return {200, std::string(4096, 'x'), "audio/wav"};
    // "/hop/N" redirects to "/hop/N-1"; "/hop/0" is the file.
    if (request.path.starts_with("/hop/") && request.path != "/hop/0") {
      const int n = std::stoi(request.path.substr(5));
      return {302, "", "text/plain", {{"Location", "/hop/" + std::to_string(n - 1)}}};
    }
    return {200, tone, "audio/wav"};
  }};
};

TEST_F(FileHost, TwoAddressesWithOneNameGiveTwoFiles) {
  const auto first = download::download_and_convert(server.base_url() + "/a/kick.wav", "Kick");
  const auto second = download::download_and_convert(server.base_url() + "/b/kick.wav", "Kick");
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->filename(), "Kick.wav");
  EXPECT_TRUE(stdfs::exists(*first));
  EXPECT_TRUE(stdfs::exists(*second));
  EXPECT_NE(first->string().find("Velko Zuzuzir/splice"), std::string::npos);
}

TEST_F(FileHost, FetchFailuresGiveTheirTexts) {
  const auto missing = download::fetch_file(server.base_url() + "/missing.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "HTTP error: 404 Not Found");
  const auto big = download::fetch_file(server.base_url() + "/big.wav", {download::kFetchTimeout, 1024, {}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "Failed to read response body: too large");
  for (const std::string url : {"file:///etc/passwd", "http://example.invalid/x.mp3", "ftp://127.0.0.1/x"}) {
    const auto refused = download::fetch_file(url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "HTTP request failed: unsupported address");
  }
  // Only the two fetches above reached the server; the refused addresses fail before any request
  // is sent to it.
  EXPECT_TRUE(server.requests().size() == 2u);
}

// "/hop/5" takes exactly five redirects to reach "/hop/0", which answers with the file; "/hop/6"
// would need a sixth.
TEST_F(FileHost, AtMostFiveRedirectsAreFollowed) {
  EXPECT_TRUE(download::fetch_file(server.base_url() + "/hop/5"));
  const auto six = download::fetch_file(server.base_url() + "/hop/6");
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().message(), "HTTP request failed: Too many redirects");
}

TEST_F(FileHost, AHangOrTrickleEndsAtTheTimeLimit) {
  // A trickling answer keeps sending data, so a timeout that restarted with each read would not
  // end it; the one-second limit has to cover the whole fetch. The limit may strike before or
  // during the body, hence the two accepted messages.
  for (test_support::HttpFault fault : {test_support::HttpFault::Hang, test_support::HttpFault::Trickle}) {
    server.set_fault("/slow.wav", fault);
    const auto slow = download::fetch_file(server.base_url() + "/slow.wav", {std::chrono::seconds(1), 1 << 20, {}});
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().message().starts_with("HTTP request failed: ") ||
                slow.error().message().starts_with("Failed to read response body: "))
        << slow.error().message();
  }
}

}  // namespace
