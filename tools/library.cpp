// velko-library: drives the sample library, the stars and the source-folder
// detection from the command line, for checking them by hand and from
// scripts. It works on the real configuration folder of $HOME.
//
//   velko-library open                         open (and create) library.db
//   velko-library hash F...                    the content hash of each file
//   velko-library store-class F TYPE CONF      store a classification (TYPE: KICK, SNARE, HIHAT, ONE_SHOT)
//   velko-library get-class F                  "KICK 0.900", or "absent"
//   velko-library store-loop F IS_LOOP CONF [BPM BARS BPM_CONF]
//   velko-library get-loop F                   "IS_LOOP CONF BPM BARS BPM_CONF" ("-" for none), or "absent"
//   velko-library star PATH                    toggle a star: "Starred" or "Removed star"
//   velko-library sources                      the detected sample folders and the recordings folder
//   velko-library analyze-all DIR [--workers N]
//                                              the batch analysis of every audio file below DIR:
//                                              "complete total=T skipped=S analyzed=A", or
//                                              "error MESSAGE" (status 1); the worker count
//                                              (default: the decode workers' count for this
//                                              machine) goes to standard error as "workers=N"
//
// Log records go to standard error at the level that VELKO_LOG sets (its
// `target=level` directives; default info). Exit status 1 when the command
// fails, 2 on a usage error.

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "library/batch.hpp"
#include "library/db.hpp"
#include "library/hash.hpp"
#include "library/service.hpp"
#include "logging/log.hpp"
#include "platform/processors.hpp"
#include "playback/service.hpp"
#include "source_selection/state.hpp"
#include "stars/store.hpp"
#include "types/sample_type.hpp"
#include "stderr_logging.hpp"

namespace {

namespace stdfs = std::filesystem;

// Returned from run() as the exit status. kUsage never travels that way: main alone returns it,
// either for a missing command or after catching a UsageError.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: velko-library open\n"
    "       velko-library hash F...\n"
    "       velko-library store-class F TYPE CONF\n"
    "       velko-library get-class F\n"
    "       velko-library store-loop F IS_LOOP CONF [BPM BARS BPM_CONF]\n"
    "       velko-library get-loop F\n"
    "       velko-library star PATH\n"
    "       velko-library sources\n"
    "       velko-library analyze-all DIR [--workers N]\n";

// Carries a command-line mistake straight to main, which prints the message and then the usage
// text. The commands throw it only before they call with_library, so it never unwinds through a
// running service. Failures of the work itself are returned as a status through fail_with instead.
struct UsageError {
  std::string message;
};

// Accepts the text only when from_chars consumes all of it: "12x" stops at the x, so end falls
// short and it throws. An empty text, a leading space or a value outside T's range throws too. T
// therefore sets the accepted range.
template <typename T>
T parse_number(std::string_view text, std::string_view what) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw UsageError{fmt::format("{} is not a number: {}", what, text)};
  }
  return value;
}

// Exact, case-sensitive match on four spellings; "yes" or "TRUE" is a usage error and is not taken
// as false.
bool parse_flag(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  throw UsageError{fmt::format("IS_LOOP must be 1 or 0: {}", text)};
}

// Returns the status as well as printing, so that a caller can report and leave in one return
// statement.
int fail_with(const core::Error& error) {
  fmt::print(stderr, "Error: {}\n", error.report());
  return kFailed;
}

std::string or_dash(const std::optional<std::string>& text) { return text.value_or("-"); }

// Opens the library and runs `use` with a handle on a running service; the
// service is shut down (its queue served) before this returns.
template <typename Use>
int with_library(Use use) {
  // Checked before the service starts, so a database that cannot be opened ends the command
  // without `use` being called.
  auto connection = library::db::open();
  if (!connection) return fail_with(connection.error());
  // The service takes over the connection and has to be a named local: it must outlive the handle
  // that `use` works with, and its destruction after the return value is computed is what ends it.
  const library::LibraryService service = library::LibraryService::start(std::move(*connection));
  return use(service.handle());
}

// Opens the connection directly, with no service, and lets it go on return; only success or
// failure matters here.
int run_open() {
  auto connection = library::db::open();
  return connection ? 0 : fail_with(connection.error());
}

// Prints one hash per line in argument order and stops at the first failure, so the hashes of the
// files before it are already on standard output when status 1 comes back. The library database is
// not opened.
int run_hash(const std::vector<std::string_view>& files) {
  if (files.empty()) throw UsageError{"hash needs at least one file"};
  for (std::string_view file : files) {
    auto hash = library::hash::compute_content_hash(stdfs::path(file));
    if (!hash) return fail_with(hash.error().context(fmt::format("Failed to hash {}", file)));
    fmt::print("{}\n", *hash);
  }
  return 0;
}

