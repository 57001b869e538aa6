// velko-catalogue: the online catalogue's search, preview and download from
// the command line, against the catalogue at VELKO_CATALOGUE_BASE_URL.
//
//   velko-catalogue search [--seed N] [--tag LABEL] [--timeout S] [TEXT]
//       one line per row: name, bpm, key, pack, the file's address
//   velko-catalogue preview URL [--timeout S]
//       hint=..., rate, channels and frames of the decoded preview
//   velko-catalogue download URL NAME [--timeout S]
//       the path of the written WAV file
//   velko-catalogue fixture DIR
//       writes a four-row catalogue (reply.json and its audio files) for
//       velko-fake-server catalogue DIR
//
// Failures print "error {message}" and exit with status 1.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "net/http.hpp"
#include "playback/remote_jobs.hpp"
#include "splice_browse/api.hpp"
#include "splice_browse/download.hpp"
#include "support/catalogue_fixture.hpp"

namespace {

namespace api = splice_browse::api;
namespace download = splice_browse::download;

// What follows the command word, in one form for all commands. The positionals keep their order,
// and each command decides how many it takes. An empty tag means that none was chosen.
struct Arguments {
  std::vector<std::string> positional;
  std::uint64_t seed = 0;
  std::optional<splice_browse::SpliceTag> tag;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

// Returns the exit status so that callers can write "return usage()"; 2 separates a wrong call
// from a failed operation, which gives 1.
int usage() {
  std::fputs(
      "usage: velko-catalogue search [--seed N] [--tag LABEL] [--timeout S] [TEXT]\n"
      "       velko-catalogue preview URL [--timeout S]\n"
      "       velko-catalogue download URL NAME [--timeout S]\n"
      "       velko-catalogue fixture DIR\n",
      stderr);
  return 2;
}

// The message goes to stdout, where results go too, so a script reading the output finds either
// rows or a line starting with "error". Control characters are stripped so that a message from
// elsewhere stays on one line.
int fail(std::string_view message) {
  std::printf("error %s\n", core::strip_control_chars(message).c_str());
  return 1;
}

// Succeeds only if the whole text is a number that fits T. For std::uint32_t, "30" gives 30, while
// "30s", "-1" and "4294967296" give nullopt.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Starts at index 2, behind the program name and the command. A malformed option value gives
// nullopt, which main turns into the usage text. Whatever matches no option with a value becomes a
// positional.
std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seed" && has_value) {
      const auto seed = number<std::uint64_t>(argv[++i]);
      if (!seed) return std::nullopt;
      arguments.seed = *seed;
    } else if (arg == "--tag" && has_value) {
      const std::string_view label = argv[++i];
      bool found = false;
      for (splice_browse::SpliceTag tag : splice_browse::kAllTags) {
        // A tag can be given by its label or by its variant name, and the spelling must match
        // exactly.
        if (splice_browse::tag_label(tag) == label || splice_browse::tag_variant_name(tag) == label) {
          arguments.tag = tag;
          found = true;
        }
      }
      // "All" is accepted even when no tag matches it, and then sets nothing; any other unknown
      // label is a usage error.
      if (!found && label != "All") return std::nullopt;
    } else if (arg == "--timeout" && has_value) {
      const auto seconds = number<std::uint32_t>(argv[++i]);
      if (!seconds) return std::nullopt;
      arguments.timeout = std::chrono::seconds(*seconds);
    } else {
      arguments.positional.emplace_back(arg);
    }
  }
  return arguments;
}

// The fields tab-separated, each without control characters.
std::string row_line(const splice_browse::SpliceSample& sample) {
  const auto clean = [](std::string_view text) { return core::strip_control_chars(text); };
  return fmt::format("{}\tbpm={}\tkey={}\tpack={}\t{}", clean(sample.name),
                     sample.bpm ? fmt::to_string(*sample.bpm) : "-", clean(sample.key.value_or("-")),
                     clean(sample.pack_name), clean(sample.preview_url));
}

int search(const Arguments& arguments) {
  std::string text;
  // Joins the words with single spaces, so deep kick without quotes searches for the same text as
  // "deep kick". Without words the text is empty.
  for (const std::string& word : arguments.positional) text += (text.empty() ? "" : " ") + word;
  api::SearchSettings settings = api::default_search_settings();
  settings.timeout = arguments.timeout;
  const api::SpliceApiEvent event = api::run_search({text, arguments.seed, arguments.tag}, settings);
  if (const auto* error = std::get_if<api::event::Error>(&event)) return fail(error->message);
  // The error case has been handled above; std::get would throw if the event held anything but
  // Results.
  for (const splice_browse::SpliceSample& sample : std::get<api::event::Results>(event).samples) {
    std::printf("%s\n", row_line(sample).c_str());
  }
  return 0;
}

// Fetches and decodes one preview and prints its format without writing a file itself.
int preview(const Arguments& arguments) {
  if (arguments.positional.size() != 1) return usage();
  core::Result<playback::FetchedPreview> fetched =
      playback::fetch_preview(arguments.positional[0], {arguments.timeout, download::kMaxFileBytes, {}});
  if (!fetched) return fail(fetched.error().message());
  const playback::FetchedAudio& audio = fetched->audio;
  // The sample pointer may be null, which counts as no samples.
  const std::size_t samples = audio.samples ? audio.samples->size() : 0;
  // Frames are samples divided by channels: 88200 samples in stereo are 44100 frames. A channel
  // count of 0 prints 0 frames instead of dividing by it.
  std::printf("hint=%s rate=%u channels=%u frames=%zu\n", fetched->hint.value_or("none").c_str(), audio.sample_rate,
              static_cast<unsigned>(audio.channels), audio.channels == 0 ? 0 : samples / audio.channels);
  return 0;
}

// Takes exactly two positionals, the address first and then the name; a name with spaces must
// therefore be quoted in the shell.
int download_file(const Arguments& arguments) {
  if (arguments.positional.size() != 2) return usage();
  core::Result<std::filesystem::path> path = download::download_and_convert(
      arguments.positional[0], arguments.positional[1], {arguments.timeout, download::kMaxFileBytes, {}});
  if (!path) return fail(path.error().message());
  std::printf("%s\n", path->string().c_str());
  return 0;
}

// Prints each written row's name and file, separated by a tab, once the whole fixture has been
// written.
int fixture(const Arguments& arguments) {
  if (arguments.positional.size() != 1) return usage();
  core::Result<std::vector<test_support::CatalogueFixtureRow>> rows =
      test_support::write_catalogue_fixture(arguments.positional[0]);
  if (!rows) return fail(rows.error().message());
  for (const test_support::CatalogueFixtureRow& row : *rows) std::printf("%s\t%s\n", row.name.c_str(), row.file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::optional<Arguments> arguments = parse(argc, argv);
  // Arguments are checked before the network setup, so a malformed option ends the program without
  // it.
  if (!arguments) return usage();
  // Called once here, ahead of every command, so that it precedes the first request.
  net::global_init();
  const std::string_view command = argv[1];
  if (command == "search") return search(*arguments);
  if (command == "preview") return preview(*arguments);
  if (command == "download") return download_file(*arguments);
  if (command == "fixture") return fixture(*arguments);
  return usage();
}
