// velko-search-filter: the file search's matcher as a filter, for checks by
// hand and for the comparison with fzf (bench/search_vs_fzf.sh).
//
//   velko-search-filter [--positions] QUERY   < candidates
//   velko-search-filter --generate N          > candidates
//
// Each line of standard input is one candidate, its display and its path
// both the line (invalid UTF-8 shown as U+FFFD), in input order. The lines
// that match QUERY are printed best first, equal scores in input order.
// --positions prefixes each with its score and its matched positions
// (comma-separated, in the matcher's units), tab-separated. --generate
// prints the benchmarks' list of N generated sample paths.
//
// Exit status: 0 after printing (also when nothing matched), 2 for a usage
// error.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include "core/utf8.hpp"
#include "search/state.hpp"
#include "search/text.hpp"
#include "support/search_paths.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: velko-search-filter [--positions] QUERY\n"
    "       velko-search-filter --generate N\n";

int usage_error() {
  std::fputs(kUsage.data(), stderr);
  return 2;
}

// Standard input whole; a regular file is read into a buffer of its size.
std::string read_all(std::FILE* in) {
  std::string data;
  struct stat info{};
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    data.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  std::vector<char> chunk(std::size_t{1} << 20);
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) data.append(chunk.data(), got);
  return data;
}

// One candidate per line: the line is its path and its display. The tool
// has no file names of its own, so names stay empty.
search::SearchState search_lines(std::string_view input, std::string query) {
  search::SearchState::Builder builder;
  builder.reserve(static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1, input.size());
  std::string lossy;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (search::text::is_ascii(line)) {
      builder.add(line, {}, fs::EntryKind::Audio, line);
    } else {
      lossy = core::from_utf8_lossy(line);
      builder.add(line, {}, fs::EntryKind::Audio, lossy);
    }
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return std::move(builder).finish(std::move(query));
}

void print_results(const search::SearchState& state, bool with_positions) {
  std::string out;
  for (std::size_t i = 0; i < state.results().size(); ++i) {
    const search::ResultView result = state.result(i);
    if (with_positions) {
      fmt::format_to(std::back_inserter(out), "{}\t{}\t", result.score, fmt::join(result.indices, ","));
    }
    out.append(result.display());
    out.push_back('\n');
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

std::optional<std::size_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count;
}

int generate(std::string_view count_text) {
  const std::optional<std::size_t> count = parse_count(count_text);
  if (!count) return usage_error();
  std::string out;
  for (const std::string& path : bench_support::generate_search_paths(*count)) {
    out.append(path);
    out.push_back('\n');
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--generate") return generate(args[1]);

  bool with_positions = false;
  std::optional<std::string_view> query;
  for (const std::string_view arg : args) {
    if (arg == "--positions" && !with_positions) {
      with_positions = true;
    } else if (!query) {
      query = arg;
    } else {
      return usage_error();
    }
  }
  if (!query) return usage_error();

  const search::SearchState state = search_lines(read_all(stdin), std::string(*query));
  print_results(state, with_positions);
  return 0;
}