// Checks and converts all the arguments before the library is opened. For example, "F SNARE 0.8"
// builds a request with prob_snare 0.8 and the other three probabilities 0.
int run_store_class(const std::vector<std::string_view>& args) {
  if (args.size() != 3) throw UsageError{"store-class needs F TYPE CONF"};
  const auto type = types::sample_type_from_stored_name(args[1]);
  if (!type) throw UsageError{fmt::format("TYPE must be KICK, SNARE, HIHAT or ONE_SHOT: {}", args[1])};
  const float confidence = parse_number<float>(args[2], "CONF");
  // The chosen class gets the whole confidence as its probability.
  library::StoreClassification request{.path = stdfs::path(args[0]),
                                       .sample_type = *type,
                                       .confidence = confidence,
                                       .prob_kick = *type == types::SampleType::Kick ? confidence : 0.0f,
                                       .prob_snare = *type == types::SampleType::Snare ? confidence : 0.0f,
                                       .prob_hihat = *type == types::SampleType::Hihat ? confidence : 0.0f,
                                       .prob_oneshot = *type == types::SampleType::OneShot ? confidence : 0.0f};
  return with_library([&](const library::LibraryHandle& handle) {
    // The lambda captures the request by reference and moves it out, which is fine because
    // with_library calls `use` at most once.
    handle.store_classification(std::move(request));
    return 0;
  });
}

int run_get_class(const std::vector<std::string_view>& args) {
  if (args.size() != 1) throw UsageError{"get-class needs F"};
  return with_library([&](const library::LibraryHandle& handle) {
    const auto record = handle.get_classification(stdfs::path(args[0]));
    // A missing record is an answer and not a failure: the status stays 0, so a script has to
    // compare the text with "absent".
    if (!record) {
      fmt::print("absent\n");
    } else {
      fmt::print("{} {:.3f}\n", types::stored_name(record->sample_type), record->confidence);
    }
    return 0;
  });
}

int run_store_loop(const std::vector<std::string_view>& args) {
  // The three tempo values come together or not at all; four or five arguments are refused, so no
  // request is built with only part of them.
  if (args.size() != 3 && args.size() != 6) throw UsageError{"store-loop needs F IS_LOOP CONF [BPM BARS BPM_CONF]"};
  library::StoreLoopAnalysis request{.path = stdfs::path(args[0]),
                                     .is_loop = parse_flag(args[1]),
                                     .confidence = parse_number<float>(args[2], "CONF"),
                                     .detected_bpm = std::nullopt,
                                     .detected_bars = std::nullopt,
                                     .bpm_confidence = 0.0f};
  // With three arguments the request keeps its initial state: no BPM, no bars and a tempo
  // confidence of 0.
  if (args.size() == 6) {
    request.detected_bpm = parse_number<double>(args[3], "BPM");
    // Parsed as an 8-bit integer in decimal digits, so 0 to 255 is accepted and 256 ends as a
    // usage error.
    request.detected_bars = parse_number<std::uint8_t>(args[4], "BARS");
    request.bpm_confidence = parse_number<float>(args[5], "BPM_CONF");
  }
  return with_library([&](const library::LibraryHandle& handle) {
    handle.store_loop_analysis(std::move(request));
    return 0;
  });
}

int run_get_loop(const std::vector<std::string_view>& args) {
  if (args.size() != 1) throw UsageError{"get-loop needs F"};
  return with_library([&](const library::LibraryHandle& handle) {
    const auto record = handle.get_loop_analysis(stdfs::path(args[0]));
    if (!record) {
      fmt::print("absent\n");
      return 0;
    }
    // BPM and bars become optional text first, so that or_dash can fill the gap and the line keeps
    // five fields. A record with is_loop true, confidence 0.9, no tempo and bpm_confidence 0
    // prints as "1 0.900 - - 0.000".
    const auto bpm = record->detected_bpm ? std::optional(fmt::format("{:.3f}", *record->detected_bpm)) : std::nullopt;
    const auto bars = record->detected_bars ? std::optional(fmt::to_string(*record->detected_bars)) : std::nullopt;
    fmt::print("{} {:.3f} {} {} {:.3f}\n", record->is_loop ? 1 : 0, record->confidence, or_dash(bpm), or_dash(bars),
               record->bpm_confidence);
    return 0;
  });
}

int run_star(const std::vector<std::string_view>& args) {
  if (args.size() != 1) throw UsageError{"star needs PATH"};
  stars::store::StarStore store = stars::store::StarStore::load();
  // Changes the loaded store and returns the new state, true meaning starred now. The change
  // reaches the disk only through save() below.
  const bool starred = store.toggle(stdfs::path(args[0]));
  // Saving comes before the confirmation, so "Starred" or "Removed star" is printed only for a
  // change that was written.
  if (auto saved = store.save(); !saved) {
    fmt::print(stderr, "Failed to save star: {}\n", saved.error().full_message());
    return kFailed;
  }
  fmt::print("{}\n", starred ? "Starred" : "Removed star");
  return 0;
}

int run_sources(const std::vector<std::string_view>& args) {
  if (!args.empty()) throw UsageError{"sources takes no arguments"};
  namespace state = source_selection::state;
  // native() gives the path's plain string, without the quotes that streaming a path would add. A
  // folder that was not found prints as "none" and does not affect the exit status.
  const auto line = [](std::string_view name, const std::optional<stdfs::path>& folder) {
    fmt::print("{}: {}\n", name, folder ? folder->native() : std::string("none"));
  };
  line("logic", state::detect_logic());
  line("splice", state::detect_splice());
  line("ableton", state::detect_ableton());
  line("native_instruments", state::detect_native_instruments());
  line("recordings", state::recordings_dir());
  return 0;
}

int run_analyze_all(const std::vector<std::string_view>& args) {
  // The order is fixed: "DIR --workers 4" passes, while "--workers 4 DIR" fails because the second
  // argument is then "4".
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--workers")) {
    throw UsageError{"analyze-all needs DIR [--workers N]"};
  }
  const std::size_t workers = args.size() == 3 ? parse_number<std::size_t>(args[2], "N")
                                               : playback::decode_worker_count(platform::online_processor_count());
  // Covers both sources of the count, the option and the machine's default, and runs before the
  // library is opened.
  if (workers == 0) throw UsageError{"N must be at least 1"};
  fmt::print(stderr, "workers={}\n", workers);
  return with_library([&](const library::LibraryHandle& handle) {
    namespace batch = library::batch;
    // The analyzer gets its own shared copy of the handle. Being local to this lambda, it is
    // destroyed before with_library ends the service, and that order has to stay.
    auto analyzer = batch::BatchAnalyzer::create(std::make_shared<const library::LibraryHandle>(handle),
                                                 {.workers = workers});
    if (!analyzer) return fail_with(analyzer.error());
    if (!analyzer->send(batch::batch_command::Start{stdfs::path(args[0])})) {
      return fail_with(core::Error("the analysis thread has ended"));
    }
    // Takes events until one of the two final kinds arrives. Other events are dropped and the loop
    // goes on; an empty result means that no more will come.
    while (std::optional<batch::BatchEvent> event = analyzer->wait_event()) {
      if (const auto* complete = std::get_if<batch::batch_event::Complete>(&*event)) {
        fmt::print("complete total={} skipped={} analyzed={}\n", complete->total, complete->skipped,
                   complete->analyzed);
        return 0;
      }
      // A failed analysis is reported on standard output, where a script reads the result line,
      // unlike the fail_with cases around it.
      if (const auto* error = std::get_if<batch::batch_event::Error>(&*event)) {
        fmt::print("error {}\n", error->message);
        return kFailed;
      }
    }
    // Reached only when the events run out before a Complete or an Error, which must not pass for
    // success.
    return fail_with(core::Error("the analysis thread ended without a result"));
  });
}

// Matches the command word exactly and hands the remaining arguments over unchecked; the commands
// check their own. open is the exception, since run_open takes none.
int run(std::string_view command, const std::vector<std::string_view>& args) {
  if (command == "open") {
    if (!args.empty()) throw UsageError{"open takes no arguments"};
    return run_open();
  }
  if (command == "hash") return run_hash(args);
  if (command == "store-class") return run_store_class(args);
  if (command == "get-class") return run_get_class(args);
  if (command == "store-loop") return run_store_loop(args);
  if (command == "get-loop") return run_get_loop(args);
  if (command == "star") return run_star(args);
  if (command == "sources") return run_sources(args);
  if (command == "analyze-all") return run_analyze_all(args);
  throw UsageError{fmt::format("unknown command: {}", command)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "{}", kUsageText);
    return kUsage;
  }
  const char* filter_text = std::getenv("VELKO_LOG");
  // An empty VELKO_LOG counts as unset. The object lives until main returns, so it spans the whole
  // command, including the end of the library service.
  const tools::StderrLogging logging_to_stderr(
      logging::Filter::parse(filter_text != nullptr && *filter_text != '\0' ? filter_text : "info"));
  // The check on argc above makes this range valid: with a command and nothing else both ends are
  // equal and the vector is empty. The views point into argv, which lasts as long as the program.
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  try {
    return run(argv[1], args);
  } catch (const UsageError& error) {
    fmt::print(stderr, "velko-library: {}\n{}", error.message, kUsageText);
    return kUsage;
  }
}
